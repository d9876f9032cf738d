// The program's start as main.cpp does it, ending after the first paint of the window.
#include "firstpaint.h"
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
    QuitAfterFirstPaint quit(form);
    form.show();
    return app.exec();
}
