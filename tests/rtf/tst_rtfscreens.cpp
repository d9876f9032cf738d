// The reader's document of every corpus file is the same whatever the program runs on: without a
// GUI at all (the fuzzer), offscreen (the tests), on an X display (the program), and at twice the
// screen's scale. Each of those runs in a process of its own (this program again, told by its
// environment to dump what it reads), and their dumps must be the same byte for byte.
#include "rtfreader.h"
#include "skips.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString corpusRoot()
{
    return QStringLiteral(RBW_RTF_CORPUS);
}

QStringList corpusFiles()
{
    QStringList files;
    QDirIterator it(corpusRoot(), {u"*.rtf"_s, u"*.RTF"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(corpusRoot()).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Every property of a format, in the order of their numbers; tab stops spelt out, which QDebug
// cannot print.
QByteArray formatDump(const QTextFormat& format)
{
    QString out;
    QDebug debug(&out);
    debug.nospace() << format.type() << u'/' << format.objectType();
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        debug << u' ' << Qt::hex << it.key() << Qt::dec << u'=';
        if (it.key() == QTextFormat::TabPositions) {
            for (const QTextOption::Tab& tab : format.toBlockFormat().tabPositions())
                debug << tab.position << u':' << int(tab.type) << u':' << tab.delimiter << u',';
        } else {
            debug << it.value();
        }
    }
    return out.toUtf8();
}

void dumpFrame(const QTextFrame& frame, QByteArray& out)
{
    out += "frame " + formatDump(frame.frameFormat()) + '\n';
    for (const QTextFrame* child : frame.childFrames())
        dumpFrame(*child, out);
}

// The document as the reader made it: frames, blocks, fragments, each with all its formats, and
// the pictures' pixels.
QByteArray documentDump(const QTextDocument& document)
{
    QByteArray out;
    out += "font " + document.defaultFont().toString().toUtf8() + '\n';
    dumpFrame(*document.rootFrame(), out);
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        out += "block " + formatDump(b.blockFormat()) + " | " + formatDump(b.charFormat()) + '\n';
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            out += "  " + f.text().toUtf8() + " | " + formatDump(f.charFormat()) + '\n';
            if (f.charFormat().isImageFormat()) {
                const QVariant image = document.resource(
                    QTextDocument::ImageResource, QUrl(f.charFormat().toImageFormat().name()));
                // Without the padding at the rows' ends, which nobody writes.
                const QImage pixels = image.value<QImage>().convertToFormat(QImage::Format_ARGB32);
                out += "  image " + QByteArray::number(pixels.width()) + 'x' +
                       QByteArray::number(pixels.height()) + ' ' +
                       QCryptographicHash::hash(
                           QByteArrayView(pixels.constBits(), pixels.sizeInBytes()),
                           QCryptographicHash::Sha1)
                           .toHex() +
                       '\n';
            }
        }
    }
    return out;
}

// In the dumping process: one line per corpus file, its name and the hash of its dump (or, with
// RBW_DUMP_FULL=1, the dump itself).
int dumpCorpus(int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (qEnvironmentVariableIsSet("RBW_DUMP_GUI"))
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QFile to(qEnvironmentVariable("RBW_DUMP_TO"));
    if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    const bool full = qEnvironmentVariableIntValue("RBW_DUMP_FULL") == 1;
    for (const QString& name : corpusFiles()) {
        QFile file(corpusRoot() + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        const rtf::Letter letter = rtf::read(file.readAll());
        const QByteArray dump = documentDump(*letter.body);
        to.write(name.toUtf8() + ' ' +
                 (full ? '\n' + dump
                       : QCryptographicHash::hash(dump, QCryptographicHash::Sha1).toHex()) +
                 '\n');
    }
    return 0;
}

} // namespace

class TestRtfScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameDocument_data();
    void sameDocument();

private:
    // The dump of a run with the given environment, under an X server of its own for xcb.
    QByteArray dumpUnder(const QStringList& environment, bool x11);

    QTemporaryDir dir_;
    QByteArray reference_; // without a GUI
    int runs_ = 0;
};

void TestRtfScreens::initTestCase()
{
    if (!QFileInfo::exists(corpusRoot() + u"/MANIFEST.tsv"_s))
        RBW_SKIP_OUTSIDE_CI("the shared corpus is not beside the checkout");
    QVERIFY(dir_.isValid());
    reference_ = dumpUnder({}, false);
    QVERIFY(!reference_.isEmpty());
}

QByteArray TestRtfScreens::dumpUnder(const QStringList& environment, bool x11)
{
    const QString to = dir_.filePath(QString::number(++runs_));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"QT_SCALE_FACTOR"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);
    env.insert(u"RBW_DUMP_TO"_s, to);
    for (const QString& assignment : environment)
        env.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
    // Under AddressSanitizer's strict string checks, the X platform's keyboard library
    // (libxkbcommon-x11, reading the server's keymap) fails them before the program gets going.
    if (x11 && env.contains(u"ASAN_OPTIONS"_s))
        env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":strict_string_checks=0"_s);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString self = QCoreApplication::applicationFilePath();
    if (x11)
        child.start(u"xvfb-run"_s, {u"-a"_s, u"-s"_s, u"-screen 0 1280x1024x24"_s, self});
    else
        child.start(self, {});
    if (!child.waitForFinished(300'000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return {};
    QFile file(to);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestRtfScreens::sameDocument_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("x11");
    const QString gui = u"RBW_DUMP_GUI=1"_s;
    QTest::newRow("offscreen") << QStringList{gui, u"QT_QPA_PLATFORM=offscreen"_s} << false;
    QTest::newRow("offscreen at 2x")
        << QStringList{gui, u"QT_QPA_PLATFORM=offscreen"_s, u"QT_SCALE_FACTOR=2"_s} << false;
    QTest::newRow("xcb") << QStringList{gui, u"QT_QPA_PLATFORM=xcb"_s} << true;
    QTest::newRow("xcb at 2x") << QStringList{gui, u"QT_QPA_PLATFORM=xcb"_s, u"QT_SCALE_FACTOR=2"_s}
                               << true;
}

void TestRtfScreens::sameDocument()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, x11);
    if (x11 && QStandardPaths::findExecutable(u"xvfb-run"_s).isEmpty())
        RBW_SKIP_OUTSIDE_CI("no xvfb-run (scripts/setup --test installs xvfb)");
    const QByteArray dump = dumpUnder(environment, x11);
    QVERIFY(!dump.isEmpty());
    const QList<QByteArray> expected = reference_.split('\n');
    const QList<QByteArray> got = dump.split('\n');
    QCOMPARE(got.size(), expected.size());
    QStringList differing;
    for (qsizetype i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            differing << QString::fromUtf8(got[i].split(' ').front());
    // RBW_DUMP_TO=file RBW_DUMP_FULL=1 (with RBW_DUMP_GUI=1 and the platform) dumps them whole.
    QVERIFY2(differing.isEmpty(), qPrintable(u"read differently: "_s + differing.join(u", ")));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("RBW_DUMP_TO"))
        return dumpCorpus(argc, argv);
    QCoreApplication app(argc, argv);
    TestRtfScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rtfscreens.moc"
