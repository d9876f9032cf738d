#pragma once

// Page fields: the page numbers a letter prints (PAGE, NUMPAGES, SECTIONPAGES), put in once the
// pages are known. Private to the page layer.

#include "composer.h"

#include <memory>
#include <vector>

namespace page {

struct FieldRun {
    int start = 0;
    int length = 0;
    rtf::FieldKind kind = rtf::FieldKind::Page;
};

// The stretches of text that are page fields' results.
std::vector<FieldRun> fieldRuns(const QTextDocument& document);

// Whether the document may have page fields' results: false where none of its formats marks one,
// found without going through its text.
bool mayHaveFieldRuns(const QTextDocument& document);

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

// Whether a page field of the document waits for a result to print its number in.
bool hasEmptyFields(const QTextDocument& document);

// Puts values[i] in place of the result of runs[i], runs in the document's order.
void fillFields(QTextDocument& document, const std::vector<FieldRun>& runs,
                const std::vector<int>& values);

// Gives each run's result the room values[i] takes on the device, by spacing its characters, and
// keeps the characters: a view composed from it breaks its lines where the printout does, at the
// letter's own positions.
void makeRoomForValues(QTextDocument& document, const std::vector<FieldRun>& runs,
                       const std::vector<int>& values, const QPaintDevice& device);

// The body's page fields with the values the composition gives them (a header's or footer's are
// worked out with its page); whether any of them shows another value than it has.
bool bodyFieldValues(const QTextDocument& document, const std::vector<Page>& pages,
                     const Composition::Private& composed, std::vector<FieldRun>& runs,
                     std::vector<int>& values);

} // namespace page
