#include "linebreaks.h"

#include <QBrush>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>

#include <algorithm>
#include <vector>

namespace {

// A run of more than this many characters breaks anywhere; runs of a few rows keep to the script's breaks.
constexpr int kLongRun = 256;
// Within such a run, a cluster longer than this (a chain of joined pictographs) gets places to break too.
constexpr int kLongestCluster = 32;
// An object carries at most this many characters (UTF-16 units); a longer unbreakable tail is a long run's.
constexpr int kMostCarried = 16;

constexpr QChar kObject = QChar::ObjectReplacementCharacter;
constexpr QChar kNoBreakSpace = QChar::Nbsp;
constexpr QChar kZeroWidthSpace(0x200B);
// An object stands as an ideograph for the rules: a picture, which they keep a closing mark with.
constexpr QChar kObjectForRules(0x4E00);

constexpr int kCarriedText = kCarriedTextProperty;
constexpr int kCarriedFont = QTextFormat::UserProperty + 3;
constexpr int kCarriedForeground = QTextFormat::UserProperty + 4;

bool isSeparator(QChar c)
{
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QLatin1Char('\n');
}

// A blank after which Qt's layout may break a line, whatever follows: it leaves no-break spaces alone.
bool isBreakingBlank(QChar c)
{
    return c.isSpace() && c.decompositionTag() != QChar::NoBreak && !isSeparator(c);
}

// For each place in `text` (0 to its length), whether the Unicode rules let a line start there.
std::vector<bool> lineStarts(QString text)
{
    std::replace(text.begin(), text.end(), kObject, kObjectForRules);
    std::vector<bool> starts(size_t(text.size()) + 1, false);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (int at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary())
        starts[size_t(at)] = true;
    return starts;
}

// The format of the character at `position` of `document`.
QTextCharFormat formatAt(QTextDocument& document, int position)
{
    QTextCursor cursor(&document);
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

void replace(QTextDocument& document, int from, int to, const QString& text, const QTextCharFormat& format)
{
    QTextCursor cursor(&document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.insertText(text, format);
}

struct Range {
    int from;
    int to;
};

// The block's blanks that must not break, and what its objects must carry.
struct Keeping {
    std::vector<Range> blanks;
    std::vector<Range> carried; // each starts after its object
};

Keeping keepingFor(const QString& text)
{
    Keeping keeping;
    const std::vector<bool> starts = lineStarts(text);
    const int size = text.size();
    for (int at = 0; at < size;) {
        if (isBreakingBlank(text.at(at))) {
            int end = at;
            while (end < size && isBreakingBlank(text.at(end)))
                ++end;
            if (end < size && !starts[size_t(end)] && !isSeparator(text.at(end)))
                keeping.blanks.push_back({ at, end });
            at = end;
        } else if (text.at(at) == kObject && at + 1 < size && !starts[size_t(at) + 1]) {
            int end = at + 1;
            while (end < size && !starts[size_t(end)] && text.at(end) != kObject && !isSeparator(text.at(end))
                && end - at - 1 < kMostCarried)
                ++end;
            const bool whole = end == size || starts[size_t(end)];
            // Blanks before the next start stay in the text: a line may break there as it does elsewhere.
            while (end > at + 1 && isBreakingBlank(text.at(end - 1)))
                --end;
            if (whole && end > at + 1)
                keeping.carried.push_back({ at + 1, end });
            at = std::max(end, at + 1);
        } else {
            ++at;
        }
    }
    return keeping;
}

void keepInBlock(QTextDocument& document, const QTextBlock& block)
{
    const QString text = block.text();
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c == kObject || isBreakingBlank(c); }))
        return;
    const Keeping keeping = keepingFor(text);
    const int base = block.position();
    for (const Range& blanks : keeping.blanks) {
        replace(document, base + blanks.from, base + blanks.to,
            QString(blanks.to - blanks.from, kNoBreakSpace), formatAt(document, base + blanks.from));
    }
    // From the end, so that the places of those before stay as they are.
    for (auto it = keeping.carried.crbegin(); it != keeping.carried.crend(); ++it) {
        const QTextCharFormat first = formatAt(document, base + it->from);
        QString carried = text.mid(it->from, it->to - it->from);
        std::replace_if(carried.begin(), carried.end(), isBreakingBlank, kNoBreakSpace);
        QTextCursor cursor(&document);
        cursor.setPosition(base + it->from - 1);
        cursor.setPosition(base + it->from, QTextCursor::KeepAnchor);
        QTextCharFormat object = cursor.charFormat();
        object.setProperty(kCarriedText, carried);
        object.setProperty(kCarriedFont, first.font());
        if (first.hasProperty(QTextFormat::ForegroundBrush))
            object.setProperty(kCarriedForeground, first.foreground());
        cursor.setCharFormat(object);
        cursor.setPosition(base + it->from);
        cursor.setPosition(base + it->to, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

// The places in `text` where Qt's layout may end a line: those of the rules, after any blank, and before
// and after an object.
std::vector<bool> layoutBreaks(const QString& text)
{
    std::vector<bool> breaks = lineStarts(text);
    for (int at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c == kObject
            || (isBreakingBlank(c) && (at + 1 == text.size() || !isBreakingBlank(text.at(at + 1)))))
            breaks[size_t(at) + 1] = true;
        if (c == kObject)
            breaks[size_t(at)] = true;
    }
    return breaks;
}

bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c.isMark() || c.isSurrogate(); }

// For each place in `text`, whether it lies inside a word short enough to keep whole (a word before a run of
// marks, "now！！！…"): letters, digits and marks, at most kLongestCluster of them. A longer one ("666…", a
// pasted key) is the run itself.
std::vector<bool> insideShortWords(const QString& text, int from, int to)
{
    std::vector<bool> inside(size_t(text.size()) + 1, false);
    for (int at = from; at < to;) {
        if (!isWordCharacter(text.at(at))) {
            ++at;
            continue;
        }
        int end = at;
        while (end < to && isWordCharacter(text.at(end)))
            ++end;
        if (end - at <= kLongestCluster)
            std::fill(inside.begin() + at + 1, inside.begin() + end, true);
        at = end;
    }
    return inside;
}

// Where in the run [from, to) of `text` a line may then start: at each cluster's start but the run's first,
// unless inside a short word or before a blank (which stays with what precedes it); and within a cluster too
// long for a line (a chain of joined pictographs) every kLongestCluster units.
std::vector<bool> placesToBreak(const QString& text, int from, int to, QTextBoundaryFinder& clusters)
{
    const std::vector<bool> inWord = insideShortWords(text, from, to);
    std::vector<bool> places(size_t(text.size()) + 1, false);
    int sinceBreak = 0;
    for (int at = from + 1; at < to; ++at) {
        const QChar c = text.at(at);
        ++sinceBreak;
        if (c.isLowSurrogate() && text.at(at - 1).isHighSurrogate())
            continue;
        clusters.setPosition(at);
        if ((!inWord[size_t(at)] && !c.isSpace() && clusters.isAtBoundary())
            || sinceBreak >= kLongestCluster) {
            places[size_t(at)] = true;
            sinceBreak = 0;
        }
    }
    return places;
}

void breakLongRunsInBlock(QTextDocument& document, const QTextBlock& block)
{
    const QString text = block.text();
    if (text.size() <= kLongRun)
        return;
    const std::vector<bool> breaks = layoutBreaks(text);
    std::vector<Range> longRuns;
    for (int from = 0; from < text.size();) {
        int to = from + 1;
        while (to < text.size() && !breaks[size_t(to)])
            ++to;
        // Its length as laid out: blanks at its end hang past the line's end.
        int end = to;
        while (end > from && text.at(end - 1).isSpace())
            --end;
        int characters = 0;
        for (int at = from; at < end && characters <= kLongRun; ++at)
            characters += text.at(at).isLowSurrogate() ? 0 : 1;
        if (characters > kLongRun)
            longRuns.push_back({ from, end });
        from = to;
    }
    if (longRuns.empty())
        return;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    const int base = block.position();
    for (auto run = longRuns.crbegin(); run != longRuns.crend(); ++run) {
        const std::vector<bool> places = placesToBreak(text, run->from, run->to, clusters);
        // Piece by piece of one format each, from the end.
        std::vector<Range> pieces;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const int start = std::max(run->from, fragment.fragment().position() - base);
            const int stop
                = std::min(run->to, fragment.fragment().position() + fragment.fragment().length() - base);
            if (start < stop)
                pieces.push_back({ start, stop });
        }
        for (auto piece = pieces.crbegin(); piece != pieces.crend(); ++piece) {
            QString broken;
            broken.reserve(2 * (piece->to - piece->from));
            for (int at = piece->from; at < piece->to; ++at) {
                if (places[size_t(at)])
                    broken += kZeroWidthSpace;
                broken += text.at(at);
            }
            replace(document, base + piece->from, base + piece->to, broken,
                formatAt(document, base + piece->from));
        }
    }
}

QFont carriedFont(const QTextDocument* document, const QTextFormat& format)
{
    return qvariant_cast<QFont>(format.property(kCarriedFont)).resolve(document->defaultFont());
}

} // namespace

void keepClosingMarksWithWhatPrecedes(QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        keepInBlock(document, block);
}

void letLongRunsBreakAnywhere(QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        breakLongRunsInBlock(document, block);
}

QSizeF withCarriedText(const QSizeF& picture, const QTextDocument* document, const QTextFormat& format)
{
    const QString carried = format.stringProperty(kCarriedText);
    if (carried.isEmpty())
        return picture;
    const QFontMetricsF metrics(carriedFont(document, format));
    return QSizeF(
        picture.width() + metrics.horizontalAdvance(carried), std::max(picture.height(), metrics.ascent()));
}

void drawCarriedText(QPainter* painter, const QRectF& rect, qreal pictureWidth, const QTextDocument* document,
    const QTextFormat& format)
{
    const QString carried = format.stringProperty(kCarriedText);
    if (carried.isEmpty())
        return;
    painter->save();
    painter->setFont(carriedFont(document, format));
    if (format.hasProperty(kCarriedForeground))
        painter->setPen(QPen(format.brushProperty(kCarriedForeground), 0));
    painter->drawText(QPointF(rect.left() + pictureWidth, rect.bottom()), carried);
    painter->restore();
}
