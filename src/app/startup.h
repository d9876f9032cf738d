#pragma once

class QCoreApplication;

namespace startup {

// Makes the window's fonts reachable: free versions of Tahoma and MS Sans Serif ship outside the
// folders fontconfig searches.
void registerFonts();

// Qt's own texts (message box buttons, the letter's context menu) in German.
void installGermanTranslations(QCoreApplication& app);

} // namespace startup
