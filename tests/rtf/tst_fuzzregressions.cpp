// Inputs the fuzzers once broke the reader and the metafile player with: each must now read, or
// draw, without a fault (the sanitizer build of this test is what shows it). Metafiles (.wmf, .emf)
// are drawn as both kinds, as the fuzz target draws them.
#include "metafile.h"
#include "rtfreader.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>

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
    if (names.isEmpty())
        QSKIP("no kept fuzzer inputs");
}

void TestFuzzRegressions::reads()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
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
    QVERIFY(letter.body);
    QVERIFY(letter.body->characterCount() >= 1);
}

QTEST_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
