#pragma once

#include <QSizeF>
#include <QTextFormat>

class QPainter;
class QRectF;
class QTextDocument;
class QTextFormat;

// Where the lines of a chat text break: where the Unicode line-breaking rules allow, which is also where Qt's
// layout breaks but in two places. Qt breaks after any blank and after any inline object (an emoticon's
// image, an emoji's picture), where the rules keep a closing mark ("，", "。", "！", ")") with what precedes
// it; and a run of hundreds of characters without a break, which Qt breaks anywhere, costs it a search for
// the run's end on each line, many times the layout of the lines themselves. These edit a document that
// holds its text, before it is laid out, in what is laid out (blanks collapsed, entities decoded): what
// shows is unchanged. Plain text only; the work is linear in the text. GUI thread only.

// Keeps each place where no line may start off a line's start: the blanks before it become no-break spaces,
// and an inline object takes up the characters after it to the next place a line may start (a few at most),
// which its handler then draws after its picture (see `withCarriedText`).
void keepClosingMarksWithWhatPrecedes(QTextDocument& document);

// Gives each run of more than 256 characters without a line-break opportunity a place to break between any
// two of its characters (a zero-width space), so that the run breaks anywhere and the words around it keep
// to their breaks.
void letLongRunsBreakAnywhere(QTextDocument& document);

// The property of an inline object's format that holds the characters it carries.
constexpr int kCarriedTextProperty = QTextFormat::UserProperty + 2;

// For an inline object's handler: its size with the characters it carries after its `picture`, and their
// drawing after the picture, on the baseline at the bottom of `rect`.
QSizeF withCarriedText(const QSizeF& picture, const QTextDocument* document, const QTextFormat& format);
void drawCarriedText(QPainter* painter, const QRectF& rect, qreal pictureWidth, const QTextDocument* document,
    const QTextFormat& format);
