/*
 * Runs the meeting's chat panel on top of ChatManager. It receives chat messages, join and leave
 * tips, refusals and emoticon picks as custom events from EventDeliverer and renders them as
 * styled rows. Keys in the input are filtered so that Return sends and Ctrl+Return breaks a line.
 * Sending turns the input's HTML, with emoticon images converted to codes, into plain text
 * delivered as a SendChatMsg event. Join and leave tips are batched: they are queued as they
 * arrive and flushed together on the next event-loop pass, or earlier before a message or refusal,
 * so their order with those is kept.
 */
#include "ui/part/meetingchatroomform.h"

#include "ui_meetingchatroomform.h"

#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "ui/Dialog/facedialog.h"
#include "win/qssmanager.h"

#include <bridge/bg_log.h>
#include <chatroom/chatroom.h>
#include <chatwidgets/chatmanager.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace {

constexpr char kStyleSheet[] = ":/qss/part/meetingchatroomform.css";
constexpr char kEmoticonFolder[] = ":/image/face/";
constexpr char kChatFont[] = "微软雅黑";
constexpr char kSilencedTip[] = "您已被禁言，消息发送失败";
constexpr char kNotSentTip[] = "消息发送失败，请重试";

// The constructor registers and the destructor unregisters exactly these types, so any event that
// event() handles needs an entry here.
constexpr int kEvents[] = {
    UserEventType::ReciveChatMsg,
    UserEventType::AddFace,
    UserEventType::V3ReadyToCreateMeeting,
    UserEventType::V3ReadyToAddMeeting,
    UserEventType::V3ShowChatRoomTips,
    UserEventType::CloseMeeting,
    UserEventType::ChatTextRefused,
};

// Grey input text colour, set in every palette group and restored on focus and after each send.
const QColor kInputText(162, 162, 162);

QFont tipFont() { return QFont(QString::fromUtf8(kChatFont), 8); }

// Measured in the 8-point tip font; text wider than width pixels ends in an ellipsis.
QString elided(const QString& text, int width)
{
    return QFontMetrics(tipFont()).elidedText(text, Qt::ElideRight, width);
}

// Shared by every system line, both join and leave tips and refusal notices.
ChatManagerStruct tipStyle()
{
    ChatManagerStruct style;
    style.type = 1;
    style.labelColor = QColor(207, 96, 60);
    style.labelFont = tipFont();
    return style;
}

} // namespace

MeetingChatRoomForm::MeetingChatRoomForm(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MeetingChatRoomForm>())
{
    ui->setupUi(this);
    (new QssManager(this, false))->loadStyleSheet(QString::fromLatin1(kStyleSheet));
    ui->pushButton_image->hide();
    ui->label_wordsNum->hide();
    ui->widget_chatTitle->hide();
    for (int type : kEvents)
        EventDeliverer::instance()->registerReceiver(type, this);
    m_chatManager = std::make_unique<ChatManager>(ui->widget_chat, ui->widget_editbox, nullptr);
    m_chatManager->setCenterMsgBackColor(Qt::transparent);
    styleChatWidgets();
    // Parented to the face button, so it goes with the form; m_faceDialog is read as null once it
    // is deleted.
    m_faceDialog = new FaceDialog(ui->pushButton_face);
    m_faceDialog->setAnchorWidget(ui->pushButton_face);
    ui->pushButton_mcrf_send->setToolTip(tr("按Enter键发送，按Ctrl+Enter键换行"));
    // Must run after the face dialog exists, because loadEmoticons hands it the file list only
    // when m_faceDialog is set.
    loadEmoticons();
}

MeetingChatRoomForm::~MeetingChatRoomForm()
{
    // Uses the same kEvents list as the constructor, so no registration outlives the form.
    for (int type : kEvents)
        EventDeliverer::instance()->unregisterReceiver(type, this);
}

void MeetingChatRoomForm::styleChatWidgets()
{
    if (QListWidget* list = m_chatManager->chatListWidget()) {
        list->setStyleSheet(QStringLiteral("QListWidget {background-color: #2B2B2B; border: none;}"));
        list->verticalScrollBar()->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical { width: 6px; background-color: #3E3E3E; margin: 0px,0px,0px,0px; "
            "padding-top: 0px; padding-bottom: 0px; border-radius: 2px;}"
            "QScrollBar::handle:vertical {width: 5px; background-color: #979797; border-radius: 2px;}"
            "QScrollBar::handle:vertical:hover {background-color: #878787;}"
            "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical {background-color: none;}"
            "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical {height: 0px;}"));
    }
    QTextEdit* input = m_chatManager->editTextEdit();
    // The form filters the input's events: keys decide between sending and a new line, and focus
    // restores the text colour.
    input->installEventFilter(this);
    input->setContextMenuPolicy(Qt::CustomContextMenu);
    input->setStyleSheet(
        QStringLiteral("QTextEdit {background-color: #2B2B2B;border: none;font-size: 9pt;color: #a2a2a2;}"));
    QPalette palette = input->palette();
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        palette.setColor(group, QPalette::Text, kInputText);
    input->setPalette(palette);
}

void MeetingChatRoomForm::loadEmoticons()
{
    QStringList paths;
    QList<QFileInfo> files;
    const QString folder = QString::fromLatin1(kEmoticonFolder);
    // The files are sorted by name, so paths and files list the same emoticons in the same order.
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        paths.append(folder + name);
        files.append(QFileInfo(folder + name));
        BG_LOGD("表情路径：%s", (folder + name).toUtf8().constData());
    }
    m_emoticons = ChatEmoticons::fromFiles(paths);
    if (m_faceDialog)
        m_faceDialog->setFaceFiles(files);
}

void MeetingChatRoomForm::setSilenceAllChecked(bool checked)
{
    // Hidden means a viewer's panel; a host's box follows the room even while another page is on show.
    if (!ui->checkBox_silenceAll->isHidden())
        ui->checkBox_silenceAll->setChecked(checked);
}

void MeetingChatRoomForm::setSilenceAllVisible(bool visible) { ui->checkBox_silenceAll->setVisible(visible); }

QList<QWidget*> MeetingChatRoomForm::titleButtons() const { return { ui->pushButton_mcrf_close }; }

int MeetingChatRoomForm::titleBarHeight() const { return ui->widget_chatTitle->height(); }

void MeetingChatRoomForm::setTitleBarVisible(bool visible) { ui->widget_chatTitle->setVisible(visible); }

FaceDialog* MeetingChatRoomForm::faceDialog() const { return m_faceDialog.data(); }

void MeetingChatRoomForm::closePopups()
{
    if (m_faceDialog)
        m_faceDialog->hide();
}

void MeetingChatRoomForm::slot_resetTextColor() { m_chatManager->editTextEdit()->setTextColor(kInputText); }

void MeetingChatRoomForm::on_pushButton_mcrf_send_clicked() { sendInput(); }

void MeetingChatRoomForm::on_checkBox_silenceAll_clicked(bool checked) { emit SignalForbiddenAll(checked); }

void MeetingChatRoomForm::on_pushButton_face_clicked()
{
    // A click while the dialog is open leaves it as it is instead of popping it up again.
    if (m_faceDialog && !m_faceDialog->isVisible())
        m_faceDialog->popupAt(ui->widget_editCtrl);
}

void MeetingChatRoomForm::on_pushButton_mcrf_close_clicked() { emit sig_hideChatroomDialog(); }

void MeetingChatRoomForm::sendInput()
{
    // Without a send context there is nothing to send, and the input is cleared anyway.
    zov::MsgSendCtx* context = m_chatManager->getSendCtx();
    if (!context) {
        m_chatManager->clearContent();
        return;
    }
    const QString html = context->html();
    BG_LOGD("[msg_html]:%s", html.toUtf8().constData());
    QTextDocument document;
    // Emoticon images in the HTML become their text codes before the markup is flattened, so the
    // sent plain text carries the codes.
    document.setHtml(m_emoticons.tagsToCodes(html));
    const QString text = document.toPlainText();
    // Text made only of whitespace is not sent and stays in the input.
    if (text.simplified().isEmpty())
        return;
    // The room refuses a longer text; it stays in the input for the user to shorten.
    if (size_t(text.toUtf8().size()) > cr::ChatRoom::kMaxTextBytes) {
        BG_LOGW("chat text of %d bytes is over the room's limit; not sent", int(text.toUtf8().size()));
        return;
    }
    // The text leaves as an event and the input is cleared. If the room refuses it, showRefusal
    // puts the text back.
    EventDeliverer::instance()->deliver(new SendChatMsg(text));
    m_chatManager->clearContent();
}

bool MeetingChatRoomForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only the chat input is handled here; other watched objects go to the base filter.
    if (watched != m_chatManager->editTextEdit())
        return QWidget::eventFilter(watched, event);
    switch (int(event->type())) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // True swallows the event; false lets the input handle it, possibly with its modifiers
        // changed.
        if (handleInputKey(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::FocusIn:
        slot_resetTextColor();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool MeetingChatRoomForm::handleInputKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Keypad Enter always carries KeypadModifier, so for it "no extra modifier" means exactly
    // KeypadModifier, and for Return it means NoModifier.
    const bool keypadEnter = event->key() == Qt::Key_Enter && modifiers.testFlag(Qt::KeypadModifier);
    if (event->key() == Qt::Key_Return || keypadEnter) {
        if (modifiers.testFlag(Qt::ControlModifier)) {
            // A new line: the input treats a plain Return or keypad Enter as one.
            event->setModifiers(keypadEnter ? Qt::KeypadModifier : Qt::NoModifier);
            return false;
        }
        // Sends only when no other modifier is held; Shift, Alt or combinations fall through to
        // the input's own handling.
        if (modifiers == (keypadEnter ? Qt::KeypadModifier : Qt::NoModifier)) {
            sendInput();
            slot_resetTextColor();
            return true;
        }
        return false;
    }
    // A paste is swallowed when the clipboard holds an image or URLs, so only text reaches the
    // input.
    if (event->type() == QEvent::KeyPress && event->matches(QKeySequence::Paste)) {
        const QMimeData* clipboard = QApplication::clipboard()->mimeData();
        return clipboard && (clipboard->hasImage() || clipboard->hasUrls());
    }
    return false;
}

bool MeetingChatRoomForm::event(QEvent* event)
{
    switch (int(event->type())) {
    case UserEventType::ReciveChatMsg: {
        const auto* message = static_cast<ReciveChatMsg*>(event);
        showMessage(message->handle, message->text, message->time);
        return true;
    }
    case UserEventType::V3ShowChatRoomTips: {
        const auto* tip = static_cast<V3ShowChatRoomTipsEvent*>(event);
        queueTip(tip->name, tip->joined);
        return true;
    }
    case UserEventType::ChatTextRefused: {
        const auto* refused = static_cast<ChatTextRefusedEvent*>(event);
        showRefusal(refused->text, refused->silenced);
        return true;
    }
    case UserEventType::AddFace:
        m_chatManager->slot_addFace(static_cast<AddFaceEvent*>(event)->path);
        m_chatManager->editTextEdit()->setFocus();
        return true;
    case UserEventType::V3ReadyToCreateMeeting:
    case UserEventType::V3ReadyToAddMeeting:
        // A meeting that starts ends the one before it, if any.
        closePopups();
        // The previous meeting's pending tips are dropped; a flush already queued still runs but
        // finds the queue empty.
        m_queuedTips.clear();
        if (QListWidget* list = m_chatManager->chatListWidget())
            list->clear();
        m_chatManager->editTextEdit()->setText(QString());
        return true;
    case UserEventType::CloseMeeting:
        closePopups();
        // The box is unchecked for the next meeting; setChecked does not emit clicked, so
        // SignalForbiddenAll is not sent.
        ui->checkBox_silenceAll->setChecked(false);
        return true;
    default:
        return QWidget::event(event);
    }
}

void MeetingChatRoomForm::showMessage(const QString& handle, const QString& text, qint64 time)
{
    // Tips queued before this message are shown first, so joins and leaves keep their place among
    // the messages.
    showQueuedTips();
    const QString font = QString::fromUtf8(kChatFont);
    ChatManagerStruct style;
    style.type = 0;
    // The handle is cut to 260 pixels times the DPI scale, for example 390 at a scale of 1.5.
    style.label = elided(handle, int(260 * QssManager::dpiScale())) + QStringLiteral(": ");
    style.avatarMask = QStringLiteral(":/chat/user_mask_icon.png");
    style.leftBubble = QStringLiteral(":/image/chatroom_chat_left.png");
    style.rightBubble = QStringLiteral(":/chat/chat_right.png");
    style.time = QDateTime::fromMSecsSinceEpoch(time).toLocalTime().toString(QStringLiteral("HH:mm"));
    style.labelColor = QColor(171, 171, 171);
    style.labelFont = QFont(font, 9);
    style.timeFont = QFont(font, 8);
    style.timeColor = QColor(150, 150, 150);
    m_chatManager->sendMsgPosAndStyle(style, new zov::MsgSendCtx(m_emoticons.messageMarkup(text)));
}

void MeetingChatRoomForm::queueTip(const QString& name, bool joined)
{
    // Only the first tip of a burst schedules a flush, and m_tipsQueued blocks further ones until
    // it runs. For example, ten joins in one event-loop pass give one sendItems call with ten
    // rows.
    m_queuedTips.push_back({ name, joined });
    if (m_tipsQueued)
        return;
    m_tipsQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_tipsQueued = false;
            showQueuedTips();
        },
        Qt::QueuedConnection);
}

void MeetingChatRoomForm::showQueuedTips()
{
    if (m_queuedTips.empty())
        return;
    // clear() is needed because a moved-from vector is only valid, not guaranteed empty; the queue
    // must be empty before the rows are shown.
    const std::vector<QueuedTip> tips = std::move(m_queuedTips);
    m_queuedTips.clear();
    const int nameWidth = int(120 * QssManager::dpiScale());
    const QFontMetrics metrics(tipFont());
    const QString joinedLine = QString::fromUtf8("%1 已加入");
    const QString leftLine = QString::fromUtf8("%1 已退出");
    const ChatManagerStruct style = tipStyle();
    std::vector<ChatManagerItem> rows;
    rows.reserve(tips.size());
    for (const QueuedTip& tip : tips) {
        // Names are cut to 120 scaled pixels and HTML-escaped, because the row text is markup.
        const QString name = metrics.elidedText(tip.name, Qt::ElideRight, nameWidth).toHtmlEscaped();
        rows.push_back(
            { style, std::make_unique<zov::MsgSendCtx>((tip.joined ? joinedLine : leftLine).arg(name)) });
    }
    m_chatManager->sendItems(std::move(rows));
}

void MeetingChatRoomForm::showTipLine(const QString& markup)
{
    ChatManagerStruct style = tipStyle();
    m_chatManager->sendMsgPosAndStyle(style, new zov::MsgSendCtx(markup));
}

void MeetingChatRoomForm::showRefusal(const QString& text, bool silenced)
{
    // Pending tips are flushed first so the refusal notice follows them in order.
    showQueuedTips();
    showTipLine(QString::fromUtf8(silenced ? kSilencedTip : kNotSentTip));
    // What the user wrote goes back into the input, after anything typed since, so that texts refused one
    // after another come back in the order they were written.
    QTextEdit* input = m_chatManager->editTextEdit();
    QTextCursor cursor(input->document());
    cursor.movePosition(QTextCursor::End);
    // A non-empty input gets a new paragraph, so the returned text does not run into what was
    // typed.
    if (!input->document()->isEmpty())
        cursor.insertBlock();
    // Blanks as written: the sent text was plain, and sending it again must give the same text.
    cursor.insertFragment(QTextDocumentFragment::fromHtml(
        QStringLiteral("<p style=\"white-space:pre-wrap;\">%1</p>").arg(m_emoticons.messageMarkup(text))));
}
