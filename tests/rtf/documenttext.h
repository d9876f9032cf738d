#pragma once

// What the reader's tests look at in a document.

#include "model.h"
#include "rtfreader.h"

#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

// Where the body ends: headers and footers are frames after it (model.h).
inline int bodyEnd(const QTextDocument* doc)
{
    for (const QTextFrame* f : doc->rootFrame()->childFrames())
        if (f->frameFormat().hasProperty(rtf::prop::StoryKind))
            return f->firstPosition() - 1;
    return doc->characterCount();
}

// The body's paragraphs joined by '\n'; line separators, tabs and no-break spaces stay as they
// are. Frames and text boxes standing in the body are part of it; headers and footers are not.
inline QString textOf(const QTextDocument* doc)
{
    const int end = bodyEnd(doc);
    QStringList blocks;
    for (QTextBlock b = doc->begin(); b.isValid() && b.position() <= end; b = b.next())
        blocks << b.text();
    return blocks.join(u'\n');
}

// The header or footer frame of that section and variant; null when the letter has none.
inline const QTextFrame* storyFrame(const QTextDocument* doc, rtf::StoryKind kind,
                                    rtf::StoryVariant variant = rtf::StoryVariant::Default,
                                    int section = 0)
{
    for (const QTextFrame* f : doc->rootFrame()->childFrames()) {
        const QTextFrameFormat format = f->frameFormat();
        if (format.hasProperty(rtf::prop::StoryKind) &&
            format.intProperty(rtf::prop::StoryKind) == int(kind) &&
            format.intProperty(rtf::prop::StoryVariant) == int(variant) &&
            format.intProperty(rtf::prop::StorySection) == section)
            return f;
    }
    return nullptr;
}

// A frame's paragraphs joined by '\n'; a null string for no frame.
inline QString textOf(const QTextFrame* frame)
{
    if (!frame)
        return {};
    QStringList blocks;
    const QTextDocument* doc = frame->document();
    for (QTextBlock b = doc->findBlock(frame->firstPosition());
         b.isValid() && b.position() < frame->lastPosition() + 1; b = b.next())
        blocks << b.text();
    return blocks.join(u'\n');
}

inline QString storyText(const QTextDocument* doc, rtf::StoryKind kind,
                         rtf::StoryVariant variant = rtf::StoryVariant::Default, int section = 0)
{
    return textOf(storyFrame(doc, kind, variant, section));
}

// The first section's header or footer for most pages: all pages', else right, left, first page's.
inline QString mainStoryText(const QTextDocument* doc, rtf::StoryKind kind)
{
    using V = rtf::StoryVariant;
    for (V v : {V::Default, V::Right, V::Left, V::First})
        if (const QTextFrame* f = storyFrame(doc, kind, v))
            return textOf(f);
    return {};
}

// The format of the first stretch of text holding an 'X'.
inline QTextCharFormat formatOfX(const QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(u'X'))
                return it.fragment().charFormat();
    return {};
}

// The format of the first paragraph holding an 'X'.
inline QTextBlockFormat blockOfX(const QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text().contains(u'X'))
            return b.blockFormat();
    return {};
}

// The first table standing directly in the body; null when there is none.
inline QTextTable* firstTable(const rtf::Letter& letter)
{
    for (QTextFrame* child : letter.body->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(child))
            return t;
    return nullptr;
}

// A table's column widths as the reader fixed them, in pixels.
inline QList<qreal> columnWidths(const QTextTable* table)
{
    QList<qreal> widths;
    for (const QTextLength& l : table->format().columnWidthConstraints())
        widths << l.rawValue();
    return widths;
}

// The check of a cellFormat_data() table (columns rtf, row, column, property, expected): that
// property of the first table's cell at row and column, where an invalid value means unset.
inline void compareCellFormat()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, property);
    QFETCH(QVariant, expected);
    const rtf::Letter letter = rtf::read(rtf);
    QTextTable* t = firstTable(letter);
    QVERIFY(t);
    QCOMPARE(t->cellAt(row, column).format().property(property), expected);
}
