// Reads arbitrary bytes as a letter, composes it on its pages as printing does and paints the
// pages into a PDF file, each on its own paper. It must neither crash nor take more than moments,
// whatever the file asks of the pages.
#include "composer.h"
#include "rtfreader.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdint>

// Every page is composed; the first ones are painted. With the sanitizers Qt's PDF writer costs
// some 12 ms a page in fresh memory alone (none of it without them), and a page is painted as the
// ones before it: a letter of a thousand pages would be a timeout of the sanitizers' own.
constexpr int kPaintedPages = 64;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const rtf::Letter letter =
        rtf::read(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const page::Letter composed = page::Letter::of(letter);
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setResolution(1200); // as printing composes and paints
    const std::unique_ptr<page::Composition> composition = page::compose(composed, writer);
    QPainter painter;
    const int pages = std::min(int(composition->pages().size()), kPaintedPages);
    for (int i = 0; i < pages; ++i) {
        const page::Page& sheet = composition->pages()[i];
        const qreal w = composition->mm(sheet.paper.width());
        const qreal h = composition->mm(sheet.paper.height());
        writer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter,
                                  QString(), QPageSize::FuzzyMatch),
                        w > h ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
        if (i == 0 ? !painter.begin(&writer) : !writer.newPage())
            return 0;
        composition->paint(painter, i);
    }
    if (painter.isActive())
        painter.end();
    return 0;
}
