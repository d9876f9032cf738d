#pragma once

#include <QByteArrayView>
#include <QString>
#include <QTextDocument>

#include <memory>

// Reads an RTF file into a text document. Knows nothing of widgets: the letter control hands it
// the file's bytes and shows the document it gets back.
namespace rtf {

// The letter's page as the file sets it, in twips; 0 where the file sets nothing.
struct PageSetup {
    int paperWidth = 0;
    int paperHeight = 0;
    int marginLeft = 0;
    int marginRight = 0;
    int marginTop = 0;
    int marginBottom = 0;
    bool landscape = false;
};

enum class Outcome {
    Ok,      // read to its closing brace
    Damaged, // began as RTF but was cut short or badly nested: read as far as it goes
    NotRtf,  // does not begin with "{\rtf": nothing read, the document is empty
};

struct Letter {
    std::unique_ptr<QTextDocument> body;   // never null
    std::unique_ptr<QTextDocument> header; // null when the file has none
    std::unique_ptr<QTextDocument> footer; // null when the file has none
    PageSetup page;
    Outcome outcome = Outcome::Ok;
    QString title;  // from \info; also the body's DocumentTitle meta information
    QString author; // from \info
};

Letter read(QByteArrayView data);

} // namespace rtf
