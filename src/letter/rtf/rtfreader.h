#pragma once

#include "model.h"

#include <QByteArrayView>
#include <QString>
#include <QTextDocument>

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

Letter read(QByteArrayView data);

} // namespace rtf
