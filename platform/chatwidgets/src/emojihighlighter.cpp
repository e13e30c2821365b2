/*
 * Finds emoji in UTF-16 text and sets their font. `codeAt` decodes one code point, `isPictograph`
 * looks it up in a sorted range table, and `emojiSequences` scans a text into sequences, which
 * `emojiRuns` joins where they touch. `mayHoldEmoji` is a cheap first test that lets most blocks
 * skip the scan. `colourFontDrawsWhole` checks a sequence against the colour font's character map,
 * and `highlightBlock` uses the result to pick, per sequence, between a format that allows font
 * fallback and one that does not.
 */
#include "emojihighlighter.h"

#include <QRawFont>
#include <QTextCharFormat>

#include <algorithm>
#include <iterator>

namespace {

constexpr char32_t kTextPresentation = 0xFE0E;
constexpr char32_t kEmojiPresentation = 0xFE0F;
constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kKeycap = 0x20E3;
constexpr char32_t kFirstRegionalIndicator = 0x1F1E6;
constexpr char32_t kLastRegionalIndicator = 0x1F1FF;

// Both bounds are inclusive; the table must be sorted by `first` and have no overlapping ranges
// for `isPictograph`'s binary search to hold.
struct Range {
    char32_t first;
    char32_t last;
};

// Pictographs, whether their default is the emoji or the text presentation (a chat shows both as emoji).
constexpr Range kPictographs[] = {
    { 0x203C, 0x203C },
    { 0x2049, 0x2049 },
    { 0x2122, 0x2122 },
    { 0x2139, 0x2139 },
    { 0x2194, 0x2199 },
    { 0x21A9, 0x21AA },
    { 0x231A, 0x231B },
    { 0x2328, 0x2328 },
    { 0x23CF, 0x23CF },
    { 0x23E9, 0x23F3 },
    { 0x23F8, 0x23FA },
    { 0x24C2, 0x24C2 },
    { 0x25AA, 0x25AB },
    { 0x25B6, 0x25B6 },
    { 0x25C0, 0x25C0 },
    { 0x25FB, 0x25FE },
    { 0x2600, 0x27BF },
    { 0x2934, 0x2935 },
    { 0x2B05, 0x2B07 },
    { 0x2B1B, 0x2B1C },
    { 0x2B50, 0x2B50 },
    { 0x2B55, 0x2B55 },
    { 0x3030, 0x3030 },
    { 0x303D, 0x303D },
    { 0x3297, 0x3297 },
    { 0x3299, 0x3299 },
    { 0x1F000, 0x1FAFF },
};

// What continues the emoji before it: presentation selector, keycap, tags, and skin tones (which are
// pictographs of their own as well).
bool continuesEmoji(char32_t code)
{
    return code == kEmojiPresentation || code == kKeycap || (code >= 0xE0020 && code <= 0xE007F)
        || (code >= 0x1F3FB && code <= 0x1F3FF);
}

bool isPictograph(char32_t code)
{
    // Finds the first range that starts above `code`, so the only range that can hold it is the
    // one just before. For 0x2195, that is the range starting at 0x21A9, whose predecessor
    // 0x2194–0x2199 holds it. A code below the first range leaves `after` at the beginning and
    // gives false.
    const auto after = std::upper_bound(std::begin(kPictographs), std::end(kPictographs), code,
        [](char32_t value, const Range& range) { return value < range.first; });
    return after != std::begin(kPictographs) && code <= std::prev(after)->last;
}

// The code point at `at` and its length in UTF-16 units; a lone surrogate stands for itself.
char32_t codeAt(QStringView text, int at, int& units)
{
    const QChar c = text.at(at);
    // A high surrogate is paired only with a following low surrogate; a high surrogate at the end
    // of the text counts as one unit on its own.
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    }
    units = 1;
    return c.unicode();
}

} // namespace

bool mayHoldEmoji(const QString& text)
{
    // Pictographs beyond the basic plane stand as surrogate pairs; the others are few enough to look up.
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        // Any unit below the table's first entry is neither a pictograph, a selector nor a
        // surrogate, so ASCII text never reaches the lookup. Any character beyond the basic plane
        // passes through its high surrogate.
        return c.unicode() >= 0x203C
            && (c.isHighSurrogate() || c.unicode() == kEmojiPresentation || isPictograph(c.unicode()));
    });
}

QVector<EmojiRun> emojiSequences(const QString& text)
{
    QVector<EmojiRun> sequences;
    int at = 0;
    while (at < text.size()) {
        int units = 0;
        const char32_t code = codeAt(text, at, units);
        int nextUnits = 0;
        // At the end of the text `next` is 0, which matches neither selector.
        const char32_t next = at + units < text.size() ? codeAt(text, at + units, nextUnits) : 0;
        // "a" followed by U+FE0F is one sequence of 2 units; a space followed by U+FE0F is not;
        // and a pictograph followed by U+FE0E is skipped.
        const bool emoji = next != kTextPresentation
            && (isPictograph(code) || (next == kEmojiPresentation && !QChar::isSpace(code)));
        if (!emoji) {
            at += units;
            continue;
        }
        const int start = at;
        at += units;
        // A flag is a pair of regional indicators.
        if (code >= kFirstRegionalIndicator && code <= kLastRegionalIndicator
            && next >= kFirstRegionalIndicator && next <= kLastRegionalIndicator)
            at += nextUnits;
        // What joins it: selectors, keycaps, tags, skin tones, and a joiner with the pictograph after it.
        while (at < text.size()) {
            const char32_t more = codeAt(text, at, units);
            if (continuesEmoji(more)) {
                at += units;
            } else if (more == kJoiner && at + units < text.size()) {
                int joinedUnits = 0;
                codeAt(text, at + units, joinedUnits);
                at += units + joinedUnits;
            } else {
                break;
            }
        }
        // Sequences come out in order, never empty, and never overlapping.
        sequences.append({ start, at - start });
    }
    return sequences;
}

QVector<EmojiRun> emojiRuns(const QString& text)
{
    QVector<EmojiRun> runs;
    for (const EmojiRun& sequence : emojiSequences(text)) {
        // Emoji at 0 and 2 with 2 units each become one run {0, 4}; a space between them keeps two
        // runs.
        if (!runs.isEmpty() && runs.last().start + runs.last().length == sequence.start)
            runs.last().length += sequence.length;
        else
            runs.append(sequence);
    }
    return runs;
}

bool colourFontDrawsWhole(QStringView sequence)
{
    // Built once, on the first call, from the default font of that moment.
    static const QRawFont font = QRawFont::fromFont(EmojiHighlighter::wholeSequenceFont(QFont()));
    // When the colour family is not installed the raw font resolves to some other family, and no
    // sequence counts as drawn whole.
    if (!font.isValid() || font.familyName() != EmojiHighlighter::emojiFamily())
        return false;
    for (int at = 0; at < sequence.size();) {
        int units = 0;
        const char32_t code = codeAt(sequence, at, units);
        // For keycap "1" U+FE0F U+20E3, only "1" and the keycap are looked up.
        if (code != kEmojiPresentation && code != kTextPresentation && !font.supportsCharacter(code))
            return false;
        at += units;
    }
    return true;
}

EmojiHighlighter::EmojiHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
}

const QString& EmojiHighlighter::emojiFamily()
{
    static const QString family = QStringLiteral("Noto Color Emoji");
    return family;
}

QFont EmojiHighlighter::wholeSequenceFont(QFont font)
{
    font.setFamily(emojiFamily());
    font.setFamilies({ emojiFamily() });
    // Without merging, a character the font lacks is not taken from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

void EmojiHighlighter::highlightBlock(const QString& text)
{
    // Returning before any setFormat leaves the block with no highlighting formats.
    if (!mayHoldEmoji(text))
        return;
    QTextCharFormat emoji;
    emoji.setFontFamily(emojiFamily());
    emoji.setFontFamilies({ emojiFamily() });
    QTextCharFormat whole = emoji;
    // The two formats differ only in this strategy: `emoji` still lets the font matcher fill gaps
    // from other fonts.
    whole.setFontStyleStrategy(QFont::NoFontMerging);
    for (const EmojiRun& sequence : emojiSequences(text)) {
        // Decided per sequence, not per run, so touching sequences can take different formats.
        const bool alone = colourFontDrawsWhole(QStringView(text).mid(sequence.start, sequence.length));
        setFormat(sequence.start, sequence.length, alone ? whole : emoji);
    }
}
