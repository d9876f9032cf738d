#pragma once

// Copies of a letter's stories for the composer. Private to the page layer.

#include "composer.h"

#include <QTextFrame>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace page {

// A document holding a copy of the story frame's text, with the letter's fonts and pictures.
std::unique_ptr<QTextDocument> storyDocument(const QTextDocument& letter, const QTextFrame& story);

// A copy of the letter's body up to its first paragraph outside any frame or table that starts at
// or after `reach`, followed by all its stories, with the letter's fonts, options and pictures; null
// where the body ends before `reach` (a copy of the whole letter is no larger then). `end` is where
// the copied body ends, in the copy's and the letter's count alike.
std::unique_ptr<QTextDocument> openingOnly(const QTextDocument& letter, int reach, int& end);

bool isStory(const QTextFrame* frame);

// A copy of the whole letter to compose on, its first paragraph's format whole.
std::unique_ptr<QTextDocument> letterCopy(const QTextDocument& letter);

// The letter's headers and footers, by section, kind and variant.
class StoryIndex {
public:
    StoryIndex() = default;
    StoryIndex(const QTextDocument& document, int sections);
    // The story the page shows: a section without stories of its own of the kind takes the
    // section's before it.
    const QTextFrame* find(int section, rtf::StoryKind kind, rtf::StoryVariant variant) const;

private:
    std::map<std::tuple<int, int, int>, const QTextFrame*> stories_;
};

// Which of its section's stories a page shows.
rtf::StoryVariant variantFor(const rtf::Section& section, bool firstOfSection, int number,
                             bool facingPages);

} // namespace page
