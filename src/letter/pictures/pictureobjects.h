#pragma once

#include <QTextFormat>

class QTextDocument;

namespace rtf {

// Lets a document paint the pictures the reader keeps as drawings rather than pixels (metafiles,
// and boxes standing for pictures that cannot be shown). Call it for every document that is shown
// or painted, clones included; calling it again does no harm.
void installPictureHandlers(QTextDocument& document);

// Such a picture is one object character whose QTextCharFormat has this object type and the
// properties below. Its size is fixed by the reader, so the drawing costs no memory beyond the
// metafile's own bytes, however large the picture claims to be.
namespace drawing {
inline constexpr int ObjectType = QTextFormat::UserObject + 0x10;

enum Property : int {
    Width = QTextFormat::UserProperty +
            0x1c0, // double: the shown size, in the document's pixels (96 dpi)
    Height,        // double
    Contents,      // int: Kind below, what is drawn
    Resource, // QString: the name of the QTextDocument::UserResource holding the metafile's bytes
    MapMode,  // int: a Windows metafile's mapping mode, \wmetafileN
    ExtentX,  // int: \picw and \pich of a metafile: its extent (hundredths of a millimetre, or the
    ExtentY,  //      mapping mode's units for the fixed modes)
};

enum class Kind : int { Box = 0, Wmf = 1, Emf = 2 };
} // namespace drawing

} // namespace rtf
