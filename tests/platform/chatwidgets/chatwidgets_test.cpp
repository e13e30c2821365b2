// The chat widgets as the chat-room form drives them: items in the list, emoticons in the input.
#include <chatwidgets/chatmanager.h>

#include "emojihighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QMimeData>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

const QString kFace = QStringLiteral(":/image/face/emoji_haha.png");
const QString kFaceTag = QStringLiteral("<img src=\":/image/face/emoji_haha.png\"/>");

class ChatWidgets : public ::testing::Test {
protected:
    ChatWidgets()
    {
        window.resize(389, 520);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(chat, 1);
        layout->addWidget(edit);
        edit->setFixedHeight(90);
        window.show();
        manager.setCenterMsgBackColor(Qt::transparent);
    }

    static ChatManagerStruct message(const QString& label)
    {
        ChatManagerStruct style;
        style.type = 0;
        style.label = label;
        style.avatarMask = ":/chat/user_mask_icon.png";
        style.leftBubble = ":/image/chatroom_chat_left.png";
        style.rightBubble = ":/chat/chat_right.png";
        style.time = "10:24";
        style.labelColor = QColor(171, 171, 171);
        style.labelFont = QFont("微软雅黑", 9);
        style.timeFont = QFont("微软雅黑", 8);
        style.timeColor = QColor(150, 150, 150);
        return style;
    }

    static ChatManagerStruct tip()
    {
        ChatManagerStruct style;
        style.type = 1;
        style.labelColor = QColor(207, 96, 60);
        style.labelFont = QFont("微软雅黑", 8);
        return style;
    }

    // The input as the chat-room form sends it: emoticon tags back to codes, then plain text.
    QString sentText()
    {
        QString html = manager.getSendCtx()->html();
        html.replace(kFaceTag, QStringLiteral("[\\haha]"));
        QTextDocument document;
        document.setHtml(html);
        return document.toPlainText();
    }

    // Lets the list lay out and paint what it was given.
    static void settle()
    {
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
    }

    // `count` rows of every kind and length, as a class's chat has them.
    void fill(int count)
    {
        for (int i = 0; i < count; ++i) {
            ChatManagerStruct style = i % 5 == 4 ? tip() : message(QStringLiteral("member %1: ").arg(i));
            if (i % 3 == 1)
                style.type = 2;
            const QString text = QStringLiteral("text %1 ").arg(i) + QStringLiteral("words ").repeated(i % 17)
                + (i % 4 == 0 ? kFaceTag : QString());
            manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx(text));
        }
    }

    QListWidget* list() const { return manager.chatListWidget(); }
    QRect rowRect(int row) const { return list()->visualItemRect(list()->item(row)); }

    // Scrolls from the top to the end a page at a time, as a reader would, so that every row comes into view.
    void showEveryRow()
    {
        QScrollBar* bar = list()->verticalScrollBar();
        bar->setValue(0);
        settle();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->pageStep());
            settle();
        }
    }

    QWidget window;
    ChatWidget* chat = new ChatWidget();
    EditWidget* edit = new EditWidget();
    ChatManager manager { chat, edit, nullptr };
};

} // namespace

TEST_F(ChatWidgets, EachRecordBecomesARowOfItsKind)
{
    struct Row {
        ChatManagerStruct style;
        QString html;
    };
    const Row rows[] = { { message("alice: "), "你好 " + kFaceTag }, { tip(), "bob 已加入" },
        { message("一个很长很长的名字…: "), QString("long text ").repeated(40) } };
    for (const Row& row : rows) {
        ChatManagerStruct style = row.style;
        manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx(row.html));
    }
    ASSERT_EQ(manager.itemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(manager.itemStyle(i).type, rows[i].style.type);
        EXPECT_EQ(manager.itemStyle(i).label, rows[i].style.label);
        EXPECT_EQ(manager.itemHtml(i), rows[i].html);
        EXPECT_GT(manager.chatListWidget()->item(i)->sizeHint().height(), 10);
    }
    // A long text wraps inside the list instead of widening it.
    EXPECT_LE(manager.itemDocument(2)->textWidth(), manager.chatListWidget()->viewport()->width());
    EXPECT_EQ(manager.itemDocument(1)->toPlainText(), "bob 已加入");
    // The rows own their contexts: clearing the list frees them (the sanitizer would see a leak).
    manager.chatListWidget()->clear();
    EXPECT_EQ(manager.itemCount(), 0);

    // Without a list, an item is dropped and its context freed.
    ChatManager bare(nullptr, nullptr, nullptr);
    ChatManagerStruct style = tip();
    bare.sendMsgPosAndStyle(style, new zov::MsgSendCtx("x"));
    EXPECT_EQ(bare.itemCount(), 0);
    EXPECT_EQ(bare.chatListWidget(), nullptr);
    EXPECT_EQ(bare.getSendCtx(), nullptr);
}

// Rows lie one below the other in the order they came, each as wide as the list; the newest is in full view
// after each text, and stays so when the list narrows (its rows growing taller) or widens.
TEST_F(ChatWidgets, RowsFollowInOrderAndTheNewestStaysInView)
{
    fill(60);
    settle();
    QScrollBar* bar = list()->verticalScrollBar();
    const auto checkRows = [&] {
        const int width = list()->viewport()->width();
        for (int row = 0; row < manager.itemCount(); ++row) {
            SCOPED_TRACE(row);
            const QRect place = rowRect(row);
            EXPECT_EQ(place.width(), width);
            EXPECT_GT(place.height(), 10);
            if (row > 0) {
                EXPECT_EQ(place.top(), rowRect(row - 1).bottom() + 1);
            }
            EXPECT_EQ(list()->indexAt(place.center()).row(), row);
        }
        const QRect newest = rowRect(manager.itemCount() - 1);
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_GE(newest.top(), 0);
        EXPECT_EQ(newest.bottom(), list()->viewport()->height() - 1);
    };
    ASSERT_GT(bar->maximum(), 0);
    checkRows();

    const int tallBefore = rowRect(40).height();
    window.resize(260, 520);
    settle();
    EXPECT_GT(rowRect(40).height(), tallBefore) << "a long text wraps into more lines";
    checkRows();
    window.resize(600, 520);
    settle();
    checkRows();
}

// While a class writes, a reader who scrolled back stays where it is; at the end (or a few pixels short of
// it) the list follows each text; scrolled back to the end, it follows again.
TEST_F(ChatWidgets, OnlyAListAtItsEndFollowsNewTexts)
{
    fill(60);
    settle();
    QScrollBar* bar = list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    const auto newestInView = [&] {
        const QRect newest = rowRect(manager.itemCount() - 1);
        return bar->value() == bar->maximum() && newest.bottom() == list()->viewport()->height() - 1;
    };
    const struct {
        const char* name;
        int fromEnd; // where the reader leaves the scroll bar, in pixels short of its end
        bool follows;
    } cases[] = {
        { "at the end", 0, true },
        { "a few pixels short", 3, true },
        { "scrolled back a little", 30, false },
        { "scrolled back to the middle", bar->maximum() / 2, false },
        { "back at the end", 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(bar->maximum() - c.fromEnd);
        settle();
        const int value = bar->value();
        const QModelIndex topRow = list()->indexAt(QPoint(10, 0));
        const QRect topPlace = list()->visualRect(topRow);
        for (int text = 0; text < 3; ++text) {
            fill(1);
            settle();
            if (c.follows) {
                EXPECT_TRUE(newestInView());
            } else {
                EXPECT_EQ(bar->value(), value);
                EXPECT_EQ(list()->indexAt(QPoint(10, 0)), topRow);
                EXPECT_EQ(list()->visualRect(topRow), topPlace);
            }
        }
    }
    // Cleared for the next meeting, the list follows again.
    list()->verticalScrollBar()->setValue(0);
    list()->clear();
    fill(60);
    settle();
    EXPECT_TRUE(newestInView());
}

// What the rows paint, where the list places them: a received message's bubble on the left, the user's own on
// the right, a tip centred without a bubble.
TEST_F(ChatWidgets, BubblesArePaintedOnTheirSideOfTheirRow)
{
    ChatManagerStruct style = message("alice: ");
    manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx("hello there"));
    style.type = 2;
    manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx("mine"));
    style = tip();
    manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx("bob 已加入"));
    settle();
    const QImage shot = list()->viewport()->grab().toImage();
    const int width = list()->viewport()->width();
    // Inside each bubble's padding, clear of its rounded corners and of the text.
    const auto bubbleColour = [&](int row, bool right) {
        const QRect place = rowRect(row);
        return QColor(shot.pixel(right ? width - 1 - 12 : 12, place.bottom() - 3 - 5));
    };
    EXPECT_EQ(bubbleColour(0, false), QColor(0x3A, 0x3A, 0x3A));
    EXPECT_NE(bubbleColour(0, true), QColor(0x3A, 0x3A, 0x3A));
    EXPECT_EQ(bubbleColour(1, true), QColor(0x35, 0x97, 0xFF));
    EXPECT_NE(bubbleColour(1, false), QColor(0x35, 0x97, 0xFF));
    // The tip's text in its colour, in the middle third of its row.
    const QRect tipRow = rowRect(2);
    int tipPixels = 0;
    int offCentre = 0;
    for (int y = tipRow.top(); y <= tipRow.bottom(); ++y) {
        for (int x = 0; x < width; ++x) {
            const QColor colour(shot.pixel(x, y));
            if (qAbs(colour.red() - 207) + qAbs(colour.green() - 96) + qAbs(colour.blue() - 60) < 60) {
                ++tipPixels;
                offCentre += x < width / 3 || x > 2 * width / 3 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(tipPixels, 20);
    EXPECT_EQ(offCentre, 0);
}

// A text that comes in lays out its own row alone: the rows already there are neither measured nor placed
// again, however many there are.
TEST_F(ChatWidgets, AppendingLeavesTheRowsAlreadyThereAlone)
{
    class CountingDelegate : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            touched += index.row() < before ? 1 : 0;
            return QStyledItemDelegate::sizeHint(option, index);
        }
        void updateEditorGeometry(
            QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            touched += index.row() < before ? 1 : 0;
            QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        }
        int before = 0;
        mutable int touched = 0;
    };
    auto* delegate = new CountingDelegate(list());
    list()->setItemDelegate(delegate);
    fill(300);
    settle();
    delegate->before = manager.itemCount();
    delegate->touched = 0;
    fill(3);
    settle();
    EXPECT_EQ(manager.itemCount(), 303);
    EXPECT_EQ(delegate->touched, 0);
}

// Items appended together (a class's notices of one turn) are placed as the same items appended one by one,
// in their order; a list at its end follows to the newest, a reader scrolled back stays where it is.
TEST_F(ChatWidgets, ItemsAppendedTogetherArePlacedAsOneByOne)
{
    const auto items = [] {
        std::vector<ChatManagerItem> made;
        for (int i = 0; i < 50; ++i) {
            ChatManagerStruct style = i % 3 == 0 ? message(QStringLiteral("member %1: ").arg(i)) : tip();
            const QString text
                = QStringLiteral("m%1 已加入 ").arg(i) + QStringLiteral("words ").repeated(i % 23);
            made.push_back({ style, std::make_unique<zov::MsgSendCtx>(text) });
        }
        return made;
    };
    const auto places = [&] {
        std::vector<std::pair<QRect, QString>> found;
        for (int row = 0; row < manager.itemCount(); ++row)
            found.emplace_back(rowRect(row), manager.itemHtml(row));
        return found;
    };
    QScrollBar* bar = list()->verticalScrollBar();
    fill(5);
    for (ChatManagerItem& item : items())
        manager.sendMsgPosAndStyle(item.style, item.content.release());
    settle();
    showEveryRow(); // the first rows were laid out before the scroll bar narrowed the list
    const auto oneByOne = places();
    ASSERT_GT(bar->maximum(), 0);

    list()->clear();
    fill(5);
    settle();
    manager.sendItems(items());
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(rowRect(manager.itemCount() - 1).bottom(), list()->viewport()->height() - 1);
    // Rows out of view are laid out as they come into view: once every row has been seen, all stand as
    // they would had they come one by one.
    showEveryRow();
    EXPECT_EQ(places(), oneByOne);

    bar->setValue(bar->maximum() / 2);
    settle();
    const int value = bar->value();
    const QModelIndex topRow = list()->indexAt(QPoint(10, 0));
    const QRect topPlace = list()->visualRect(topRow);
    manager.sendItems(items());
    settle();
    EXPECT_EQ(manager.itemCount(), 5 + 2 * 50);
    EXPECT_EQ(bar->value(), value);
    EXPECT_EQ(list()->visualRect(topRow), topPlace);
    EXPECT_EQ(rowRect(manager.itemCount() - 1).top(), rowRect(manager.itemCount() - 2).bottom() + 1);
}

// A burst's rows are laid out as they come into view. Wherever the reader stands, the rows in view have the
// heights they have when laid out one by one, contiguous, with their text painted; a reader scrolling
// through the burst keeps the row the scroll bar brought to the top where it was brought; at the end, the
// list follows again.
TEST_F(ChatWidgets, ABurstsRowsShowInFullAsTheyComeIntoView)
{
    const auto burst = [] {
        std::vector<ChatManagerItem> made;
        for (int i = 0; i < 300; ++i) {
            const bool isTip = i % 4 != 0;
            ChatManagerStruct style = isTip ? tip() : message(QStringLiteral("member %1: ").arg(i));
            const QString text = isTip
                ? QStringLiteral("学生 %1 已加入").arg(i)
                : QStringLiteral("m%1 ").arg(i) + QStringLiteral("words ").repeated(i % 37);
            made.push_back({ style, std::make_unique<zov::MsgSendCtx>(text) });
        }
        return made;
    };
    std::vector<int> heights; // each row's, laid out as it came in at the end or later came into view
    fill(30);
    for (ChatManagerItem& item : burst())
        manager.sendMsgPosAndStyle(item.style, item.content.release());
    settle();
    showEveryRow(); // the first rows were laid out before the scroll bar narrowed the list
    for (int row = 0; row < manager.itemCount(); ++row)
        heights.push_back(rowRect(row).height());
    QScrollBar* bar = list()->verticalScrollBar();
    const auto checkRowsInView = [&] {
        const QImage shot = list()->viewport()->grab().toImage();
        const int first = list()->indexAt(QPoint(10, 0)).row();
        ASSERT_GE(first, 0);
        int wholeRows = 0;
        for (int row = first; row < manager.itemCount() && rowRect(row).top() < shot.height(); ++row) {
            SCOPED_TRACE(row);
            const QRect place = rowRect(row);
            EXPECT_EQ(place.height(), heights[size_t(row)]);
            if (row > 0) {
                EXPECT_EQ(place.top(), rowRect(row - 1).bottom() + 1);
            }
            if (place.top() < 0 || place.bottom() >= shot.height())
                continue;
            ++wholeRows;
            // The row's text painted, in its colour: a tip's, or a bubble's.
            const QColor text
                = manager.itemStyle(row).type == 1 ? QColor(207, 96, 60) : QColor(0xE6, 0xE6, 0xE6);
            int textPixels = 0;
            for (int y = place.top(); y <= place.bottom(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor colour(shot.pixel(x, y));
                    textPixels += qAbs(colour.red() - text.red()) + qAbs(colour.green() - text.green())
                                + qAbs(colour.blue() - text.blue())
                            < 60
                        ? 1
                        : 0;
                }
            }
            EXPECT_GT(textPixels, 20);
        }
        EXPECT_GT(wholeRows, 0);
    };

    // Scrolls a page less a little at a time, down or up, to the end or the top: the row the scroll brings to
    // the viewport's top stays there while the rows coming into view are laid out.
    const auto scrollThrough = [&](int direction) {
        while (direction > 0 ? bar->value() < bar->maximum() - 4 : bar->value() > 0) {
            const int step = direction * (bar->pageStep() - 10);
            const QModelIndex brought = list()->indexAt(QPoint(10, step));
            const int broughtTop = list()->visualRect(brought).top() - step;
            bar->setValue(bar->value() + step);
            settle();
            SCOPED_TRACE(bar->value());
            if (bar->value() > 0 && bar->value() < bar->maximum()) {
                EXPECT_EQ(list()->indexAt(QPoint(10, 0)), brought);
                EXPECT_EQ(list()->visualRect(brought).top(), broughtTop);
            }
            checkRowsInView();
            if (testing::Test::HasFailure())
                return;
        }
    };

    // At the end: the burst comes in, the newest row at the bottom; the reader scrolls up through it.
    list()->clear();
    fill(30);
    settle();
    manager.sendItems(burst());
    settle();
    ASSERT_EQ(manager.itemCount(), int(heights.size()));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(rowRect(manager.itemCount() - 1).bottom(), list()->viewport()->height() - 1);
    checkRowsInView();
    {
        SCOPED_TRACE("scrolling up");
        scrollThrough(-1);
    }

    // Scrolled back: the burst comes in below the reader, who stays put, then scrolls down through it.
    list()->clear();
    fill(30);
    settle();
    bar->setValue(bar->maximum() / 3);
    settle();
    const int value = bar->value();
    const QModelIndex topRow = list()->indexAt(QPoint(10, 0));
    const QRect topPlace = list()->visualRect(topRow);
    manager.sendItems(burst());
    settle();
    EXPECT_EQ(bar->value(), value);
    EXPECT_EQ(list()->visualRect(topRow), topPlace);
    {
        SCOPED_TRACE("scrolling down");
        scrollThrough(1);
    }
    // Back at the end, the list follows again.
    fill(3);
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(rowRect(manager.itemCount() - 1).bottom(), list()->viewport()->height() - 1);
}

// A change of width (the window maximised, restored, narrowed) keeps what the reader sees: a list at its end
// stays there; a reader scrolled back keeps the row at the top, as far down into it as before. Rows that come
// into view afterwards stand as they would had the list always had that width.
TEST_F(ChatWidgets, AChangeOfWidthKeepsWhatTheReaderSees)
{
    fill(200);
    settle();
    QScrollBar* bar = list()->verticalScrollBar();
    // Widened, narrowed, maximised (taller too), restored.
    const QSize sizes[] = { { 600, 520 }, { 300, 520 }, { 711, 800 }, { 389, 520 } };
    for (const QSize& size : sizes) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        settle();
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_EQ(rowRect(manager.itemCount() - 1).bottom(), list()->viewport()->height() - 1);
    }

    bar->setValue(bar->maximum() / 2);
    settle();
    bar->setValue(bar->value() + list()->visualRect(list()->indexAt(QPoint(10, 0))).top() + 5);
    settle();
    const QModelIndex topRow = list()->indexAt(QPoint(10, 0));
    ASSERT_EQ(list()->visualRect(topRow).top(), -5);
    for (const QSize& size : sizes) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        settle();
        EXPECT_EQ(list()->indexAt(QPoint(10, 0)), topRow);
        EXPECT_EQ(list()->visualRect(topRow).top(), -5);
    }

    const auto heights = [&] {
        showEveryRow();
        std::vector<int> found;
        for (int row = 0; row < manager.itemCount(); ++row)
            found.push_back(rowRect(row).height());
        return found;
    };
    const std::vector<int> afterChanges = heights();
    list()->clear();
    fill(200);
    settle();
    EXPECT_EQ(afterChanges, heights());
}

namespace {

bool isClosingMark(QChar c) { return QString::fromUtf8("，。：；、！？）)]】」』”’》,.:;!?").contains(c); }

// Each line's start (but the first's) in the first block of `document`.
std::vector<int> lineStarts(const QTextDocument& document)
{
    std::vector<int> starts;
    const QTextLayout* layout = document.begin().layout();
    for (int line = 1; line < layout->lineCount(); ++line)
        starts.push_back(layout->lineAt(line).textStart());
    return starts;
}

// `text` around `at` with a bar at `at`, for a failure's message.
std::string aroundBreak(const QString& text, int at)
{
    return QString(text.mid(std::max(0, at - 12), std::min(at, 12)) + QLatin1Char('|') + text.mid(at, 12))
        .remove(QChar(0x200B))
        .toStdString();
}

} // namespace

// A run of hundreds of characters without a place to break (a pasted key, "666…", "！！！…") breaks anywhere,
// within its row; the words around it keep to their breaks. A word's blanks that the text collapses make no
// such run.
TEST_F(ChatWidgets, ALongRunBreaksAnywhereAndTheWordsAroundItKeepTheirBreaks)
{
    const auto isWordCharacter = [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); };
    QString key;
    for (int i = 0; i < 300; ++i)
        key += QLatin1Char("0123456789abcdefABCDEF"[(i * 7) % 22]);
    const QString sentence = QStringLiteral("Please compute the Fibonacci function of %1 and explain the "
                                            "function to everyone who asked about the function");
    const struct {
        const char* name;
        QString text;
        QString run; // what may break anywhere
        int width; // the window's
    } cases[] = {
        { "a pasted key", sentence.arg(key), key, 389 },
        { "666…", sentence.arg(QString(300, QLatin1Char('6'))), QString(300, QLatin1Char('6')), 389 },
        { "！！！…",
            QStringLiteral("Please compute the Fibonacci function now") + QString(300, QChar(0xFF01))
                + QStringLiteral(" and explain the function to everyone who asked"),
            QString(300, QChar(0xFF01)), 389 },
        { "blanks collapsed",
            QStringLiteral("Please read the following paragraph carefully") + QString(300, QLatin1Char(' '))
                + QString::fromUtf8("and answer the questions below, 请大家认真阅读。"),
            QString(), 300 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list()->clear();
        window.resize(c.width, window.height());
        settle();
        ChatManagerStruct style = message("alice: ");
        manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx(c.text.toHtmlEscaped()));
        settle();
        const QTextDocument* document = manager.itemDocument(0);
        ASSERT_NE(document, nullptr);
        const QString laid = document->begin().text();
        // The run's place in what is laid out, its places to break included.
        const int runStart = c.run.isEmpty() ? -1 : c.text.indexOf(c.run);
        const int runEnd = c.run.isEmpty() ? -1 : laid.size() - (c.text.size() - runStart - c.run.size());
        const std::vector<int> starts = lineStarts(*document);
        ASSERT_GE(starts.size(), 3u);
        int inRun = 0;
        for (const int start : starts) {
            SCOPED_TRACE(aroundBreak(laid, start));
            if (start > runStart && start < runEnd) {
                ++inRun;
                continue;
            }
            int before = start - 1;
            while (before > 0 && laid.at(before) == QChar(0x200B))
                --before;
            EXPECT_FALSE(isWordCharacter(laid.at(before)) && isWordCharacter(laid.at(start)));
            EXPECT_FALSE(isClosingMark(laid.at(start)));
        }
        if (!c.run.isEmpty()) {
            EXPECT_GE(inRun, 2) << "the run breaks within itself";
        }
        EXPECT_LE(document->idealWidth(), document->textWidth() + 1);
        EXPECT_EQ(list()->item(0)->text(), c.text.simplified());
    }
}

// No line starts with a closing mark, whatever precedes it: a blank (which Qt's layout breaks after, where
// the Unicode rules keep the mark with what precedes it), an emoticon's image, an emoji's picture. Texts
// that put the mark at every place of a line, at two widths. The row reads as it came, and shows the mark.
TEST_F(ChatWidgets, NoLineStartsWithAClosingMark)
{
    const struct {
        const char* name;
        QString before;
    } cases[] = {
        { "after a blank", QStringLiteral(" ") },
        { "after an emoticon", kFaceTag },
        { "after an emoji", QString::fromUtf8("😀") },
        { "after an emoji and a blank", QString::fromUtf8("😀 ") },
    };
    for (const int width : { 389, 300 }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(width);
            list()->clear();
            window.resize(width, window.height());
            settle();
            std::vector<ChatManagerItem> rows;
            for (int words = 1; words <= 30; ++words) {
                const QString text = QString::fromUtf8("好").repeated(words) + c.before
                    + QString::fromUtf8("，大家好。Fibonacci ！ok");
                rows.push_back({ message("alice: "), std::make_unique<zov::MsgSendCtx>(text) });
            }
            manager.sendItems(std::move(rows));
            settle();
            showEveryRow();
            for (int row = 0; row < manager.itemCount(); ++row) {
                SCOPED_TRACE(row);
                const QTextDocument* document = manager.itemDocument(row);
                const QString laid = document->begin().text();
                for (const int start : lineStarts(*document)) {
                    SCOPED_TRACE(aroundBreak(laid, start));
                    EXPECT_FALSE(isClosingMark(laid.at(start)));
                }
                EXPECT_TRUE(
                    list()->item(row)->text().contains(QString::fromUtf8("，大家好。Fibonacci ！ok")));
                EXPECT_EQ(manager.itemShownText(row), list()->item(row)->text());
            }
        }
    }

    // What a picture keeps with it is drawn after it, in the text's colour.
    list()->clear();
    for (const QString& text : { QString::fromUtf8("好") + kFaceTag,
             QString::fromUtf8("好") + kFaceTag + QString::fromUtf8("，，，，") }) {
        ChatManagerStruct style = message("alice: ");
        manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx(text));
    }
    settle();
    const QImage shot = list()->viewport()->grab().toImage();
    const auto textPixels = [&](int row) {
        const QRect place = rowRect(row).adjusted(0, rowRect(row).height() / 3, 0, 0);
        int found = 0;
        for (int y = place.top(); y <= place.bottom(); ++y) {
            for (int x = place.left(); x <= place.right(); ++x) {
                const QColor colour(shot.pixel(x, y));
                found += qAbs(colour.red() - 0xE6) + qAbs(colour.green() - 0xE6) + qAbs(colour.blue() - 0xE6)
                    < 60;
            }
        }
        return found;
    };
    EXPECT_GT(textPixels(1), textPixels(0) + 8);
}

// Texts at the room's limit of 8,192 bytes: one word longer than the row, control characters, entities and
// characters outside the basic plane within long words. Each shows whole, as its plain text, wrapped inside
// its row; a text of usual words breaks its lines between words.
TEST_F(ChatWidgets, TextsAtTheLimitShowWholeWithinTheirRow)
{
    QString longWord;
    for (int i = 0; longWord.toUtf8().size() < 8192 - 4; ++i)
        longWord += QChar('a' + i % 26);
    // Control characters but the blanks (tab to carriage return), which the markup treats as blanks.
    QString controls;
    for (int i = 0; controls.toUtf8().size() < 8192 - 4; ++i) {
        const int control = 1 + i % 31;
        const bool blank = control >= 9 && control <= 13;
        controls += i % 3 == 0 && !blank ? QChar(control) : i % 3 == 1 ? QChar(0x7f) : QChar('a' + i % 26);
    }
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // a surrogate pair
    const struct {
        const char* name;
        QString plain; // what the row must show
        QString html; // as the chat-room form hands it over
    } cases[] = {
        { "one long word", longWord, longWord },
        { "control characters", controls, controls.toHtmlEscaped() },
        { "entities and pairs in a long word", QString("a&b<c>" + emoji).repeated(200),
            QString("a&b<c>" + emoji).repeated(200).toHtmlEscaped() },
        { "usual words", QString("internationalization ").repeated(300).trimmed(),
            QString("internationalization ").repeated(300).trimmed() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list()->clear();
        ChatManagerStruct style = message("mallory: ");
        manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx(c.html));
        settle();
        const QTextDocument* document = manager.itemDocument(0);
        ASSERT_NE(document, nullptr);
        // Shown whole, emoji as pictures and places to break aside; read as it came.
        EXPECT_EQ(manager.itemShownText(0), c.plain);
        EXPECT_EQ(list()->item(0)->text(), c.plain);
        if (QString(c.name) == "usual words") {
            // Each line but the first starts a word.
            const QTextBlock block = document->begin();
            ASSERT_GT(block.layout()->lineCount(), 10);
            for (int line = 1; line < block.layout()->lineCount(); ++line) {
                const int start = block.layout()->lineAt(line).textStart();
                EXPECT_EQ(block.text().at(start - 1), QLatin1Char(' ')) << line;
            }
        }
        // Wrapped inside the row: no line wider than the text's width, which is inside the viewport.
        const int width = list()->viewport()->width();
        EXPECT_LE(document->textWidth(), width);
        EXPECT_LE(document->idealWidth(), document->textWidth() + 1);
        EXPECT_GT(document->size().height(), 10 * QFontMetrics(document->defaultFont()).height());
        EXPECT_GE(rowRect(0).height(), document->size().height());
        list()->viewport()->grab(); // paints, clipped to the viewport
    }
}

// Chinese has no blanks: a paragraph of any length keeps the breaks its script allows. No line starts inside
// an English word or a number, or with a closing mark; no line ends with an opening one.
TEST_F(ChatWidgets, ChineseParagraphsOfAnyLengthBreakWhereTheScriptAllows)
{
    const QString sentence
        = QString::fromUtf8("我们今天讨论WebAssembly的性能问题，以及Fibonacci数列（第12345项）的计算方法：坐"
                            "标(1,3)表示第一行第三列；"
                            "请看“示例”和【附录】中的说明。版本3.14.159已经发布！价格是2,048元吗？");
    const auto isClosing
        = [](QChar c) { return QString::fromUtf8("，。：；、！？）)]】」』”’》,.:;!?").contains(c); };
    const auto isOpening = [](QChar c) { return QString::fromUtf8("（([【「『“‘《").contains(c); };
    const auto isWordOrNumber = [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); };
    const auto paragraphOf = [&](int characters) { return sentence.repeated(200).left(characters); };
    QString limit = sentence.repeated(200);
    while (limit.toUtf8().size() > 8192)
        limit.chop(1);
    const struct {
        const char* name;
        QString text;
    } cases[] = { { "250 characters", paragraphOf(250) }, { "257 characters", paragraphOf(257) },
        { "400 characters", paragraphOf(400) }, { "1,000 characters", paragraphOf(1000) },
        { "8 KiB", limit } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list()->clear();
        ChatManagerStruct style = message("alice: ");
        manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx(c.text.toHtmlEscaped()));
        settle();
        const QTextDocument* document = manager.itemDocument(0);
        ASSERT_NE(document, nullptr);
        const QTextBlock block = document->begin();
        ASSERT_EQ(block.text(), c.text);
        const QTextLayout* layout = block.layout();
        ASSERT_GT(layout->lineCount(), 3);
        for (int line = 1; line < layout->lineCount(); ++line) {
            const int start = layout->lineAt(line).textStart();
            const QChar before = c.text.at(start - 1);
            const QChar first = c.text.at(start);
            SCOPED_TRACE(
                QStringLiteral("line %1: …%2|%3…")
                    .arg(line)
                    .arg(c.text.mid(std::max(0, start - 8), std::min(start, 8)), c.text.mid(start, 8))
                    .toStdString());
            EXPECT_FALSE(isWordOrNumber(before) && isWordOrNumber(first));
            // Within a number: "(1,3)", "2,048", "3.14".
            EXPECT_FALSE(start >= 2 && QString(",.").contains(before) && c.text.at(start - 2).isDigit()
                && first.isDigit());
            EXPECT_FALSE(isClosing(first));
            EXPECT_FALSE(isOpening(before));
        }
        EXPECT_LE(document->idealWidth(), document->textWidth() + 1);
    }
}

TEST_F(ChatWidgets, AFaceStandsInTheInputAsItsExactTag)
{
    QTextEdit* input = manager.editTextEdit();
    ASSERT_NE(input, nullptr);
    input->insertPlainText("  hi ");
    manager.slot_addFace(kFace);
    input->insertPlainText("<b>\n second line ");

    const QString html = manager.getSendCtx()->html();
    EXPECT_EQ(html.count(kFaceTag), 1) << html.toStdString();
    EXPECT_EQ(sentText(), "  hi [\\haha]<b>\n second line ");
    // The inserted face is drawn from the resources.
    EXPECT_FALSE(input->document()->resource(QTextDocument::ImageResource, QUrl(kFace)).isNull());

    manager.clearContent();
    EXPECT_TRUE(input->toPlainText().isEmpty());
    EXPECT_EQ(manager.getSendCtx()->html().count("<img"), 0);
    EXPECT_TRUE(sentText().isEmpty());
}

TEST_F(ChatWidgets, OnlyResourceImagesAreLoaded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("peer.png");
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(file));
    const QString dataUrl
        = "data:image/"
          "png;base64,"
          "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

    ChatManagerStruct style = message("mallory: ");
    manager.sendMsgPosAndStyle(style,
        new zov::MsgSendCtx(kFaceTag + "<img src=\"" + file + "\"/><img src=\"file://" + file
            + "\"/><img src=\"" + dataUrl + "\"/>"));
    window.grab(); // lay out and paint, as the screen would
    const QTextDocument* document = manager.itemDocument(0);
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl(kFace)).isNull());
    for (const QString& name : { file, "file://" + file, dataUrl }) {
        SCOPED_TRACE(name.left(40).toStdString());
        EXPECT_TRUE(document->resource(QTextDocument::ImageResource, QUrl(name)).isNull());
    }
    // Nor does the input take an image from a paste of markup.
    auto* pasted = new QMimeData();
    pasted->setHtml("<img src=\"" + file + "\"/>x");
    pasted->setText("x");
    QGuiApplication::clipboard()->setMimeData(pasted);
    manager.editTextEdit()->paste();
    EXPECT_EQ(manager.editTextEdit()->toPlainText(), "x");
    EXPECT_EQ(manager.getSendCtx()->html().count("<img"), 0);
}

namespace {

// Pixels of `image` within `area` in a saturated colour: the colour emoji font's yellows and reds, where the
// text fonts draw in greys.
int colouredPixels(const QImage& image, const QRect& area, int saturation = 120)
{
    int coloured = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor colour = QColor(image.pixel(x, y)).toHsv();
            coloured += colour.saturation() > saturation && colour.value() > 100 ? 1 : 0;
        }
    }
    return coloured;
}

const char* const kEmoji[] = { "😀", "😂", "😊", "😍", "☺", "☺️", "✌", "✌️", "❤", "❤️", "👍" };

} // namespace

// Where the emoji of a text are, as runs the colour emoji font draws whole.
TEST(EmojiRuns, PictographsWithWhatJoinsThem)
{
    const struct {
        const char* text;
        QVector<EmojiRun> runs;
    } cases[] = {
        { "你好，world 123 ©", {} },
        { "a😀b", { { 1, 2 } } },
        { "☺ ✌ ❤", { { 0, 1 }, { 2, 1 }, { 4, 1 } } },
        { "\u2764\uFE0F!", { { 0, 2 } } },
        { "\u2764\uFE0E text form", {} },
        { "\u00A9\uFE0F 1\uFE0F\u20E3", { { 0, 2 }, { 3, 3 } } },
        { "👍🏽👨‍👩‍👧x", { { 0, 12 } } },
        { "🇨🇳", { { 0, 4 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(emojiRuns(QString::fromUtf8(c.text)), c.runs);
        // The quick test lets through every text with an emoji, and the usual texts not.
        EXPECT_EQ(mayHoldEmoji(QString::fromUtf8(c.text)),
            !c.runs.isEmpty() || QByteArray(c.text).contains("\xEF\xB8"));
    }
    // A lone surrogate or a joiner at the end stays within the text.
    EXPECT_EQ(emojiRuns(QString(QChar(0xD83D))), QVector<EmojiRun>());
    EXPECT_EQ(emojiRuns(QString::fromUtf8("😀\u200D")), (QVector<EmojiRun> { { 0, 2 } }));
    // Each sequence on its own: a skin tone, a joined sequence, a flag's pair of indicators, a keycap.
    EXPECT_EQ(emojiSequences(QString::fromUtf8("👍🏽👨‍👩‍👧🇨🇳🇺🇸1\uFE0F\u20E3")),
        (QVector<EmojiRun> { { 0, 4 }, { 4, 8 }, { 12, 4 }, { 16, 4 }, { 20, 3 } }));
}

// Emoji that members write come from the colour emoji font, in the bubbles and in the input, also those the
// text fonts have monochrome glyphs for, with and without U+FE0F.
TEST_F(ChatWidgets, EmojiAreDrawnInColour)
{
    window.resize(389, 1300);
    edit->setFixedHeight(420);
    for (const char* emoji : kEmoji) {
        ChatManagerStruct style = message("alice: ");
        manager.sendMsgPosAndStyle(
            style, new zov::MsgSendCtx(QString::fromUtf8("好 ") + QString::fromUtf8(emoji)));
    }
    QTextEdit* input = manager.editTextEdit();
    for (const char* emoji : kEmoji) {
        input->textCursor().insertText(QString::fromUtf8("好 ") + QString::fromUtf8(emoji));
        if (emoji != kEmoji[std::size(kEmoji) - 1])
            input->textCursor().insertBlock();
    }
    settle();
    const QImage bubbles = list()->viewport()->grab().toImage();
    const QImage typed = input->viewport()->grab().toImage();
    ASSERT_TRUE(bubbles.save(QStringLiteral(SCREENSHOT_DIR "/chatwidgets_emoji_bubbles.png")));
    ASSERT_TRUE(typed.save(QStringLiteral(SCREENSHOT_DIR "/chatwidgets_emoji_input.png")));
    const QTextDocument* document = input->document();
    int line = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++line) {
        const char* emoji = kEmoji[line];
        SCOPED_TRACE(emoji);
        const QRect row = rowRect(manager.itemCount() - int(std::size(kEmoji)) + line);
        ASSERT_TRUE(row.isValid());
        EXPECT_GT(colouredPixels(bubbles, row), 15) << "in its bubble";
        const QRect typedLine
            = document->documentLayout()->blockBoundingRect(block).toAlignedRect().translated(
                -input->horizontalScrollBar()->value(), -input->verticalScrollBar()->value());
        EXPECT_GT(colouredPixels(typed, typedLine), 15) << "in the input";
    }
    EXPECT_EQ(line, int(std::size(kEmoji)));
    // What is sent is the text as typed.
    EXPECT_EQ(sentText().count(QString::fromUtf8("❤️")), 1);
}

// An emoji sequence (joined, keycap, flag, skin tone) is drawn whole by the colour emoji font, in the bubbles
// and in the input: one picture as wide as one emoji, not its pieces side by side from other fonts (a grey
// "1" beside a blue box, a white flag beside a rainbow). The font draws its families in greys, its skin tones
// less saturated than its yellows; all but the families show colour.
TEST_F(ChatWidgets, EmojiSequencesAreDrawnWhole)
{
    const struct {
        const char* name;
        const char* sequence;
        bool coloured;
    } cases[] = {
        { "joined", "👨‍👩‍👧", false },
        { "joined with a selector", "🏳️‍🌈", true },
        { "joined heart", "❤️‍🔥", true },
        { "keycap", "1️⃣", true },
        { "keycap #", "#️⃣", true },
        { "flag", "🇨🇳", true },
        { "skin tone", "👍🏽", true },
    };
    window.resize(389, 1300);
    edit->setFixedHeight(420);
    QTextEdit* input = manager.editTextEdit();
    for (const auto& c : cases) {
        ChatManagerStruct style = message("alice: ");
        manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx(QString::fromUtf8(c.sequence)));
        input->textCursor().insertText(QString::fromUtf8(c.sequence));
        if (&c != &cases[std::size(cases) - 1])
            input->textCursor().insertBlock();
    }
    settle();
    const QImage bubbles = list()->viewport()->grab().toImage();
    const QImage typed = input->viewport()->grab().toImage();
    ASSERT_TRUE(bubbles.save(QStringLiteral(SCREENSHOT_DIR "/chatwidgets_emoji_sequences_bubbles.png")));
    ASSERT_TRUE(typed.save(QStringLiteral(SCREENSHOT_DIR "/chatwidgets_emoji_sequences_input.png")));
    // How wide what is drawn in `area` is: the columns with a pixel off `background`.
    const auto drawnWidth = [](const QImage& image, const QRect& area, const QColor& background) {
        int first = -1;
        int last = -1;
        const QRect inside = area.intersected(image.rect());
        for (int x = inside.left(); x <= inside.right(); ++x) {
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                const QColor colour(image.pixel(x, y));
                if (qAbs(colour.red() - background.red()) + qAbs(colour.green() - background.green())
                        + qAbs(colour.blue() - background.blue())
                    > 60) {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
            }
        }
        return first < 0 ? 0 : last - first + 1;
    };
    const QTextDocument* typedDocument = input->document();
    QTextBlock typedBlock = typedDocument->begin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int row = manager.itemCount() - int(std::size(cases)) + int(&c - cases);
        // The bubble's inside: found along its bottom padding, clear of its rounded corners.
        const QRect place = rowRect(row);
        const int padding = place.bottom() - 3 - 4;
        int bubbleLeft = -1;
        int bubbleRight = -1;
        for (int x = 0; x < bubbles.width(); ++x) {
            if (QColor(bubbles.pixel(x, padding)) == QColor(0x3A, 0x3A, 0x3A)) {
                bubbleLeft = bubbleLeft < 0 ? x : bubbleLeft;
                bubbleRight = x;
            }
        }
        ASSERT_GE(bubbleLeft, 0);
        const int textHeight = int(manager.itemDocument(row)->size().height());
        const QRect bubble(
            bubbleLeft + 4, padding - 4 - textHeight - 4, bubbleRight - bubbleLeft - 8, textHeight + 8);
        const QFont bubbleFont = EmojiHighlighter::wholeSequenceFont(list()->font());
        const qreal one = QFontMetricsF(bubbleFont).horizontalAdvance(QString::fromUtf8("😀"));
        const int inBubble = drawnWidth(bubbles, bubble, QColor(0x3A, 0x3A, 0x3A));
        EXPECT_GT(inBubble, one / 2) << "in its bubble";
        EXPECT_LT(inBubble, one * 1.3) << "in its bubble";
        const QRect typedLine
            = typedDocument->documentLayout()
                  ->blockBoundingRect(typedBlock)
                  .toAlignedRect()
                  .translated(-input->horizontalScrollBar()->value(), -input->verticalScrollBar()->value());
        const qreal typedOne = QFontMetricsF(EmojiHighlighter::wholeSequenceFont(input->font()))
                                   .horizontalAdvance(QString::fromUtf8("😀"));
        const int inInput = drawnWidth(typed, typedLine, input->palette().color(QPalette::Base));
        EXPECT_GT(inInput, typedOne / 2) << "in the input";
        EXPECT_LT(inInput, typedOne * 1.3) << "in the input";
        if (c.coloured) {
            EXPECT_GT(colouredPixels(bubbles, bubble, 80), 15) << "in its bubble";
            EXPECT_GT(colouredPixels(typed, typedLine, 80), 15) << "in the input";
        }
        typedBlock = typedBlock.next();
    }
}

TEST_F(ChatWidgets, Screenshot)
{
    ChatManagerStruct style = tip();
    manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx("alice 已加入"));
    style = message("alice: ");
    manager.sendMsgPosAndStyle(
        style, new zov::MsgSendCtx("大家好 " + kFaceTag + "，好的😀！ 1️⃣ 🏳️‍🌈"));
    style = message("主持人: ");
    style.type = 2;
    manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx(QString("欢迎参加今天的会议，").repeated(4)));
    style = tip();
    manager.sendMsgPosAndStyle(style, new zov::MsgSendCtx("bob 已退出"));
    manager.editTextEdit()->insertPlainText("typing ");
    manager.slot_addFace(kFace);

    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(QStringLiteral(SCREENSHOT_DIR "/chatwidgets.png")));
    // Something other than one flat colour was drawn.
    int differing = 0;
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4)
            differing += shot.pixel(x, y) != first ? 1 : 0;
    }
    EXPECT_GT(differing, 50);
}
