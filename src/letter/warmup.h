#pragma once

// Work done ahead for the window's first paint, while it would otherwise wait for a long letter
// to be read.

#include "rtfreader.h"

#include <QFont>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace letter {

// Makes the engines of the fonts a letter's opening is set in (of a document with the default
// font) at each of the resolutions, and while `reading` says the letter is still being read, the
// glyphs of its characters.
void prepareLetterFonts(const QList<rtf::OpeningRun>& opening, const std::function<bool()>& reading,
                        const QList<int>& resolutions);

// Makes the engine of each text's font, and while `more` says so draws the text once at each
// quarter-pixel offset, into an image nobody sees, so that the font engines keep the glyphs and
// the window's first paint finds them made.
void prepareGlyphs(const QList<std::pair<QFont, QString>>& texts,
                   const std::function<bool()>& more = {});

} // namespace letter
