// Copies of parts of a letter: a story kept in a document of its own added as a frame, the body cut
// down to a selection or to its opening, a story lifted out into a document of its own with its page
// fields filled in.
#include "stories.h"

#include "pictureobjects.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace page {
namespace {

// The names of the pictures between from and to, which a copy needs as resources of its own.
QStringList pictureNames(const QTextDocument& document, int from, int to)
{
    QStringList names;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                names << format.toImageFormat().name();
        }
    }
    names.removeDuplicates();
    return names;
}

void copyPictures(const QTextDocument& from, QTextDocument& to, const QStringList& names)
{
    for (const QString& name : names) {
        const QVariant picture = from.resource(QTextDocument::ImageResource, QUrl(name));
        if (picture.isValid())
            to.addResource(QTextDocument::ImageResource, QUrl(name), picture);
    }
}

// The fragment of the frame's text, frames and tables inside it included.
QTextDocumentFragment frameContent(const QTextFrame& frame)
{
    QTextCursor cursor = const_cast<QTextFrame&>(frame).firstCursorPosition();
    cursor.setPosition(frame.lastPosition(), QTextCursor::KeepAnchor);
    return cursor.selection();
}

// Qt's copies (a clone, a fragment put into an empty document) give their first paragraph the
// formats of their own first block back without ours: the properties of its format, such as the
// mark of an empty paragraph of the letter's own before a frame (which would then take no room),
// and the characters of its mark, which make an empty first paragraph as high as it is.
void keepFirstParagraph(const QTextDocument& letter, QTextDocument& copy)
{
    QTextCursor first(&copy);
    first.setBlockFormat(letter.begin().blockFormat());
    first.setBlockCharFormat(letter.begin().charFormat());
}

} // namespace

bool isStory(const QTextFrame* frame)
{
    return frame->frameFormat().hasProperty(rtf::prop::StoryKind);
}

void appendStory(QTextDocument& document, const QTextDocument& story, rtf::StoryKind kind,
                 rtf::StoryVariant variant, int section)
{
    QTextFrameFormat format;
    format.setProperty(rtf::prop::StoryKind, int(kind));
    format.setProperty(rtf::prop::StoryVariant, int(variant));
    format.setProperty(rtf::prop::StorySection, section);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    QTextFrame* frame = cursor.insertFrame(format);
    // The story's text takes its default font along, which a copy of its fragments would lose:
    // each run gets the default font under its own.
    std::unique_ptr<QTextDocument> own(story.clone());
    QTextCharFormat base;
    base.setFont(story.defaultFont());
    struct Run {
        int start, length;
        QTextCharFormat format;
    };
    std::vector<Run> runs;
    std::vector<std::pair<int, QTextCharFormat>> marks;
    for (QTextBlock block = own->begin(); block.isValid(); block = block.next()) {
        QTextCharFormat mark = base;
        mark.merge(block.charFormat());
        marks.emplace_back(block.position(), mark);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextCharFormat merged = base;
            merged.merge(it.fragment().charFormat());
            runs.push_back({it.fragment().position(), it.fragment().length(), merged});
        }
    }
    for (const Run& run : runs) {
        QTextCursor cursor(own.get());
        cursor.setPosition(run.start);
        cursor.setPosition(run.start + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
    for (const auto& [at, mark] : marks) {
        QTextCursor cursor(own.get());
        cursor.setPosition(at);
        cursor.setBlockCharFormat(mark);
    }
    frame->firstCursorPosition().insertFragment(QTextDocumentFragment(own.get()));
    copyPictures(story, document, pictureNames(story, 0, story.characterCount()));
}

std::unique_ptr<QTextDocument> letterCopy(const QTextDocument& letter)
{
    std::unique_ptr<QTextDocument> copy(letter.clone());
    keepFirstParagraph(letter, *copy);
    return copy;
}

std::unique_ptr<QTextDocument> selectionOnly(const QTextDocument& document, int start, int length)
{
    std::unique_ptr<QTextDocument> copy(document.clone());
    // Where the body ends: before the first story, which stands after it.
    int bodyEnd = copy->characterCount() - 1;
    std::vector<QTextFrame*> stories;
    for (QTextFrame* frame : copy->rootFrame()->childFrames()) {
        if (isStory(frame)) {
            bodyEnd = std::min(bodyEnd, frame->firstPosition() - 1);
            stories.push_back(frame);
        }
    }
    std::vector<std::pair<QTextFrameFormat, QTextDocumentFragment>> kept;
    for (QTextFrame* frame : stories)
        kept.emplace_back(frame->frameFormat(), frameContent(*frame));

    QTextCursor selected(copy.get());
    selected.setPosition(std::clamp(start, 0, bodyEnd));
    // The first paragraph keeps the format of the paragraph the selection starts in, as the user
    // sees it on screen; its page numbers without a result stand where they stood in the text,
    // and those before the selection are not in it.
    QTextBlockFormat firstBlock = selected.blockFormat();
    if (firstBlock.hasProperty(rtf::prop::EmptyFields)) {
        const int cut = selected.positionInBlock();
        const QList<int> fields = firstBlock.property(rtf::prop::EmptyFields).value<QList<int>>();
        QList<int> kept;
        for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
            if (fields[i] >= cut)
                kept << fields[i] - cut << fields[i + 1];
        firstBlock.setProperty(rtf::prop::EmptyFields, QVariant::fromValue(kept));
    }
    selected.setPosition(std::clamp(start + length, 0, bodyEnd), QTextCursor::KeepAnchor);
    const QTextDocumentFragment fragment = selected.selection();

    QTextCursor all(copy.get());
    all.select(QTextCursor::Document);
    all.insertFragment(fragment);
    QTextCursor(copy.get()).setBlockFormat(firstBlock);
    for (const auto& [format, content] : kept) {
        QTextCursor end(copy.get());
        end.movePosition(QTextCursor::End);
        QTextFrame* frame = end.insertFrame(format);
        frame->firstCursorPosition().insertFragment(content);
    }
    return copy;
}

namespace {

// The pictures and the drawings' bytes the copy shows, from `from` on.
void copyShownPictures(const QTextDocument& letter, QTextDocument& copy, QTextBlock from)
{
    for (QTextBlock block = from; block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QString name;
            if (format.isImageFormat())
                name = format.toImageFormat().name();
            else if (format.objectType() == rtf::drawing::ObjectType)
                name = format.stringProperty(rtf::drawing::Resource);
            if (name.isEmpty())
                continue;
            const QVariant stored = letter.resource(QTextDocument::ImageResource, QUrl(name));
            if (stored.isValid())
                copy.addResource(format.isImageFormat() ? QTextDocument::ImageResource
                                                        : QTextDocument::UserResource,
                                 QUrl(name), stored);
        }
}

} // namespace

std::unique_ptr<QTextDocument> openingOnly(const QTextDocument& letter, int reach, int& end)
{
    int cut = -1;
    std::vector<const QTextFrame*> stories;
    for (auto it = letter.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame* frame = it.currentFrame()) {
            if (isStory(frame))
                stories.push_back(frame);
        } else if (cut < 0 && stories.empty() && it.currentBlock().position() >= reach) {
            cut = it.currentBlock().position();
        }
    }
    if (cut <= 0)
        return nullptr;
    end = cut;
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(letter.defaultFont());
    doc->setDefaultTextOption(letter.defaultTextOption());
    doc->setIndentWidth(letter.indentWidth());
    doc->setDocumentMargin(letter.documentMargin());
    doc->rootFrame()->setFrameFormat(letter.rootFrame()->frameFormat());
    QTextCursor opening(const_cast<QTextDocument*>(&letter));
    // Up to and with the separator before the cut, so that a table or frame just before it is
    // copied whole.
    opening.setPosition(cut, QTextCursor::KeepAnchor);
    QTextCursor(doc.get()).insertFragment(opening.selection());
    keepFirstParagraph(letter, *doc);
    for (const QTextFrame* story : stories) {
        QTextCursor end(doc.get());
        end.movePosition(QTextCursor::End);
        QTextFrame* frame = end.insertFrame(story->frameFormat());
        frame->firstCursorPosition().insertFragment(frameContent(*story));
        // The fragment's first paragraph goes into the frame's own first block.
        frame->firstCursorPosition().setBlockFormat(
            letter.findBlock(story->firstPosition()).blockFormat());
    }
    copyShownPictures(letter, *doc, doc->begin());
    return doc;
}

LetterCopy::LetterCopy(const QTextDocument& letter)
    : letter_(letter), copy_(std::make_shared<QTextDocument>())
{
    // What QTextDocument::clone gives its copy besides the text, but for the page size: without
    // one, Qt's own layout of the copy lays out none of the pieces as they come.
    copy_->setUndoRedoEnabled(false);
    copy_->setPageSize(QSizeF(0, 0));
    copy_->setDefaultFont(letter.defaultFont());
    copy_->setDefaultTextOption(letter.defaultTextOption());
    copy_->setIndentWidth(letter.indentWidth());
    copy_->rootFrame()->setFrameFormat(letter.rootFrame()->frameFormat());
    for (const auto info : {QTextDocument::DocumentTitle, QTextDocument::DocumentUrl})
        copy_->setMetaInformation(info, letter.metaInformation(info));
    // Pieces begin at paragraphs outside any frame, so that tables and frames go whole.
    cuts_.push_back(0);
    for (auto it = letter.rootFrame()->begin(); !it.atEnd(); ++it)
        if (!it.currentFrame() && it.currentBlock().position() > 0)
            cuts_.push_back(it.currentBlock().position());
    cuts_.push_back(letter.characterCount() - 1);
}

bool LetterCopy::copyMore(int characters)
{
    if (!copy_ || next_ + 1 >= cuts_.size())
        return true;
    // Up to the first paragraph at least `characters` on, or the letter's end.
    size_t last = next_ + 1;
    while (last + 1 < cuts_.size() && cuts_[last] - cuts_[next_] < characters)
        ++last;
    QTextCursor piece(const_cast<QTextDocument*>(&letter_));
    piece.setPosition(cuts_[next_]);
    piece.setPosition(cuts_[last], QTextCursor::KeepAnchor);
    QTextCursor end(copy_.get());
    end.movePosition(QTextCursor::End);
    const int from = end.position();
    // A piece's first paragraph goes into the copy's last block, which the piece before made
    // with that paragraph's formats.
    end.insertFragment(piece.selection());
    if (from == 0)
        keepFirstParagraph(letter_, *copy_);
    copyShownPictures(letter_, *copy_, copy_->findBlock(from));
    next_ = last;
    return next_ + 1 >= cuts_.size();
}


std::unique_ptr<QTextDocument> storyDocument(const QTextDocument& letter, const QTextFrame& story)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(letter.defaultFont());
    doc->setDefaultTextOption(letter.defaultTextOption());
    doc->setDocumentMargin(0);
    QTextCursor(doc.get()).insertFragment(frameContent(story));
    // The fragment's first paragraph goes into the new document's own first block, which keeps
    // its plain format: the story's first paragraph gets its own back (borders, spacing, ...).
    if (const QTextBlock first = letter.findBlock(story.firstPosition()); first.isValid())
        QTextCursor(doc.get()).setBlockFormat(first.blockFormat());
    copyPictures(letter, *doc, pictureNames(letter, story.firstPosition(), story.lastPosition()));
    return doc;
}

StoryIndex::StoryIndex(const QTextDocument& document, int sections)
{
    const auto number = [](const QTextFormat& format, int id) {
        return format.hasProperty(id) ? format.intProperty(id) : 0;
    };
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (!isStory(frame))
            continue;
        const QTextFrameFormat f = frame->frameFormat();
        const int section = std::clamp(number(f, rtf::prop::StorySection), 0, sections - 1);
        stories_.emplace(std::make_tuple(section, number(f, rtf::prop::StoryKind),
                                         number(f, rtf::prop::StoryVariant)),
                         frame);
    }
}

const QTextFrame* StoryIndex::find(int section, rtf::StoryKind kind,
                                   rtf::StoryVariant variant) const
{
    // A section without stories of its own of this kind takes the section's before it.
    for (int s = section; s >= 0; --s) {
        bool any = false;
        for (int v = 0; v <= 3; ++v)
            any = any || stories_.count({s, int(kind), v});
        if (!any)
            continue;
        auto it = stories_.find({s, int(kind), int(variant)});
        if (it != stories_.end())
            return it->second;
        if (variant == rtf::StoryVariant::First)
            return nullptr; // a title page without its own header has none
        it = stories_.find({s, int(kind), int(rtf::StoryVariant::Default)});
        if (it != stories_.end())
            return it->second;
        if (variant == rtf::StoryVariant::Default || variant == rtf::StoryVariant::Left) {
            it = stories_.find({s, int(kind), int(rtf::StoryVariant::Right)});
            return it != stories_.end() ? it->second : nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

rtf::StoryVariant variantFor(const rtf::Section& section, bool firstOfSection, int number,
                             bool facingPages)
{
    if (firstOfSection && section.titlePage)
        return rtf::StoryVariant::First;
    if (facingPages)
        return number % 2 == 0 ? rtf::StoryVariant::Left : rtf::StoryVariant::Right;
    return rtf::StoryVariant::Default;
}

} // namespace page
