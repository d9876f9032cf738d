#pragma once

class Form1;
class QAccessibleInterface;
class QObject;
class QString;

// What a screen reader announces for the window's controls, and how it works the two links.
namespace accessibility {

// Gives every control of the window a name and, where the caption does not say it all, a
// description; the customer list is labelled by "Kunde:". Called once the controls are made.
void describe(Form1& form);

// The accessibility factory for the program's own widgets: a ClickLabel is a link a screen reader
// can press, the window is a window. Installed by itself when the application object is made.
QAccessibleInterface* factory(const QString& className, QObject* object);

} // namespace accessibility
