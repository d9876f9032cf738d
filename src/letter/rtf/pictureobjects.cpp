/*
 * Defines the picture-handler hook, which leaves the given document unchanged.
 */
#include "pictureobjects.h"

#include <QTextDocument>

namespace rtf {

void installPictureHandlers(QTextDocument &)
{
}

} // namespace rtf
