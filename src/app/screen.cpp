/*
 * Switches Qt's application-wide override cursor and remembers which pointer is set.
 */
#include "screen.h"

#include <QCursor>
#include <QGuiApplication>

namespace Screen {
namespace {
MousePointer current = MousePointer::Default;
}

void setMousePointer(MousePointer pointer)
{
    // Qt stacks override cursors, so a second hourglass would need a second restore.
    if (pointer == current)
        return;
    if (pointer == MousePointer::Hourglass)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
    current = pointer;
}

MousePointer mousePointer()
{
    return current;
}

} // namespace Screen
