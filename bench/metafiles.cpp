// The metafile player's cost: every metafile picture of a few corpus letters drawn at screen size
// and at a printer's 600 dpi, each repetition all pictures of one letter. The corpus lies beside the
// repository (RBW_BENCH_CORPUS). Run with QT_QPA_PLATFORM=offscreen.
#include "pictureobjects.h"
#include "rtfreader.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextObjectInterface>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// One picture to replay: the fragment's format, which is handed back to the handler for drawing,
// and its target size already scaled to the benchmark's dpi.
struct Drawing {
    QTextCharFormat format;
    QSizeF size;
};

void drawAll(benchmark::State& state, const char* file, double dpi)
{
    QFile f(QStringLiteral(RBW_BENCH_CORPUS "/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly)) {
        state.SkipWithError("corpus file missing");
        return;
    }
    // Owns the document that doc only borrows, so it has to outlive the timing loop.
    const rtf::Letter letter = rtf::read(f.readAll());
    QTextDocument* doc = letter.body.get();
    // Must come before the handlerForObject lookup below, which yields null for a type with no
    // handler registered.
    rtf::installPictureHandlers(*doc);
    std::vector<Drawing> drawings;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat fm = it.fragment().charFormat();
            // Sizes count at 96 per inch: a width of 100 stays 100 on the screen run and becomes
            // 625 at 600 dpi (factor 6.25).
            if (fm.objectType() == rtf::drawing::ObjectType)
                drawings.push_back({fm, QSizeF(fm.doubleProperty(rtf::drawing::Width),
                                               fm.doubleProperty(rtf::drawing::Height)) *
                                            (dpi / 96)});
        }
    QTextObjectInterface* handler =
        doc->documentLayout()->handlerForObject(rtf::drawing::ObjectType);
    QSizeF largest;
    for (const Drawing& d : drawings)
        largest = largest.expandedTo(d.size);
    // Allocated once, outside the timing, and large enough for each picture. Without pictures,
    // largest stays at its invalid (-1, -1), and the 1 x 1 minimum still gives a paintable image.
    QImage image(largest.toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const Drawing& d : drawings) {
            // A fresh painter for each picture keeps one picture's painter state out of the next;
            // its set-up is part of the time measured.
            QPainter painter(&image);
            handler->drawObject(&painter, QRectF(QPointF(), d.size), doc, 0, d.format);
        }
    }
    state.counters["pictures"] = double(drawings.size());
}

} // namespace

// Registers two benchmarks per letter during static initialisation; the letter is read only when a
// benchmark runs, after main has made the application.
#define RBW_METAFILE_BENCH(name, file)                                                             \
    BENCHMARK_CAPTURE(drawAll, name##_screen, file, 96.0)->Unit(benchmark::kMillisecond);          \
    BENCHMARK_CAPTURE(drawAll, name##_600dpi, file, 600.0)->Unit(benchmark::kMillisecond)

RBW_METAFILE_BENCH(emf_diagrams, "rtfjs/wmf-and-emf_source.rtf");
RBW_METAFILE_BENCH(emf_icons, "tika/testRTFEmbeddedFiles.rtf");
RBW_METAFILE_BENCH(wmf_charts, "rtfpipe/rtf2xml/old3_from_web.rtf");
RBW_METAFILE_BENCH(wmf_equations, "rtf2latex2e/science.rtf");

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
