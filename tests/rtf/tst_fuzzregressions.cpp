// Inputs the fuzzers once broke the reader, the page layer and the metafile player with. Each is
// read and composed on its pages as printing does, and what comes of it is held against what the
// file holds: how far it was read, the text it shows, its pages, and that nothing in it is nested
// deeper than the reader allows (the sanitizer build of this test shows any fault on the way).
// Metafiles (.wmf, .emf) are drawn as both kinds, as the fuzz target draws them. A kept input
// without an expectation here fails: what it should show is part of keeping it.
#include "composer.h"
#include "metafile.h"
#include "rtfreader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QTextFrame>

#include <map>

namespace {

struct Expected {
    rtf::Outcome outcome = rtf::Outcome::Ok;
    QString
        text; // the letter's plain text, paragraphs joined by '|', at most its first 60 characters
    int pages = 1;
    int firstNumber = 1; // the number the first page prints
};

// clang-format off
const std::map<QString, Expected> expected = {
    // Twenty one-cell tables after the document's end, each of which once went into the one
    // before's cell: twenty levels, and a minute of layout.
    // A 1,638-point font: a page for every letter, some 12 ms each in the sanitizers' PDF writer.
    {u"a-page-for-every-letter.rtf"_qs, {rtf::Outcome::Damaged, u"fc4002011010001030305000000000000000000000001031112134181142"_qs, 509}},
    {u"cells-nested-after-the-end.rtf"_qs, {rtf::Outcome::Damaged, u"x||||||||||||||||||||||||||||||||||||||||"_qs, 1}},
    {u"default-tab-stops-past-int.rtf"_qs, {rtf::Outcome::Damaged, u"\tINNEN. K\u00DCCHE - TAG|brdrr||Blah$ne|Blah|Blah|Vyjpw fr Lrw Br"_qs, 1}},
    // A line as tall as the largest exact spacing: a page of its own; the last mark makes none.
    {u"line-spacing-smallest-int.rtf"_qs, {rtf::Outcome::Ok, u"Text|"_qs, 1}},
    // The first page number was the largest int: the next page's wrapped round.
    {u"page-number-past-int.rtf"_qs, {rtf::Outcome::Ok, u"a|b"_qs, 2, 32767}},
    // A shape's right edge at the largest int: its width overflowed.
    // Paper 119 twips wide, on which the margins left no room: a page for every few characters.
    {u"paper-narrower-than-its-margins.rtf"_qs, {rtf::Outcome::Damaged, u"\u00D9\u00CA\u00A3\u008Faperh16837. Left document header. This is page - 1 ofar "_qs, 1}},
    {u"shape-edges-past-int.rtf"_qs, {rtf::Outcome::Ok, u"|x|"_qs, 1}},
    {u"shape-height-past-int.rtf"_qs, {rtf::Outcome::Ok, u"|x|"_qs, 1}},
    {u"shape-table-in-edit-block.rtf"_qs, {rtf::Outcome::Damaged, u"||||"_qs, 1}},
    {u"table-cell-in-edit-block.rtf"_qs, {rtf::Outcome::Damaged, u"|Gesamt DLP: 382.75 mGy.cm. Mittlere Herzfrequenz: 72/min|Ca"_qs, 2}},
    {u"table-edges-collapse.rtf"_qs, {rtf::Outcome::Damaged, u"cellx5000Parent before||||Cop2 Parent before|Child at skippe"_qs, 2}},
};
// clang-format on

int deepest(const QTextFrame* frame)
{
    int depth = 0;
    for (const QTextFrame* child : frame->childFrames())
        depth = std::max(depth, 1 + deepest(child));
    return depth;
}

} // namespace

class TestFuzzRegressions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reads_data();
    void reads();
};

void TestFuzzRegressions::reads_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(QStringLiteral(RBW_SOURCE_DIR "/fuzz/regressions"));
    const QStringList names = dir.entryList(QDir::Files);
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
    // The kept inputs are part of the tree: none means a broken checkout, never a pass.
    QVERIFY2(!names.isEmpty(), "no kept fuzzer inputs in fuzz/regressions");
}

void TestFuzzRegressions::reads()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString name = QFileInfo(path).fileName();
    const auto it = expected.find(name);
    QVERIFY2(it != expected.end(), "a kept input needs what it should show");
    const Expected& want = it->second;
    if (path.endsWith(QLatin1String(".wmf")) || path.endsWith(QLatin1String(".emf"))) {
        QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
        for (const auto kind : {rtf::metafile::Kind::Wmf, rtf::metafile::Kind::Emf}) {
            QPainter painter(&image);
            rtf::metafile::draw(painter, QRectF(2, 2, 60, 44), bytes, kind);
            QVERIFY(painter.isActive());
        }
        return;
    }
    const rtf::Letter letter = rtf::read(bytes);
    QCOMPARE(letter.outcome, want.outcome);
    QString text = letter.body->toPlainText().replace(QLatin1Char('\n'), QLatin1Char('|'));
    QCOMPARE(text.left(60), want.text);
    QVERIFY(deepest(letter.body->rootFrame()) <= 4);

    const page::Letter composed = page::Letter::of(letter);
    QBuffer pdf;
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    QPdfWriter writer(&pdf);
    writer.setResolution(1200);
    const std::unique_ptr<page::Composition> composition = page::compose(composed, writer);
    QCOMPARE(int(composition->pages().size()), want.pages);
    QCOMPARE(composition->pages().front().number, want.firstNumber);
    for (const page::Page& sheet : composition->pages()) {
        // A page's number and its paper stay what a page can have.
        QVERIFY(sheet.number >= want.firstNumber);
        QVERIFY(composition->mm(sheet.paper.width()) >= 70 - 0.1);
        QVERIFY(composition->mm(sheet.paper.height()) <= 2000 + 0.1);
    }
}

QTEST_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
