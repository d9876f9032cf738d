#pragma once

// The letter as the letter area shows it. A letter written for paper keeps its boxes' paper widths
// and its tables' column widths, which on a letter area narrower than the paper's text width made
// a horizontal scroll bar; Qt floats two boxes on either side of the same lines however little room
// they leave between them; and Qt's own line height is taller than a word processor's for some
// faces. These functions change the letter's formats for the screen only: positions and text stay
// as they are, and printableCopy() gives the letter back with the formats the reader made.

#include "rtfreader.h"

#include <QFont>
#include <QTextCharFormat>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <utility>

namespace letter {

// Fits the letter's boxes and tables to a letter area whose text is `width` pixels wide (the
// document's text width, inside its margin). Changes only what differs from the last fitting, so
// a fitting for the same width leaves the document and its layout alone.
void fitToWidth(QTextDocument& document, qreal width);

// Gives the lines of paragraphs in faces whose Qt line height differs from a word processor's the
// word processor's height on screen.
void useLetterLineHeights(QTextDocument& document);

// Does ahead what useLetterLineHeights, the first layout and the first paint work out for each
// face and size of a letter's opening (of a document with the default font): for the opening of a
// letter still being read, while the window would otherwise wait for it. The line heights and the
// fonts' engines always; the glyphs of the opening's characters while `reading` says the letter
// is still being read.
void prepareLetterFonts(const QList<rtf::OpeningRun>& opening,
                        const std::function<bool()>& reading);

// Makes the engine of each text's font, and while `more` says so draws the text once at each
// quarter-pixel offset, into an image nobody sees, so that the font engines keep the glyphs and
// the window's first paint finds them made.
void prepareGlyphs(const QList<std::pair<QFont, QString>>& texts,
                   const std::function<bool()>& more = {});

// Starts the first lines of list paragraphs whose numbers are centred or right-aligned earlier by
// as much as the number's fonts take on the screen.
void alignListNumbers(QTextDocument& document);

// True when the document holds formats changed for the screen.
bool fittedForScreen(const QTextDocument& document);

// A copy of the document with every format changed for the screen as the reader made it; the text
// and its positions are the document's.
std::unique_ptr<QTextDocument> printableCopy(const QTextDocument& document);

} // namespace letter
