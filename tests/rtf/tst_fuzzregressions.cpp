// Inputs the fuzzer once broke the reader with: each must now read without a fault (the sanitizer
// build of this test is what shows it).
#include "rtfreader.h"

#include <QDir>
#include <QFile>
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
    const rtf::Letter letter = rtf::read(file.readAll());
    QVERIFY(letter.body);
    QVERIFY(letter.body->characterCount() >= 1);
}

QTEST_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
