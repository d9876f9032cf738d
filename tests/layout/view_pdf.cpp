// Paints one letter file as the letter area shows it, sheet by sheet, into a PDF file:
//   rbw_view_pdf FILE.rtf OUT.pdf [ZOOM [SCALE]]
// loads FILE.rtf into the letter control, shows it (offscreen) at ZOOM (1 = 100 %, the default)
// on a screen scaled by SCALE (3 by default, so that OCR can read the sheets), lets it compose the
// whole letter, and grabs each sheet from the control's viewport as the screen shows it: one PDF
// page per sheet, the grabbed pixels filling a page of the sheet's paper size. Held against
// rbw_compose_pdf's printout of the same file, it tells whether the screen shows what prints.
// Prints the number of sheets, then the body's lines the page layer composed and of them those
// the screen breaks alike (its line starts at the same character): the exact count beside OCR's.
#include "pagelayout.h"
#include "richtextbox.h"
#include "startup.h"

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTextDocument>

#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The screen's scale must be known before the application object is made.
    qreal scale = 3;
    if (argc > 4)
        scale = QByteArray(argv[4]).toDouble();
    if (scale > 0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 5) {
        std::fputs("usage: rbw_view_pdf FILE.rtf OUT.pdf [ZOOM [SCALE]]\n", stderr);
        return 2;
    }
    const qreal zoom = args.size() > 3 ? args[3].toDouble() : 1.0;
    startup::registerFonts();
    letter::RichTextBox box;
    box.resize(900, 700);
    const letter::LoadResult loaded = box.LoadFile(args[1]);
    if (!loaded) {
        std::fprintf(stderr, "cannot load %s: %s\n", qPrintable(args[1]),
                     qPrintable(loaded.reason));
        return 1;
    }
    box.show();
    QCoreApplication::processEvents();
    auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
    if (!layout) {
        std::fputs("the letter area has no page layout\n", stderr);
        return 1;
    }
    // The caret is no part of the letter; standing before its first word, it is read as a letter.
    box.setCursorWidth(0);
    layout->setZoom(zoom);
    layout->composeAll();
    QCoreApplication::processEvents();
    // Tall and wide enough for the largest sheet with the grey around it.
    QSizeF largest;
    for (const QRectF& sheet : layout->sheets())
        largest = largest.expandedTo(sheet.size());
    const QSize frame = box.size() - box.viewport()->size();
    box.resize(frame + QSize(qCeil(largest.width()) + 40, qCeil(largest.height()) + 40) +
               QSize(box.verticalScrollBar()->sizeHint().width(), 0));
    QCoreApplication::processEvents();
    layout->composeAll();

    const page::Composition* composition = layout->composition();
    QPdfWriter pdf(args[2]);
    pdf.setResolution(300);
    QPainter painter;
    const std::vector<QRectF> sheets = layout->sheets(); // placing again may move them
    for (int i = 0; i < int(sheets.size()); ++i) {
        const QSizeF paper = composition->pages()[i].paper / composition->resolution() * 72;
        pdf.setPageSize(QPageSize(paper, QPageSize::Point));
        pdf.setPageMargins(QMarginsF());
        if (i == 0 ? !painter.begin(&pdf) : !pdf.newPage()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
            return 1;
        }
        const QRectF sheet = layout->sheets()[i];
        box.verticalScrollBar()->setValue(qRound(sheet.top()) - 10);
        box.horizontalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        const QPoint scrolled(box.horizontalScrollBar()->value(), box.verticalScrollBar()->value());
        const QRect shown = sheet.toAlignedRect().translated(-scrolled);
        const QPixmap pixels = box.viewport()->grab(shown);
        painter.drawPixmap(QRectF(QPointF(), QSizeF(pdf.width(), pdf.height())), pixels,
                           QRectF(pixels.rect()));
    }
    if (painter.isActive())
        painter.end();
    std::map<int, std::vector<int>> composed; // block: its lines' first characters
    for (const page::PlacedLine& line : composition->placedLines())
        if (line.own && line.block >= 0)
            composed[line.block].push_back(line.start);
    // RBW_VIEW_PDF_LINES=1 lists the lines broken otherwise on standard error.
    const bool list = qEnvironmentVariableIntValue("RBW_VIEW_PDF_LINES") > 0;
    int lines = 0, alike = 0;
    for (auto& [number, starts] : composed) {
        std::sort(starts.begin(), starts.end());
        const QTextBlock block = box.document()->findBlockByNumber(number);
        const QTextLayout* shown = block.layout();
        for (int i = 0; i < int(starts.size()); ++i) {
            ++lines;
            const int at = i < shown->lineCount() ? shown->lineAt(i).textStart() : -1;
            alike += at == starts[i];
            if (list && at != starts[i])
                std::fprintf(stderr, "block %d line %d: composed from %d, shown from %d: %s\n",
                             number, i, starts[i], at,
                             qPrintable(block.text().left(starts[i]) + QLatin1Char('|') +
                                        block.text().mid(starts[i], 40)));
        }
    }
    std::printf("%d %d %d\n", int(sheets.size()), lines, alike);
    return 0;
}
