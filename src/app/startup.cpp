#include "startup.h"

#include "richtextbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <fontconfig/fontconfig.h>

#include <future>

namespace startup {

namespace {

std::future<void>& fontConfiguration()
{
    static std::future<void> reading;
    return reading;
}

} // namespace

void beginReadingFontConfiguration()
{
    // Fontconfig keeps the configuration it loads for the process, where Qt finds it when it
    // fills its font database.
    fontConfiguration() = std::async(std::launch::async, [] { FcInit(); });
}

void registerFonts()
{
    if (std::future<void>& reading = fontConfiguration(); reading.valid())
        reading.get();
    // Debian's fonts-wine puts them here; a font the system already has wins over these.
    static const char* const files[] = {"tahoma.ttf", "tahomabd.ttf", "ms_sans_serif.ttf"};
    const QStringList known = QFontDatabase::families();
    const bool haveTahoma = known.contains(QStringLiteral("Tahoma"));
    const bool haveSansSerif = known.contains(QStringLiteral("MS Sans Serif"));
    const QDir folder(QStringLiteral("/usr/share/wine/fonts"));
    for (const char* file : files) {
        const bool tahoma = qstrncmp(file, "tahoma", 6) == 0;
        if (tahoma ? haveTahoma : haveSansSerif)
            continue;
        QFontDatabase::addApplicationFont(folder.filePath(QString::fromLatin1(file)));
    }
}

QFont windowFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    if (!qFuzzyCompare(qGuiApp->devicePixelRatio(), 1.0)) {
        font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Tahoma")});
        font.setStyleStrategy(QFont::ForceOutline);
    }
    return font;
}

void readTemplateAhead()
{
    letter::RichTextBox::readAhead(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/Brief.rtf"));
}

void installGermanTranslations(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_de"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

} // namespace startup
