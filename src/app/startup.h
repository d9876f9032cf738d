#pragma once

class QCoreApplication;
class QFont;

namespace startup {

// Begins reading the system's font configuration (fontconfig's files and its font list) and adding
// the window's fonts to it, on a thread of its own, so that it is done while Qt starts, which takes
// as long. First thing in main, before the application object; registerFonts waits for it.
void beginReadingFontConfiguration();

// Makes the window's fonts reachable: free versions of Tahoma and MS Sans Serif ship outside the
// folders fontconfig searches. Before anything asks Qt for a font, which fills its font database
// once, from what fontconfig has then.
void registerFonts();

// The window's own font, MS Sans Serif at 8.25 points, as the screens can show it. The free
// version holds only bitmaps for a few pixel sizes and no outlines; on a scaled screen Qt draws the
// bitmap meant for the logical size and spaces it for the physical one, so the text shrinks. There
// the font is taken from outlines only: a scalable MS Sans Serif where the system has one,
// otherwise Tahoma, whose widths at this size are within a pixel or two of MS Sans Serif's.
// Needs the application object (it asks the screens' scale).
QFont windowFont();

// Begins reading the template beside the program (Brief.rtf) while the window is made, which
// loads it (see RichTextBox::readAhead). After registerFonts, so that the letter's fonts resolve
// as they do when the window loads it.
void readTemplateAhead();

// Qt's own texts (message box buttons, the letter's context menu) in German.
void installGermanTranslations(QCoreApplication& app);

} // namespace startup
