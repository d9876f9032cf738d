#pragma once

#include "model.h"

#include <QByteArrayView>
#include <QString>
#include <QTextDocument>
#include <QTextFormat>

#include <functional>
#include <memory>
#include <vector>

// Reads an RTF file into a text document. Knows nothing of widgets: the letter control hands it
// the file's bytes and shows the document it gets back.
namespace rtf {

enum class Outcome {
    Ok,      // read to its closing brace
    Damaged, // began as RTF but was cut short or badly nested: read as far as it goes
    NotRtf,  // does not begin with "{\rtf": nothing read, the document is empty
};

struct Letter {
    std::unique_ptr<QTextDocument> body; // never null; holds the headers and footers too (model.h)
    PageSetup page;                      // the first section's page
    std::vector<Section> sections;       // at least one once read; see model.h
    bool facingPages = false;            // \facingp: left and right pages differ
    bool mirrorMargins = false;          // \margmirror: left and right margins swap on left pages
    Outcome outcome = Outcome::Ok;
    QString title;  // from \info; also the body's DocumentTitle meta information
    QString author; // from \info
};

// A character format of a letter's opening, with the characters written in it there (each once,
// spaces left out).
struct OpeningRun {
    QTextCharFormat format;
    QString characters;
};

// Told, while the letter is still being read, the character formats of its opening paragraphs,
// once there are kOpeningParagraphs of them: enough for a first screen. Called on the reading
// thread with copies that share nothing with the letter, so another thread may use them while the
// rest is read. A letter with fewer paragraphs does not call it.
using OpeningFormats = std::function<void(QList<OpeningRun>)>;
inline constexpr int kOpeningParagraphs = 40;

Letter read(QByteArrayView data, const OpeningFormats& opening = {});

} // namespace rtf
