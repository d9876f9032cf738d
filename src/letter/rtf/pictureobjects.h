#pragma once

class QTextDocument;

namespace rtf {

// Lets a document paint the pictures the reader keeps as drawings rather than pixels (metafiles,
// and boxes standing for pictures that cannot be shown). Call it for every document that is shown
// or painted, clones included; calling it again does no harm.
void installPictureHandlers(QTextDocument &document);

} // namespace rtf
