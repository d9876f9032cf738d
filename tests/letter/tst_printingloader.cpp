// Printing comes from a library the program loads from beside itself on the first print. A
// program whose library is missing starts all the same and says at the first print what is wrong.
#include "printing.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <cstdio>

namespace {

constexpr char probeVariable[] = "RBW_PRINTING_PROBE";

// Run as the probe: what printing says from wherever this program lies.
int probe(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTextDocument letter(QStringLiteral("Brief"));
    letter::PrintJob job;
    job.body = &letter;
    const letter::PrinterDC dc = letter::currentPrinterDC();
    const letter::PrintResult printed = letter::print(job, dc);
    const bool pdf = letter::writeLetterPdf(job, QDir(QDir::tempPath())
                                                     .filePath(QStringLiteral("rbw-probe-%1.pdf"))
                                                     .arg(QCoreApplication::applicationPid()));
    std::printf("fault=%s\nprinted=%d\nmessage=%s\npdf=%d\n", dc.fault().toUtf8().constData(),
                int(printed.ok), printed.message.toUtf8().constData(), int(pdf));
    return 0;
}

} // namespace

class TestPrintingLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missingLibraryIsToldAtThePrint();
    void libraryBesideTheProgramPrints();

private:
    static QString runProbe(const QString& program);
};

QString TestPrintingLoader::runProbe(const QString& program)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(probeVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, {});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("probe failed: ") +
               QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

void TestPrintingLoader::missingLibraryIsToldAtThePrint()
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("rundbriefwerkstatt"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));

    const QString out = runProbe(copy);
    QVERIFY2(out.contains(QStringLiteral("fault=Das Programm ist unvollständig installiert: Die "
                                         "Druckfunktion (printing/rundbriefwerkstatt-printing.so) "
                                         "fehlt")),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("printed=0\nmessage=Das Programm ist unvollständig")),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("pdf=0")), qPrintable(out));
}

// The same program in the build folder, where the library lies beside it: the letter is written as
// a PDF, and whatever the print system says, it is not that printing is missing.
void TestPrintingLoader::libraryBesideTheProgramPrints()
{
    const QString out = runProbe(QCoreApplication::applicationFilePath());
    QVERIFY2(out.contains(QStringLiteral("pdf=1")), qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("unvollständig installiert")), qPrintable(out));
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(probeVariable))
        return probe(argc, argv);
    QApplication app(argc, argv);
    TestPrintingLoader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_printingloader.moc"
