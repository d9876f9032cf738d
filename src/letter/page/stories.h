#pragma once

// Copies of a letter's stories for the composer. Private to the page layer.

#include "composer.h"

#include <QTextFrame>

#include <memory>
#include <vector>

namespace page {

// A document holding a copy of the story frame's text, with the letter's fonts and pictures.
std::unique_ptr<QTextDocument> storyDocument(const QTextDocument& letter, const QTextFrame& story);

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

} // namespace page
