#pragma once

// The program-wide mouse pointer. At the hourglass it shows over all of the program's windows and
// overrides every control's own pointer, the link's hand included, until it is put back.
namespace Screen {

enum class MousePointer { Default, Hourglass };

void setMousePointer(MousePointer pointer);
MousePointer mousePointer();

} // namespace Screen
