#pragma once

// Copies of a letter's stories for the composer. Private to the page layer.

#include "composer.h"

#include <QTextFrame>

#include <memory>
#include <vector>

namespace page {

// A document holding a copy of the story frame's text, with the letter's fonts and pictures.
std::unique_ptr<QTextDocument> storyDocument(const QTextDocument& letter, const QTextFrame& story);

// A copy of the letter's body up to its first paragraph outside any frame or table that starts at
// or after `reach`, followed by all its stories, with the letter's fonts, options and pictures; null
// where the body ends before `reach` (a copy of the whole letter is no larger then). `end` is where
// the copied body ends, in the copy's and the letter's count alike.
std::unique_ptr<QTextDocument> openingOnly(const QTextDocument& letter, int reach, int& end);

struct FieldRun {
    int start = 0;
    int length = 0;
    rtf::FieldKind kind = rtf::FieldKind::Page;
};

// The stretches of text that are page fields' results.
std::vector<FieldRun> fieldRuns(const QTextDocument& document);

struct FieldValues {
    int page = 1;
    int pages = 1;
    int sectionPages = 1;
};

// Puts each field's value in place of its result. Whether there was a field.
bool fillFields(QTextDocument& document, const FieldValues& values);

// A copy of the document in which each page field stored without a result (rtf::prop::EmptyFields)
// has a result to print its number in; null when the document has none.
std::unique_ptr<QTextDocument> withFieldResults(const QTextDocument& document);

// Puts values[i] in place of the result of runs[i], runs in the document's order.
void fillFields(QTextDocument& document, const std::vector<FieldRun>& runs,
                const std::vector<int>& values);

} // namespace page
