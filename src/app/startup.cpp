#include "startup.h"

#include "richtextbox.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <fontconfig/fontconfig.h>

#include <future>
#include <mutex>

namespace startup {

namespace {

std::future<void>& fontConfiguration()
{
    static std::future<void> reading;
    return reading;
}

bool systemHas(const char* family)
{
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool has = fonts && fonts->nfont > 0;
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return has;
}

// Adds the window's fonts to fontconfig's own list, where Qt finds them with the system's when it
// fills its font database: so they are there whichever thread first asks for a font. Debian's
// fonts-wine puts them outside the folders fontconfig searches; a font the system already has
// wins over these.
void addWindowFonts()
{
    FcInit();
    const bool haveTahoma = systemHas("Tahoma");
    const bool haveSansSerif = systemHas("MS Sans Serif");
    static const char* const files[] = {"tahoma.ttf", "tahomabd.ttf", "ms_sans_serif.ttf"};
    for (const char* file : files) {
        const bool tahoma = qstrncmp(file, "tahoma", 6) == 0;
        if (tahoma ? haveTahoma : haveSansSerif)
            continue;
        const QByteArray path = QByteArrayLiteral("/usr/share/wine/fonts/") + file;
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.constData()));
    }
}

} // namespace

void beginReadingFontConfiguration()
{
    // Fontconfig keeps the configuration it loads for the process.
    fontConfiguration() = std::async(std::launch::async, addWindowFonts);
}

void registerFonts()
{
    static std::once_flag added;
    std::call_once(added, [] {
        if (std::future<void>& reading = fontConfiguration(); reading.valid())
            reading.get();
        else
            addWindowFonts();
    });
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
