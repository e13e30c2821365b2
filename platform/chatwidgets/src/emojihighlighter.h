#pragma once

#include <QSyntaxHighlighter>
#include <QVector>

// Where a text holds emoji: the runs (start and length in UTF-16 units) of pictographs, with what joins them
// (presentation selectors, skin tones, zero-width joiners, keycaps, tags). A symbol that also has a text form
// (☺, ✌, ❤) counts as an emoji unless U+FE0E asks for text; any other character counts only when U+FE0F
// follows it (©️, 1️⃣).
struct EmojiRun {
    int start = 0;
    int length = 0;
    bool operator==(const EmojiRun& other) const { return start == other.start && length == other.length; }
};
QVector<EmojiRun> emojiRuns(const QString& text);
// Each emoji sequence of `text` on its own, in order: what the colour emoji font draws as one picture (a
// pictograph with its selectors, skin tone, keycap or tags, a joined sequence, a pair of regional indicators
// for a flag). `emojiRuns` joins those that touch.
QVector<EmojiRun> emojiSequences(const QString& text);
// Whether the colour emoji font holds every character of `sequence` (the presentation selectors aside, which
// it takes as they come): such a sequence is drawn by that font alone, whole.
bool colourFontDrawsWhole(QStringView sequence);
// Whether `text` may hold an emoji at all (a pictograph, a character beyond the basic plane or U+FE0F): a
// quick test before `emojiRuns`, false for the usual Chinese or Latin text.
bool mayHoldEmoji(const QString& text);

// Draws the emoji of a document from the colour emoji font: the text fonts have monochrome glyphs of their
// own for many of them, which the font matcher would take first. A sequence the colour font holds whole is
// drawn by it alone: otherwise a selector or a keycap it lacks in its character map would come from another
// font and cut the sequence in pieces (a grey "1" beside a blue box). Formats only what is laid out; the
// document's text and formats stay as they are. Owned by its document (its parent); GUI thread only.
class EmojiHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit EmojiHighlighter(QTextDocument* document);
    static const QString& emojiFamily();
    // `font` as the colour emoji font draws a sequence it holds whole: that font alone.
    static QFont wholeSequenceFont(QFont font);

protected:
    void highlightBlock(const QString& text) override;
};
