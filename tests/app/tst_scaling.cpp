#include "form1.h"
#include "startup.h"
#include "testfiles.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// The window on a screen scaled to 200 %, as a HiDPI laptop has it: every control's text must be
// drawn as at 100 %, only with twice the pixels, not at its logical size with the letters spread
// apart. Each control is painted twice in this one process, into an image of the screen's scale
// and into one of 1, and the text's ink is measured in both.

namespace {

// The box around the dark pixels: the text's ink, not the control's frame or face.
QRect ink(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 96)
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage painted(QWidget* w, qreal scale)
{
    QImage image((QSizeF(w->size()) * scale).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    w->render(&painter, {}, {}, QWidget::DrawChildren);
    painter.end();
    image.setDevicePixelRatio(1);
    return image;
}

} // namespace

class TestScaling : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void textScalesWithTheScreen_data();
    void textScalesWithTheScreen();
    void windowFontKeepsItsWidths();
    void letterAreaFrameWhole_data();
    void letterAreaFrameWhole();

private:
    // The window over the test's program folder; what it would report to the user is dropped.
    Form1::Environment quiet() const
    {
        Form1::Environment env;
        env.programFolder = dir_.path();
        env.report = [](QWidget*, const QString&) {};
        return env;
    }

    QTemporaryDir dir_;
};

void TestScaling::initTestCase()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    startup::registerFonts();
    QVERIFY(dir_.isValid());
    write(dir_.filePath(QStringLiteral("Brief.rtf")), "{\\rtf1\\ansi Brief\\par}");
}

void TestScaling::textScalesWithTheScreen_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("label in the window font") << "lblKunde";
    QTest::newRow("list in the window font") << "cmbKunde";
    QTest::newRow("button in the window font") << "cmdPrint";
    QTest::newRow("footer line in the window font") << "lblCopyright(0)";
    QTest::newRow("banner in Tahoma") << "Label1(1)";
}

void TestScaling::textScalesWithTheScreen()
{
    QFETCH(QString, control);
    Form1 form(quiet());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QHash<QString, QWidget*> controls{
        {QStringLiteral("lblKunde"), form.lblKunde},
        {QStringLiteral("cmbKunde"), form.cmbKunde},
        {QStringLiteral("cmdPrint"), form.cmdPrint},
        {QStringLiteral("lblCopyright(0)"), form.lblCopyright[0]},
        {QStringLiteral("Label1(1)"), form.Label1[1]},
    };
    QWidget* w = controls.value(control);
    QVERIFY(w);

    const QRect once = ink(painted(w, 1));
    const QRect twice = ink(painted(w, 2));
    QVERIFY2(once.height() >= 5, "no text at 100 %");
    const QString seen = QStringLiteral("ink %1×%2 px at 100 %, %3×%4 px at 200 %")
                             .arg(once.width())
                             .arg(once.height())
                             .arg(twice.width())
                             .arg(twice.height());
    const qreal tall = qreal(twice.height()) / once.height();
    const qreal wide = qreal(twice.width()) / once.width();
    QVERIFY2(tall > 1.7 && tall < 2.3, qPrintable(seen));
    QVERIFY2(wide > 1.8 && wide < 2.2, qPrintable(seen));
}

// The layout is made for MS Sans Serif's widths: the face that stands in on a scaled screen is
// drawn from outlines and its captions take about the room the window font's take.
void TestScaling::windowFontKeepsItsWidths()
{
    Form1 form(quiet());
    const QFont used = form.cmdReplace->font();
    QVERIFY(QFontDatabase::isSmoothlyScalable(QFontInfo(used).family()));
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPointSizeF(8.25);
    for (const QString& caption : {form.cmdReplace->text(), form.cmdPrint->text(),
                                   form.lblKunde->text(), form.lblCopyright[0]->text()}) {
        const qreal want = QFontMetricsF(windowFont).horizontalAdvance(caption);
        const qreal got = QFontMetricsF(used).horizontalAdvance(caption);
        QVERIFY2(
            qAbs(got - want) <= want * 0.05,
            qPrintable(
                QStringLiteral("%1: %2 px, MS Sans Serif %3 px").arg(caption).arg(got).arg(want)));
    }
}

void TestScaling::letterAreaFrameWhole_data()
{
    QTest::addColumn<qreal>("scale");
    for (const qreal scale : {1.0, 1.25, 1.5, 2.0})
        QTest::addRow("%d %%", int(scale * 100)) << scale;
}

// The letter area's frame on all four sides at every scale: the area stands at a position in
// whole pixels that falls between the screen's pixels at 125 % and 150 %.
void TestScaling::letterAreaFrameWhole()
{
    QFETCH(qreal, scale);
    Form1 form(quiet());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage image = painted(&form, scale);
    const QColor window = form.palette().color(QPalette::Window);
    const QColor base = form.rtfPrint->palette().color(QPalette::Base);
    const QRectF area(QRectF(form.rtfPrint->geometry()).topLeft() * scale,
                      QRectF(form.rtfPrint->geometry()).size() * scale);

    // A line of the frame is a row or column of pixels near the edge that is neither the
    // window's colour nor the letter's paper, along the middle of that side.
    const auto drawn = [&](bool vertical, qreal at) {
        const int from = int(std::floor(at)) - 2, to = int(std::ceil(at)) + 2;
        for (int line = from; line <= to; ++line) {
            bool whole = true;
            const qreal begin = vertical ? area.top() : area.left();
            const qreal length = vertical ? area.height() : area.width();
            for (int i = int(begin + length / 3); i < int(begin + length / 2) && whole; ++i) {
                const QColor c = vertical ? image.pixelColor(line, i) : image.pixelColor(i, line);
                whole = c != window && c != base && qGray(c.rgb()) > 96;
            }
            if (whole)
                return true;
        }
        return false;
    };
    QVERIFY2(drawn(false, area.top()), "top");
    QVERIFY2(drawn(true, area.left()), "left");
    QVERIFY2(drawn(false, area.bottom() - 1), "bottom");
    // The right side has the vertical scroll bar along it, whose own edge is drawn.
}

int main(int argc, char** argv)
{
    // Before the application exists, which is when Qt reads it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestScaling test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scaling.moc"
