/*
 * Runs the start-up steps in the order they depend on, then hands control to Qt's event loop.
 */
#include "form1.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    startup::beginReadingFontConfiguration();
    QApplication app(argc, argv);
    startup::registerFonts();
    startup::readTemplateAhead();
    startup::installGermanTranslations(app);

    Form1 form;
    form.show();
    return app.exec();
}
