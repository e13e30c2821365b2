#pragma once

#include "resourcedocument.h"

#include <chatwidgets/chatmanager.h>

#include <QListWidgetItem>

#include <memory>

class QPainter;

// One row of the chat list: a message (its label and time above a bubble, on the left or the right) or a
// centred tip, whose content is rich text painted on a rounded background. Owns its content; the list that
// holds it lays it out for its width and paints it. Its text becomes a document only when first laid out or
// read: a row that never comes into view costs its markup alone. GUI thread only.
class ChatItem : public QListWidgetItem {
public:
    // `font`: the list's font, a message's text font.
    ChatItem(const ChatManagerStruct& style, std::unique_ptr<zov::MsgCtx> content,
        const QColor& centerBackground, const QFont& font);
    ~ChatItem() override;

    const ChatManagerStruct& style() const { return m_style; }
    QString html() const { return m_content ? m_content->html() : QString(); }
    // The row's text, made into a document on first use (not laid out until the row is fitted): its emoji
    // drawn as pictures and its lines kept to the chat's breaking rules (see linebreaks.h).
    const QTextDocument* document() const;

    // What the row shows, as plain text: its emoji pictures as their sequences, what its pictures carry after
    // them, its places to break left out. For tests: the text as read is `data(Qt::DisplayRole)`.
    QString shownText() const;

    // Lays the row out for a list `width` wide; true when its text was laid out anew (a text that fits the
    // old width and the new one unbroken keeps its layout). `height()` then holds for that width.
    bool fit(int width);
    // Gives the row a height for a list `width` wide guessed from its text's length, without laying it out:
    // the height of a row out of view (not yet seen, or seen at another width), until it is fitted.
    void estimate(int width);
    // Whether the row was laid out for a list `width` wide (not only estimated for it).
    bool isFitted(int width) const { return m_fitted && m_width == width; }
    int height() const { return m_height; }
    // Paints the row into `row`, its place on the list's viewport, as far as it lies in `exposed`.
    void paint(QPainter& painter, const QRect& row, const QRect& exposed) const;

    // The row's size and, for screen readers and anything else that reads the list, its text as plain text.
    QVariant data(int role) const override;

private:
    bool isTip() const { return m_style.type == 1; }
    bool isRight() const { return m_style.type == 2; }
    // The text's width in a row `width` wide.
    int textLimit(int width) const;
    void paintHeader(QPainter& painter, const QRect& line) const;

    ChatManagerStruct m_style;
    std::unique_ptr<zov::MsgCtx> m_content;
    QFont m_font; // the text's
    mutable std::unique_ptr<ResourceOnlyDocument> m_document;
    mutable QString m_plainText; // the text as it came, before it was prepared for its lines
    QColor m_background;
    QColor m_text;
    qreal m_unbroken = -1; // the text's width when it was laid out without breaking a line; -1 otherwise
    int m_headerHeight = 0; // a message's label line
    int m_charWidth = 0; // the text font's average, for estimates
    int m_lineSpacing = 0; // the text font's, for estimates
    int m_textWidthLimit = -1; // what the text was last laid out for; -1 before the first fit
    int m_width = 0;
    int m_height = 0;
    bool m_fitted = false; // laid out for m_width; otherwise m_height is an estimate
    QSize m_bubble;
};
