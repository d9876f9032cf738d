// The page layer composes letters into pages at a printer's resolution, with no printer: these
// tests lay letters out on an image of 1200 dpi and look where lines, frames and pictures land.
// The figures to meet are LibreOffice's, measured from its PDFs of the same letters.
#include "composer.h"
#include "rtfreader.h"
#include "tinypng.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QtMath>
#include <QUrl>

#include <limits>

namespace {

constexpr qreal pointInMm = 25.4 / 72.0;

QImage printerImage()
{
    QImage device(8, 8, QImage::Format_RGB32);
    device.setDotsPerMeterX(qRound(1200 / 0.0254));
    device.setDotsPerMeterY(qRound(1200 / 0.0254));
    return device;
}

std::unique_ptr<page::Composition>
compose(const QTextDocument& document, std::vector<rtf::Section> sections = {}, bool facing = false)
{
    QImage device = printerImage();
    page::Letter letter;
    letter.document = &document;
    letter.sections = std::move(sections);
    letter.facingPages = facing;
    return page::compose(letter, device);
}

// A letter read from RTF, its stories and page handed over as the reader gives them.
struct Read {
    rtf::Letter letter;
    std::unique_ptr<page::Composition> pages;
};

Read composeRtf(const QByteArray& rtf)
{
    Read read{rtf::read(rtf), nullptr};
    std::vector<rtf::Section> sections = read.letter.sections;
    if (sections.empty()) {
        rtf::Section only;
        only.page = read.letter.page;
        sections.push_back(only);
    }
    read.pages = compose(*read.letter.body, sections, read.letter.facingPages);
    return read;
}

QFont letterFont(qreal points = 12)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(points);
    return font;
}

// Builds model documents by hand, with the properties the reader gives anchored objects, stories
// and fields.
class Model {
public:
    Model() : cursor_(&doc_) { doc_.setDefaultFont(letterFont()); }

    QTextDocument& document() { return doc_; }

    void paragraph(const QString& text, const QTextBlockFormat& format = {})
    {
        if (!first_)
            cursor_.insertBlock(format);
        else
            cursor_.setBlockFormat(format);
        first_ = false;
        cursor_.insertText(text);
    }
    void paragraphs(int count, const QString& text, const QTextBlockFormat& format = {})
    {
        for (int i = 1; i <= count; ++i)
            paragraph(text.arg(i), format);
    }
    // An anchored object standing before the next paragraph.
    QTextFrame* object(rtf::AnchorKind kind, const QMap<int, QVariant>& properties,
                       const QString& text)
    {
        if (first_) {
            first_ = false;
        } else
            cursor_.insertBlock();
        QTextFrameFormat format;
        format.setProperty(rtf::prop::AnchorKind, int(kind));
        for (auto it = properties.begin(); it != properties.end(); ++it)
            format.setProperty(it.key(), it.value());
        QTextFrame* frame = cursor_.insertFrame(format);
        if (!text.isEmpty())
            cursor_.insertText(text);
        cursor_ = frame->lastCursorPosition();
        cursor_.movePosition(QTextCursor::NextCharacter);
        first_ = true; // the block after the frame is there already
        return frame;
    }
    void picture(const QImage& image, qreal widthPx, qreal heightPx)
    {
        doc_.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("rtfpict:test")), image);
        QTextImageFormat format;
        format.setName(QStringLiteral("rtfpict:test"));
        format.setWidth(widthPx);
        format.setHeight(heightPx);
        cursor_.insertImage(format);
    }
    void story(rtf::StoryKind kind, rtf::StoryVariant variant, const QString& text, int section = 0)
    {
        QTextDocument story;
        story.setDefaultFont(letterFont(10));
        QTextCursor c(&story);
        const QStringList lines = text.split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                c.insertBlock();
            insertWithFields(c, lines[i]);
        }
        page::appendStory(doc_, story, kind, variant, section);
    }
    QTextCursor& cursor() { return cursor_; }

private:
    // "{PAGE}", "{NUMPAGES}" and "{SECTIONPAGES}" become field results as the reader leaves them.
    static void insertWithFields(QTextCursor& c, const QString& text)
    {
        static const QList<std::pair<QString, rtf::FieldKind>> fields{
            {QStringLiteral("{PAGE}"), rtf::FieldKind::Page},
            {QStringLiteral("{NUMPAGES}"), rtf::FieldKind::NumPages},
            {QStringLiteral("{SECTIONPAGES}"), rtf::FieldKind::SectionPages}};
        QString rest = text;
        while (!rest.isEmpty()) {
            qsizetype at = rest.size();
            std::pair<QString, rtf::FieldKind> found;
            for (const auto& f : fields) {
                const qsizetype i = rest.indexOf(f.first);
                if (i >= 0 && i < at) {
                    at = i;
                    found = f;
                }
            }
            c.insertText(rest.left(at), QTextCharFormat());
            if (at == rest.size())
                break;
            QTextCharFormat field;
            field.setProperty(rtf::prop::Field, int(found.second));
            c.insertText(QStringLiteral("0"), field);
            rest = rest.mid(at + found.first.size());
        }
    }

    QTextDocument doc_;
    QTextCursor cursor_;
    bool first_ = true;
};

std::vector<const page::Line*> linesOf(const page::Page& p, page::Story story)
{
    std::vector<const page::Line*> lines;
    for (const page::Line& line : p.lines)
        if (line.story == story)
            lines.push_back(&line);
    return lines;
}

QString storyText(const page::Page& p, page::Story story)
{
    QStringList text;
    for (const page::Line* line : linesOf(p, story))
        text << line->text.trimmed();
    return text.join(u'\n');
}

int pageOf(const page::Composition& c, const QString& text)
{
    for (int i = 0; i < int(c.pages().size()); ++i)
        for (const page::Line& line : c.pages()[i].lines)
            if (line.text.contains(text))
                return i;
    return -1;
}

const page::Line* lineWith(const page::Composition& c, const QString& text, int* onPage = nullptr)
{
    for (int i = 0; i < int(c.pages().size()); ++i)
        for (const page::Line& line : c.pages()[i].lines)
            if (line.text.contains(text)) {
                if (onPage)
                    *onPage = i;
                return &line;
            }
    return nullptr;
}

// From the top of the line holding `from` to the top of the one holding `to`, in points; NaN
// where either is missing.
qreal pitchPt(const page::Composition& c, const QString& from, const QString& to)
{
    const page::Line* a = lineWith(c, from);
    const page::Line* b = lineWith(c, to);
    return a && b ? (b->rect.top() - a->rect.top()) * 72.0 / c.resolution() : qQNaN();
}

const QString filler = QStringLiteral("Absatz %1 mit etwas Text, der die Seite füllt.");

// Where a printed line's ink stands on the first page of a letter read from RTF and painted at
// 300 dpi: its leftmost and rightmost inked columns in mm from the paper's left edge, and how many
// words it shows (runs of ink at least 1.5 mm apart).
struct LineInk {
    qreal left = -1;
    qreal right = -1;
    int words = 0;
};

// A letter read from RTF, composed on an A4 sheet of 300 dpi and its first page painted there, to
// look at the ink.
constexpr qreal dotsPerMm = 300 / 25.4;

struct PaintedSheet {
    rtf::Letter read;
    QImage device;
    std::unique_ptr<page::Composition> pages;
};

PaintedSheet paintFirstPage(const QByteArray& rtf)
{
    PaintedSheet sheet{
        rtf::read(rtf),
        QImage(qRound(210 * dotsPerMm), qRound(297 * dotsPerMm), QImage::Format_RGB32), nullptr};
    QImage& device = sheet.device;
    device.setDotsPerMeterX(qRound(dotsPerMm * 1000));
    device.setDotsPerMeterY(qRound(dotsPerMm * 1000));
    device.fill(Qt::white);
    page::Letter letter;
    letter.document = sheet.read.body.get();
    letter.sections = {rtf::Section{}};
    letter.sections[0].page = sheet.read.page;
    sheet.pages = page::compose(letter, device);
    QPainter painter(&device);
    sheet.pages->paint(painter, 0);
    painter.end();
    return sheet;
}

LineInk inkOf(const QByteArray& rtf, const QString& text)
{
    const PaintedSheet sheet = paintFirstPage(rtf);
    const QImage& device = sheet.device;
    const page::Line* line = nullptr;
    for (const page::Line& l : sheet.pages->pages().at(0).lines)
        if (l.text.contains(text))
            line = &l;
    if (!line)
        return {};
    LineInk ink;
    int blank = 0;
    for (int x = 0; x < device.width(); ++x) {
        bool inked = false;
        for (int y = qCeil(line->rect.top()); y < qFloor(line->rect.bottom()) && !inked; ++y)
            inked = qGray(device.pixel(x, y)) < 128;
        if (!inked) {
            ++blank;
            continue;
        }
        if (ink.left < 0 || blank >= 1.5 * dotsPerMm)
            ++ink.words;
        if (ink.left < 0)
            ink.left = x / dotsPerMm;
        ink.right = (x + 1) / dotsPerMm;
        blank = 0;
    }
    return ink;
}

} // namespace

class TestComposer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pageOfTheLetter_data();
    void pageOfTheLetter();
    void lineHeights_data();
    void lineHeights();
    void spacedLinesOfLargerText_data();
    void spacedLinesOfLargerText();
    void spacedLineBesideAnObjectKeepsOneBaseline();
    void lineHeightsInWholeTwips_data();
    void lineHeightsInWholeTwips();
    void longWordsBreakAsQtBreaksThem_data();
    void longWordsBreakAsQtBreaksThem();
    void longLetterBreaksIntoPages();
    void spacedLineFitsByItsText_data();
    void spacedLineFitsByItsText();
    void tallHeaderPushesTheBodyDown();
    void headerObjectKeepsTheBodyClear_data();
    void headerObjectKeepsTheBodyClear();
    void headerAndFooterStandAtTheirDistances();
    void firstPageHasItsOwnHeader();
    void openingComposesAsTheWholeLetter();
    void leftAndRightPagesHaveTheirOwnHeaders();
    void pageFieldsPerPage();
    void longFooterPrintsWhole_data();
    void editComposesAsFromScratch_data();
    void editComposesAsFromScratch();
    void stepsComposeAsFromScratch_data();
    void stepsComposeAsFromScratch();
    void longFooterPrintsWhole();
    void pageFieldsInTheLetter_data();
    void pageFieldsInTheLetter();
    void pageFieldWithoutResultInASelection_data();
    void pageFieldWithoutResultInASelection();
    void frameOnThePageWithTextAround();
    void textBoxAgainstMarginAndParagraph();
    void tableAndObjectOfThePage_data();
    void tableAndObjectOfThePage();
    void pictureShowsItsCrop();
    void inlinePictureTakesItsHeight_data();
    void inlinePictureTakesItsHeight();
    void exactLineCutsOffWhatReachesPastIt();
    void lineWithAPictureHeights_data();
    void lineWithAPictureHeights();
    void spaceBetweenParagraphs_data();
    void spaceBetweenParagraphs();
    void characterWithoutGlyphPrintsABox();
    void keepWithNextMovesTheHeading();
    void keptParagraphGoesWithTheTablesFirstRow_data();
    void keptParagraphGoesWithTheTablesFirstRow();
    void keepWithNextEndsAtABreak_data();
    void keepWithNextEndsAtABreak();
    void widowControlTakesALineAlong();
    void spaceBeforeAtTheHeadOfAPage_data();
    void spaceBeforeAtTheHeadOfAPage();
    void paragraphMovedOnTakesItsObjects_data();
    void paragraphMovedOnTakesItsObjects();
    void rowSplitsOnlyWhereItMay_data();
    void rowSplitsOnlyWhereItMay();
    void topBorderAddsToTheRow_data();
    void topBorderAddsToTheRow();
    void borderLinesAsPainted_data();
    void borderLinesAsPainted();
    void emptyParagraphAfterATable();
    void emptyParagraphIsAsHighAsItsMark_data();
    void emptyParagraphIsAsHighAsItsMark();
    void emptyParagraphBeforeAFrame_data();
    void emptyParagraphBeforeAFrame();
    void emptyFirstParagraphBeforeAFrame_data();
    void emptyFirstParagraphBeforeAFrame();
    void firstPageAloneAsInTheWhole_data();
    void firstPageAloneAsInTheWhole();
    void lastParagraphMarkMakesNoPage_data();
    void lastParagraphMarkMakesNoPage();
    void pageBreakOfItsOwnKeepsItsMark_data();
    void pageBreakOfItsOwnKeepsItsMark();
    void tableTextAtTrleft_data();
    void tableTextAtTrleft();
    void cellTextEndsClearOfItsRightBorder_data();
    void cellTextEndsClearOfItsRightBorder();
    void nestedTableStandsInItsCell_data();
    void nestedTableStandsInItsCell();
    void rowsStandByTheirOwnEdges_data();
    void rowsStandByTheirOwnEdges();
    void cellsPastTheLastCellx_data();
    void cellsPastTheLastCellx();
    void cellLinesBreakAsTheBodysDo_data();
    void cellLinesBreakAsTheBodysDo();
    void rowEndingAPageLeavesRoomForItsBorder_data();
    void rowEndingAPageLeavesRoomForItsBorder();
    void tallRowGoesOnOverThePages_data();
    void tallRowGoesOnOverThePages();
    void splitRowsRestKeepsItsSpaceBefore_data();
    void splitRowsRestKeepsItsSpaceBefore();
    void headingRowHeadsASplitRowsRest();
    void mergedCellSpansItsRows();
    void cellTextAlignsInItsRow_data();
    void cellTextAlignsInItsRow();
    void abiWordCellsStandSideBySide();
    void addressFieldKeepsTheLetterBelowIt();
    void pageObjectClearsTheTextBeforeItsAnchor_data();
    void pageObjectClearsTheTextBeforeItsAnchor();
    void objectKeepsTheTextAtItsDistance_data();
    void objectKeepsTheTextAtItsDistance();
    void lineTouchingAnObjectGoesBelowIt_data();
    void lineTouchingAnObjectGoesBelowIt();
    void headerKeepsItsFirstParagraphsFormat();
    void sectionInLandscape();
    void columnsFillLeftToRight_data();
    void columnsFillLeftToRight();
    void linesBreakAsWordProcessorsBreakThem_data();
    void linesBreakAsWordProcessorsBreakThem();
    void tabGoesOnWithTheWordAfterIt_data();
    void tabGoesOnWithTheWordAfterIt();
    void indentCountsFromAnObjectAtTheLineStart_data();
    void indentCountsFromAnObjectAtTheLineStart();
    void objectStaysOnThePaper_data();
    void objectStaysOnThePaper();
    void tabLeaderFillsTheTab();
    void spacesBeforeALineBreakCount_data();
    void spacesBeforeALineBreakCount();
    void justifiedLineBeforeALineBreak();
    void marginsAndGutterOfEachPage_data();
    void marginsAndGutterOfEachPage();
    void wordBesideAnObjectStaysWhole();
    void boxFromTheTopOfItsParagraphsSpace_data();
    void boxFromTheTopOfItsParagraphsSpace();
    void boxKeepsTheTextAwayAboveAndBelow_data();
    void boxKeepsTheTextAwayAboveAndBelow();
    void boxStandsInItsCell_data();
    void boxStandsInItsCell();
};

void TestComposer::pageOfTheLetter_data()
{
    QTest::addColumn<QByteArray>("page");   // the RTF page words
    QTest::addColumn<QSizeF>("paper");      // mm
    QTest::addColumn<QMarginsF>("margins"); // mm

    QTest::newRow("nothing set: A4 with business-letter margins")
        << QByteArray() << QSizeF(210, 297) << QMarginsF(25, 20, 20, 20);
    QTest::newRow("paper and side margins: the format's top and bottom")
        << QByteArray("\\paperw11906\\paperh16838\\margl1418\\margr1134") << QSizeF(210, 297)
        << QMarginsF(25.01, 25.4, 20, 25.4);
    QTest::newRow("paper only: the format's margins")
        << QByteArray("\\paperw12240\\paperh15840") << QSizeF(215.9, 279.4)
        << QMarginsF(31.75, 25.4, 31.75, 25.4);
    QTest::newRow("all set")
        << QByteArray("\\paperw11906\\paperh16838\\margl1701\\margr1134\\margt851\\margb567")
        << QSizeF(210, 297) << QMarginsF(30, 15.01, 20, 10);
}

void TestComposer::pageOfTheLetter()
{
    QFETCH(QByteArray, page);
    QFETCH(QSizeF, paper);
    QFETCH(QMarginsF, margins);
    const Read read = composeRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}" + page +
                                 "\\f0\\fs24 Sehr geehrte Damen und Herren,\\par}");
    const page::Composition& c = *read.pages;
    QCOMPARE(int(c.pages().size()), 1);
    const page::Page& p = c.pages()[0];
    QCOMPARE(qRound(c.mm(p.paper.width()) * 10), qRound(paper.width() * 10));
    QCOMPARE(qRound(c.mm(p.paper.height()) * 10), qRound(paper.height() * 10));
    QCOMPARE(qRound(c.mm(p.body.left()) * 10), qRound(margins.left() * 10));
    QCOMPARE(qRound(c.mm(p.body.top()) * 10), qRound(margins.top() * 10));
    QCOMPARE(qRound(c.mm(p.paper.width() - p.body.right()) * 10), qRound(margins.right() * 10));
    QCOMPARE(qRound(c.mm(p.paper.height() - p.body.bottom()) * 10), qRound(margins.bottom() * 10));
    // The first line starts at the top left corner of the body.
    QCOMPARE(qRound(c.mm(p.lines.at(0).rect.top()) * 10), qRound(margins.top() * 10));
}

void TestComposer::lineHeights_data()
{
    QTest::addColumn<QByteArray>("paragraph"); // the RTF of two paragraphs' format and font
    QTest::addColumn<qreal>("pitch");          // from one line's top to the next, pt
    QTest::addColumn<qreal>("baseline");       // of the first line below its top, pt

    // LibreOffice's figures: single lines from the font's ascent, descent and line gap.
    QTest::newRow("Liberation Sans 12 pt, single") << QByteArray("\\f0\\fs24") << 13.8 << 11.26;
    QTest::newRow("Carlito 11 pt, single") << QByteArray("\\f1\\fs22") << 13.43 << 10.68;
    QTest::newRow("Caladea 12 pt, single (no line gap)")
        << QByteArray("\\f2\\fs24") << 13.8 << 10.8;
    QTest::newRow("double: the room goes below the text")
        << QByteArray("\\sl480\\slmult1\\f0\\fs24") << 27.6 << 11.26;
    QTest::newRow("exactly 24 pt: baseline at four fifths")
        << QByteArray("\\sl-480\\f0\\fs24") << 24.0 << 19.2;
    QTest::newRow("exactly 10 pt, less than the font")
        << QByteArray("\\sl-200\\f0\\fs24") << 10.0 << 8.0;
    QTest::newRow("at least 24 pt: the room goes above")
        << QByteArray("\\sl480\\f0\\fs24") << 24.0 << 21.46;
    QTest::newRow("at least 6 pt: the font's own height")
        << QByteArray("\\sl120\\f0\\fs24") << 13.8 << 11.26;
}

void TestComposer::lineHeights()
{
    QFETCH(QByteArray, paragraph);
    QFETCH(qreal, pitch);
    QFETCH(qreal, baseline);
    const Read read =
        composeRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}{\\f1 Carlito;}{\\f2 Caladea;}}"
                   "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440"
                   "\\pard" +
                   paragraph + " Erste Zeile\\par\\pard" + paragraph + " Zweite Zeile\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* first = lineWith(c, QStringLiteral("Erste"));
    const page::Line* second = lineWith(c, QStringLiteral("Zweite"));
    QVERIFY(first && second);
    const qreal toPt = 72.0 / c.resolution();
    QVERIFY2(qAbs((second->rect.top() - first->rect.top()) * toPt - pitch) < 0.05,
             qPrintable(QString::number((second->rect.top() - first->rect.top()) * toPt)));
    QVERIFY2(qAbs((first->baseline - first->rect.top()) * toPt - baseline) < 0.05,
             qPrintable(QString::number((first->baseline - first->rect.top()) * toPt)));
    QCOMPARE(qRound(first->rect.top() * toPt), 72);
}

void TestComposer::spacedLinesOfLargerText_data()
{
    QTest::addColumn<int>("large");            // the line (0 to 4) that begins with larger text
    QTest::addColumn<QList<qreal>>("pitches"); // baseline to baseline, pt, the last to "Danach"

    // LibreOffice's figures: five lines of 11 pt at one and a half, one of them beginning with a
    // word of 24 pt; the half line more a line has stands above its text.
    QTest::newRow("first line: no room above it")
        << 0 << QList<qreal>{21.8, 18.9, 19.0, 18.9, 19.0};
    QTest::newRow("middle line: its room above it")
        << 2 << QList<qreal>{18.9, 38.6, 21.8, 18.9, 19.0};
    QTest::newRow("last line: its room above and below it")
        << 4 << QList<qreal>{18.9, 19.0, 18.9, 38.6, 29.3};
}

void TestComposer::spacedLinesOfLargerText()
{
    QFETCH(int, large);
    QFETCH(QList<qreal>, pitches);
    QByteArray lines;
    for (int i = 0; i < 5; ++i)
        lines += (i ? "\\line " : "") + QByteArray(i == large ? "{\\fs48 Gross} " : "") + "Zeile" +
                 QByteArray::number(i + 1) + " eins zwei drei vier";
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Liberation Serif;}}\\paperw11906\\paperh16838"
        "\\margl1417\\margr1134\\margt1417\\margb1134\\pard\\plain\\f0\\fs22 Vorher\\par"
        "\\pard\\plain\\sl360\\slmult1\\f0\\fs22 " +
        lines + "\\par\\pard\\plain\\f0\\fs22 Danach\\par}");
    const page::Composition& c = *read.pages;
    const qreal toPt = 72.0 / c.resolution();
    QList<qreal> seen;
    const page::Line* before = nullptr;
    const QStringList words{QStringLiteral("Zeile1"), QStringLiteral("Zeile2"),
                            QStringLiteral("Zeile3"), QStringLiteral("Zeile4"),
                            QStringLiteral("Zeile5"), QStringLiteral("Danach")};
    for (const QString& word : words) {
        const page::Line* line = lineWith(c, word);
        QVERIFY(line);
        if (before)
            seen << std::round((line->baseline - before->baseline) * toPt * 10) / 10;
        before = line;
    }
    for (qsizetype i = 0; i < pitches.size(); ++i)
        QVERIFY2(qAbs(seen[i] - pitches[i]) < 0.35,
                 qPrintable(QString::number(i) + u' ' + QString::number(seen[i])));
}

void TestComposer::spacedLineBesideAnObjectKeepsOneBaseline()
{
    // A frame in the middle of the column parts each line of a double-spaced paragraph in two:
    // both parts stand on one baseline, the room above the paragraph's first line none.
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838\\margl1134"
        "\\margr1134\\margt1134\\margb1134\\pard\\plain\\phmrg\\posx3500\\pvpg\\posy1134"
        "\\absw2500\\absh-1500\\wraparound\\f0\\fs22 Rahmen\\par\\pard\\plain\\sl480\\slmult1"
        "\\f0\\fs22 Links eins zwei drei vier f\\'fcnf sechs sieben acht neun zehn elf zw\\'f6lf"
        " dreizehn vierzehn f\\'fcnfzehn sechzehn siebzehn achtzehn neunzehn zwanzig\\par}");
    std::vector<const page::Line*> first;
    for (const page::Line* line : linesOf(read.pages->pages().at(0), page::Story::Body))
        if (qAbs(line->rect.top() -
                 linesOf(read.pages->pages().at(0), page::Story::Body).front()->rect.top()) < 1)
            first.push_back(line);
    QCOMPARE(int(first.size()), 2);
    QCOMPARE(first[0]->baseline, first[1]->baseline);
}

void TestComposer::lineHeightsInWholeTwips_data()
{
    QTest::addColumn<QByteArray>("paragraph"); // the RTF of the paragraphs' format and font
    QTest::addColumn<int>("pitch");            // from one line's top to the next, twips

    // LibreOffice's figures over forty lines: the font's ascent and descent each a whole number
    // of twips, proportional spacing cut down to a whole one.
    QTest::newRow("Liberation Mono 11 pt, single") << QByteArray("\\f0\\fs22") << 249;
    QTest::newRow("Liberation Mono 11 pt, 1.15") << QByteArray("\\sl276\\slmult1\\f0\\fs22") << 286;
    QTest::newRow("Liberation Serif 11 pt, 1.15")
        << QByteArray("\\sl276\\slmult1\\f1\\fs22") << 290;
    QTest::newRow("Liberation Serif 11 pt, 1.5") << QByteArray("\\sl360\\slmult1\\f1\\fs22") << 379;
    QTest::newRow("DejaVu Sans 10.5 pt, 1.15") << QByteArray("\\sl276\\slmult1\\f2\\fs21") << 281;
}

void TestComposer::lineHeightsInWholeTwips()
{
    QFETCH(QByteArray, paragraph);
    QFETCH(int, pitch);
    QByteArray lines;
    for (int i = 0; i <= 40; ++i)
        lines += "\\pard" + paragraph + " Zeile" + QByteArray::number(100 + i) + "\\par ";
    const Read read = composeRtf("{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern Liberation Mono;}"
                                 "{\\f1\\froman Liberation Serif;}{\\f2\\fswiss DejaVu Sans;}}"
                                 "\\paperw11906\\paperh30000\\margl1440\\margr1440\\margt1440"
                                 "\\margb1440 " +
                                 lines + "}");
    const page::Line* first = lineWith(*read.pages, QStringLiteral("Zeile100"));
    const page::Line* last = lineWith(*read.pages, QStringLiteral("Zeile140"));
    QVERIFY(first && last);
    const qreal twips = (last->rect.top() - first->rect.top()) * 1440 / read.pages->resolution();
    QVERIFY2(qAbs(twips - 40 * pitch) < 2, qPrintable(QString::number(twips / 40, 'f', 3)));
}

// A line as Qt lays it out: its characters, and the measures the page layer and the view take.
struct LaidLine {
    int start = 0, length = 0;
    qreal natural = 0, ascent = 0, descent = 0;
    bool operator==(const LaidLine&) const = default;
};

// The block's lines laid out `width` pixels wide, or `count` characters each (in `width` where it
// is > 0), by Qt alone or through page::LongWords as the page layer and the view lay them.
std::vector<LaidLine> layLines(const QTextBlock& block, qreal width, int count, bool longWords)
{
    QTextLayout layout(block);
    QTextOption option = layout.textOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QString text = block.text();
    page::LongWords words(block);
    std::vector<LaidLine> lines;
    int split = 0; // the characters of the line before where it ended inside a word
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        const auto lay = [&] {
            if (count > 0 && width > 0)
                line.setNumColumns(count, width);
            else if (count > 0)
                line.setNumColumns(count);
            else
                line.setLineWidth(width);
        };
        if (!longWords)
            lay();
        else if (count > 0)
            words.lay(layout, line, text, 3 * count + 4, 0, lay);
        else
            words.lay(layout, line, text, split > 0 ? 2 * split + 4 : 0, 4, lay);
        const int end = line.textStart() + line.textLength();
        split = end > 0 && end < text.size() && text[end - 1].isLetter() && text[end].isLetter()
                    ? line.textLength()
                    : 0;
        lines.push_back({line.textStart(), line.textLength(), line.naturalTextWidth(),
                         line.ascent(), line.descent()});
    }
    layout.endLayout();
    return lines;
}

void TestComposer::longWordsBreakAsQtBreaksThem_data()
{
    QTest::addColumn<QByteArray>("paragraph"); // RTF

    const auto times = [](const QByteArray& piece, int n) { return piece.repeated(n); };
    QByteArray growing;
    for (int i = 0; i < 600; ++i)
        growing += "{\\fs" + QByteArray::number(16 + i / 10) + " a}";
    QTest::newRow("formats changing on every letter") << times("{\\b a}{\\i a}", 400);
    QTest::newRow("the font growing along the word") << growing;
    QTest::newRow("a taller font near the word's end")
        << "Vor " + times("a", 500) + "{\\fs72 aaa}aa danach";
    QTest::newRow("ending in a comma") << times("a", 600) + ", und weiter im Text";
    QTest::newRow("Cyrillic") << times("\\u1076?", 700) + " Ende";
    QTest::newRow("Latin running into Greek") << times("a", 300) + times("\\u969?", 400);
    QTest::newRow("ligatures") << times("ffi", 300) + " fl " + times("f", 400);
    QTest::newRow("long words between short ones") << times("Wort " + times("b", 300) + " und ", 4);
}

// Laid out breaking anywhere at once where Qt would break anywhere in the end, a line is the one
// Qt lays out by itself: the same characters, width and height, whether it is set in a width or
// given its characters' count.
void TestComposer::longWordsBreakAsQtBreaksThem()
{
    QFETCH(QByteArray, paragraph);
    const rtf::Letter letter =
        rtf::read("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 " + paragraph + "}");
    QImage device = printerImage();
    std::unique_ptr<QTextDocument> copy(letter.body->clone());
    copy->setPageSize(QSizeF(0, 0));
    copy->documentLayout()->setPaintDevice(&device);
    const QTextBlock block = copy->begin();
    QVERIFY2(block.length() > 300, qPrintable(QString::number(block.length())));
    const struct {
        qreal width;
        int count;
    } ways[] = {{1500, 0}, {4000, 0}, {2500, 45}, {0, 45}};
    for (const auto& way : ways) {
        const std::vector<LaidLine> own = layLines(block, way.width, way.count, false);
        QVERIFY(own.size() > 5);
        const std::vector<LaidLine> lines = layLines(block, way.width, way.count, true);
        QCOMPARE(lines.size(), own.size());
        for (size_t i = 0; i < own.size(); ++i)
            QVERIFY2(
                lines[i] == own[i],
                qPrintable(QStringLiteral("width %1, count %2, line %3: %4 %5 %6 against %7 %8 %9")
                               .arg(way.width)
                               .arg(way.count)
                               .arg(i)
                               .arg(lines[i].start)
                               .arg(lines[i].length)
                               .arg(lines[i].ascent)
                               .arg(own[i].start)
                               .arg(own[i].length)
                               .arg(own[i].ascent)));
    }
}

void TestComposer::longLetterBreaksIntoPages()
{
    Model m;
    m.paragraphs(120, filler);
    const auto c = compose(m.document());
    QVERIFY(c->pages().size() >= 3);
    for (const page::Page& p : c->pages()) {
        QVERIFY(!p.lines.empty());
        QCOMPARE(qRound(c->mm(p.lines.front().rect.top())), 20);
        QVERIFY(p.lines.back().rect.bottom() <= p.body.bottom() + 0.5);
    }
    // Every paragraph once, in order.
    int next = 1;
    for (const page::Page& p : c->pages())
        for (const page::Line& line : p.lines)
            if (line.text.startsWith(QStringLiteral("Absatz %1 ").arg(next)))
                ++next;
    QCOMPARE(next, 121);
}

void TestComposer::spacedLineFitsByItsText_data()
{
    QTest::addColumn<QByteArray>("spacing");
    QTest::addColumn<int>("room");      // twips of body height beyond ten of its lines
    QTest::addColumn<int>("onPageOne"); // lines LibreOffice puts on the first page

    // 11 pt Liberation Sans: its text is 253 twips high; 1.15 lines are 290 apart, double 506,
    // and "at least 24 pt" 480.
    QTest::newRow("1.15 lines, room for the eleventh line's text")
        << QByteArray("\\sl276\\slmult1") << 2900 + 270 << 11;
    QTest::newRow("1.15 lines, less room than its text")
        << QByteArray("\\sl276\\slmult1") << 2900 + 240 << 10;
    QTest::newRow("double, room for the eleventh line's text")
        << QByteArray("\\sl480\\slmult1") << 5060 + 260 << 11;
    QTest::newRow("at least 24 pt: the room above the text must fit as well")
        << QByteArray("\\sl480") << 4800 + 470 << 10;
}

// Proportional spacing puts its room below a line's text, and at the foot of the body that room
// may hang past the bottom margin: the line stays on the page as long as its text fits. A letter
// filled to its last line otherwise loses that line to the next page.
void TestComposer::spacedLineFitsByItsText()
{
    QFETCH(QByteArray, spacing);
    QFETCH(int, room);
    QFETCH(int, onPageOne);
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw11906\\paperh" +
                     QByteArray::number(2880 + room) +
                     "\\margl1440\\margr1440\\margt1440\\margb1440";
    for (int i = 1; i <= 14; ++i)
        rtf += "\\pard\\nowidctlpar" + spacing + "\\sb0\\sa0\\f0\\fs22 Zeile " +
               QByteArray::number(i) + "\\par";
    rtf += "}";
    const Read read = composeRtf(rtf);
    const page::Composition& c = *read.pages;
    QCOMPARE(c.pages().size(), size_t(2));
    QCOMPARE(int(linesOf(c.pages()[0], page::Story::Body).size()), onPageOne);
    QCOMPARE(pageOf(c, QStringLiteral("Zeile %1").arg(onPageOne + 1)), 1);
}

void TestComposer::tallHeaderPushesTheBodyDown()
{
    // Five header lines from half an inch down reach past the 20 mm top margin.
    Model m;
    m.paragraph(QStringLiteral("Erster Absatz"));
    m.story(rtf::StoryKind::Header, rtf::StoryVariant::Default,
            QStringLiteral("Tintenhof\nFederkielsammlung\nPostfach 12\nMusterstadt\nTelefon 0"));
    rtf::Section section;
    section.page = {11906, 16838, 1417, 1134, 1134, 1134, false};
    const auto c = compose(m.document(), {section});
    const page::Page& p = c->pages().at(0);
    const auto header = linesOf(p, page::Story::Header);
    QCOMPARE(int(header.size()), 5);
    QCOMPARE(qRound(c->mm(header.front()->rect.top()) * 10), 127);
    const qreal headerBottom = header.back()->rect.bottom();
    QVERIFY(headerBottom > c->pixelsFromMm(20));
    const page::Line* body = lineWith(*c, QStringLiteral("Erster Absatz"));
    QVERIFY(body);
    QCOMPARE(qRound(body->rect.top()), qRound(headerBottom));
    QCOMPARE(qRound(p.body.top()), qRound(headerBottom));
}

void TestComposer::headerObjectKeepsTheBodyClear_data()
{
    QTest::addColumn<QByteArray>("across"); // the frame's place and width across the page
    QTest::addColumn<bool>("beside");       // whether the body runs beside it, or else below it

    // A logo frame in the header, 7 mm from the paper's top, 40 mm tall: it reaches 27 mm into
    // the body, which begins at the 20 mm margin.
    QTest::newRow("at the right: the body runs beside it")
        << QByteArray(R"(\posx7371\absw3402)") << true;
    QTest::newRow("across the body's width: the body begins below it")
        << QByteArray(R"(\posx1417\absw9355)") << false;
}

void TestComposer::headerObjectKeepsTheBodyClear()
{
    QFETCH(QByteArray, across);
    QFETCH(bool, beside);
    const QByteArray rtf =
        R"({\rtf1\paperw11906\paperh16838\margl1417\margr1134\margt1134\margb1134)"
        R"({\header\pard\pvpg\phpg\posy397\absh-2268)" +
        across + R"( Logo der Firma\par\pard Kopfzeile\par})" +
        R"(\pard\fs24 Erster Absatz mit so viel Text, dass er bis an den rechten Rand reicht )"
        R"(und dort umbricht, wenn nichts im Weg steht. Noch mehr Text folgt, damit es mehrere )"
        R"(Zeilen werden, und noch einige mehr, damit auch unter dem Logo Zeilen stehen, die )"
        R"(bis an den rechten Rand laufen. Und noch ein Satz, der unter dem Logo bis an den )"
        R"(rechten Rand reicht, und noch einer, der weiter unten steht.\par Zweiter Absatz.\par})";
    const Read read = composeRtf(rtf);
    const page::Composition& c = *read.pages;
    const page::Page& p = c.pages().at(0);
    QCOMPARE(int(p.objects.size()), 1);
    const QRectF frame = p.objects[0].rect;
    QCOMPARE(p.objects[0].story, page::Story::Header);
    QCOMPARE(qRound(c.mm(frame.bottom())), 47);
    const auto body = linesOf(p, page::Story::Body);
    QVERIFY(body.size() >= 4);
    if (!beside) {
        QVERIFY2(body.front()->rect.top() >= frame.bottom() - 0.5,
                 qPrintable(QString::number(c.mm(body.front()->rect.top()))));
        return;
    }
    // It begins at the margin, and the lines beside the frame end before it; those below run to
    // the right margin.
    QCOMPARE(qRound(c.mm(body.front()->rect.top())), 20);
    bool below = false;
    for (const page::Line* line : body) {
        if (line->rect.top() < frame.bottom())
            QVERIFY2(line->rect.right() <= frame.left() + 0.5, qPrintable(line->text));
        else
            below = below || qRound(c.mm(line->rect.right())) == 190;
    }
    QVERIFY(below);
}

void TestComposer::headerAndFooterStandAtTheirDistances()
{
    Model m;
    m.paragraphs(3, filler);
    m.story(rtf::StoryKind::Header, rtf::StoryVariant::Default, QStringLiteral("Kopf"));
    m.story(rtf::StoryKind::Footer, rtf::StoryVariant::Default, QStringLiteral("Fuß"));
    rtf::Section section;
    section.page = {11906, 16838, 1417, 1134, 1701, 1701, false};
    section.headerY = 567; // 10 mm
    section.footerY = 851; // 15 mm
    const auto c = compose(m.document(), {section});
    const page::Page& p = c->pages().at(0);
    QCOMPARE(qRound(c->mm(linesOf(p, page::Story::Header).at(0)->rect.top())), 10);
    QCOMPARE(qRound(c->mm(p.paper.height() - linesOf(p, page::Story::Footer).at(0)->rect.bottom())),
             15);
    QCOMPARE(qRound(c->mm(p.body.top())), 30);
}

void TestComposer::firstPageHasItsOwnHeader()
{
    Model m;
    m.paragraphs(120, filler);
    m.story(rtf::StoryKind::Header, rtf::StoryVariant::First,
            QStringLiteral("Briefkopf der ersten Seite"));
    m.story(rtf::StoryKind::Header, rtf::StoryVariant::Default, QStringLiteral("Folgeseite"));
    rtf::Section section;
    section.titlePage = true;
    const auto c = compose(m.document(), {section});
    QVERIFY(c->pages().size() >= 3);
    QCOMPARE(storyText(c->pages()[0], page::Story::Header),
             QStringLiteral("Briefkopf der ersten Seite"));
    for (size_t i = 1; i < c->pages().size(); ++i)
        QCOMPARE(storyText(c->pages()[i], page::Story::Header), QStringLiteral("Folgeseite"));
}

// A view's first pages come from a copy of the letter's opening alone: they stand as in the whole
// letter's composition, stories and their places in the letter included.
void TestComposer::openingComposesAsTheWholeLetter()
{
    Model m;
    m.paragraphs(1200, filler); // more than the opening copied for one page
    m.story(rtf::StoryKind::Header, rtf::StoryVariant::First, QStringLiteral("Erste Seite"));
    m.story(rtf::StoryKind::Footer, rtf::StoryVariant::Default, QStringLiteral("Seite {PAGE}"));
    rtf::Section section;
    section.titlePage = true;
    QImage device = printerImage();
    page::Letter letter;
    letter.document = &m.document();
    letter.sections = {section};
    const auto whole = page::compose(letter, device, page::ForView{0, true});
    const auto opening = page::compose(letter, device, page::ForView{1, true});
    QVERIFY(!whole->partial());
    QVERIFY(opening->partial());
    QCOMPARE(opening->pages().size(), size_t(1));
    std::vector<page::PlacedLine> first;
    for (const page::PlacedLine& line : whole->placedLines())
        if (line.page == 0)
            first.push_back(line);
    const std::vector<page::PlacedLine>& shown = opening->placedLines();
    QCOMPARE(shown.size(), first.size());
    QVERIFY(std::any_of(shown.begin(), shown.end(), [](const auto& l) { return !l.own; }));
    for (size_t i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown[i].block, first[i].block);
        QCOMPARE(shown[i].start, first[i].start);
        QCOMPARE(shown[i].length, first[i].length);
        QCOMPARE(shown[i].own, first[i].own);
        QCOMPARE(shown[i].position, first[i].position);
    }
}

void TestComposer::leftAndRightPagesHaveTheirOwnHeaders()
{
    Model m;
    m.paragraphs(120, filler);
    m.story(rtf::StoryKind::Header, rtf::StoryVariant::Left, QStringLiteral("Links"));
    m.story(rtf::StoryKind::Header, rtf::StoryVariant::Right, QStringLiteral("Rechts"));
    const auto c = compose(m.document(), {}, true);
    QVERIFY(c->pages().size() >= 3);
    for (const page::Page& p : c->pages())
        QCOMPARE(storyText(p, page::Story::Header),
                 p.number % 2 ? QStringLiteral("Rechts") : QStringLiteral("Links"));
}

void TestComposer::pageFieldsPerPage()
{
    Model m;
    m.paragraphs(70, filler);
    m.story(rtf::StoryKind::Footer, rtf::StoryVariant::Default,
            QStringLiteral("Seite {PAGE} von {NUMPAGES}"));
    const auto c = compose(m.document());
    const int pages = int(c->pages().size());
    QVERIFY(pages >= 2);
    for (int i = 0; i < pages; ++i)
        QCOMPARE(storyText(c->pages()[i], page::Story::Footer),
                 QStringLiteral("Seite %1 von %2").arg(i + 1).arg(pages));
}

void TestComposer::longFooterPrintsWhole_data()
{
    QTest::addColumn<bool>("numbered"); // the footer prints the page's number
    QTest::newRow("the same on every page") << false;
    QTest::newRow("with the page's number") << true;
}

// A long company footer is no hostile input: all of it prints, on every page, with each page's
// own number where it has one.
void TestComposer::longFooterPrintsWhole()
{
    QFETCH(bool, numbered);
    const QByteArray company =
        QByteArray("Muster GmbH, Sitz Musterstadt, HRB 12345. ").repeated(120);
    const QByteArray number = numbered ? "Seite {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} " : "";
    const Read read = composeRtf("{\\rtf1\\ansi{\\footer\\fs8 " + number + company +
                                 "\\par}Eins\\page Zwei\\page Drei}");
    const auto& pages = read.pages->pages();
    QCOMPARE(int(pages.size()), 3);
    const auto squeezed = [](QString text) {
        return text.remove(QRegularExpression(QStringLiteral("\\s")));
    };
    for (int i = 0; i < 3; ++i) {
        const QString want = (numbered ? QStringLiteral("Seite %1 ").arg(i + 1) : QString()) +
                             QString::fromLatin1(company);
        QCOMPARE(squeezed(storyText(pages[i], page::Story::Footer)), squeezed(want));
        QVERIFY(pages[i].footer.top() >= pages[i].body.bottom() - 0.5);
    }
}

// What a view is shown of a composition, line by line, to tell two compositions apart.
QStringList shown(const page::Composition& c)
{
    QStringList out;
    const auto rect = [](const QRectF& r) {
        return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    for (const page::Page& p : c.pages()) {
        out << QStringLiteral("page %1 of %2: body %3 header %4 footer %5")
                   .arg(p.number)
                   .arg(p.sectionPages)
                   .arg(rect(p.body), rect(p.header), rect(p.footer));
        for (const page::Object& o : p.objects)
            out << QStringLiteral("object %1 %2").arg(int(o.kind)).arg(rect(o.rect));
    }
    for (const page::PlacedLine& l : c.placedLines())
        out << QStringLiteral("line %1:%2+%3 page %4 at %5,%6 width %7 story %8 %9")
                   .arg(l.block)
                   .arg(l.start)
                   .arg(l.length)
                   .arg(l.page)
                   .arg(l.position.x())
                   .arg(l.position.y())
                   .arg(l.width)
                   .arg(int(l.story))
                   .arg(l.own);
    return out;
}

void TestComposer::editComposesAsFromScratch_data()
{
    // Where the edit begins, in tenths of the letter's body; -1: no edit, -2: in the footer, -3:
    // in the header.
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("removed"); // characters it removes there
    QTest::addColumn<QString>("added");
    QTest::addColumn<int>("pageLimit"); // the view's first pages alone; 0: all of them
    QTest::addColumn<int>("before");    // the same for the composition before
    QTest::addColumn<bool>("breaks");   // each part of the letter begins a page
    QTest::addColumn<bool>("keepRest"); // pages taken over may reach past pageLimit
    // The pages composed anew at most, the rest taken over; -1: any number.
    QTest::addColumn<int>("composed");
    const QString many =
        QStringLiteral("Ein neuer Absatz, der die Seite weiter füllt.\n").repeated(40);
    const QString x = QStringLiteral("x");
    const QString line = QStringLiteral(" Und ein paar Worte mehr, die eine Zeile füllen.");
    QTest::newRow("typing at the start") << 0 << 0 << x << 0 << 0 << false << false << 2;
    QTest::newRow("typing in the middle") << 5 << 0 << x << 0 << 0 << false << false << 2;
    QTest::newRow("typing at the end") << 10 << 0 << x << 0 << 0 << false << false << 2;
    QTest::newRow("deleting in the middle") << 5 << 1 << QString() << 0 << 0 << false << false << 2;
    QTest::newRow("paragraphs that add pages") << 5 << 0 << many << 0 << 0 << false << false << -1;
    QTest::newRow("removing what fills pages")
        << 4 << 4000 << QString() << 0 << 0 << false << false << -1;
    QTest::newRow("typing, the first pages alone") << 2 << 0 << x << 4 << 0 << false << false << -1;
    QTest::newRow("typing after the first pages alone")
        << 1 << 0 << x << 0 << 4 << false << false << -1;
    QTest::newRow("the rest after the first pages")
        << -1 << 0 << QString() << 0 << 4 << false << false << -1;
    QTest::newRow("more pages after the first page")
        << -1 << 0 << QString() << 3 << 1 << false << false << -1;
    QTest::newRow("a line more in the footer")
        << -2 << 0 << QStringLiteral("\u2028Zeile") << 0 << 0 << false << false << -1;
    QTest::newRow("a word in the header") << -3 << 0 << x << 0 << 0 << false << false << -1;
    QTest::newRow("typing, the pages after kept") << 2 << 0 << x << 4 << 0 << false << true << 2;
    QTest::newRow("a line more moves a page break")
        << 5 << 0 << line.repeated(3) << 0 << 0 << false << false << -1;
    QTest::newRow("a line more, the next part on a page of its own")
        << 5 << 0 << line.repeated(3) << 0 << 0 << true << false << 3;
    // Forty paragraphs that each begin a page, as the heading they go into does.
    QTest::newRow("pages more, the next part on a page of its own")
        << 5 << 0 << many << 0 << 0 << true << false << 40 + 2;
    QTest::newRow("a page less, the next part on a page of its own")
        << 4 << 2500 << QString() << 0 << 0 << true << false << -1;
}

// A view composes again from the page an edit changes, and takes over the pages after it that
// begin as they did: what it shows is what composing the edited letter from its start shows,
// wherever the edit is and however it moves the pages.
void TestComposer::editComposesAsFromScratch()
{
    QFETCH(int, at);
    QFETCH(int, removed);
    QFETCH(QString, added);
    QFETCH(int, pageLimit);
    QFETCH(int, before);
    QFETCH(bool, breaks);
    QFETCH(bool, keepRest);
    QFETCH(int, composed);
    Model m;
    QTextBlockFormat heading;
    heading.setProperty(rtf::prop::KeepNext, true);
    heading.setProperty(rtf::prop::WidowControl, true);
    if (breaks)
        heading.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextBlockFormat body;
    body.setProperty(rtf::prop::WidowControl, true);
    for (int part = 1; part <= 20; ++part) {
        m.paragraph(QStringLiteral("Abschnitt %1").arg(part), heading);
        m.paragraphs(breaks ? 8 : 24, filler + QStringLiteral(" ") + filler, body);
    }
    m.story(rtf::StoryKind::Header, rtf::StoryVariant::Default, QStringLiteral("Briefkopf"));
    m.story(rtf::StoryKind::Footer, rtf::StoryVariant::Default,
            QStringLiteral("Seite {PAGE} von {NUMPAGES}"));
    QImage device = printerImage();
    page::Letter letter;
    letter.document = &m.document();
    const auto whole = page::compose(letter, device, page::ForView{0, true});
    QVERIFY(whole->pages().size() >= 8);
    const auto previous = page::compose(letter, device, page::ForView{before, true});

    // The body ends where the first story's frame begins.
    const int bodyEnd = m.document().rootFrame()->childFrames().front()->firstPosition() - 1;
    int from = std::numeric_limits<int>::max();
    if (at == -2)
        from = m.document().rootFrame()->childFrames().back()->lastPosition();
    else if (at == -3)
        from = m.document().rootFrame()->childFrames().front()->firstPosition();
    else if (at >= 0)
        from = std::min(bodyEnd - 1, bodyEnd * at / 10);
    int to = -1;
    if (at != -1) {
        QTextCursor edit(&m.document());
        edit.setPosition(from);
        edit.setPosition(at < 0 ? from : std::min(bodyEnd - 1, from + removed),
                         QTextCursor::KeepAnchor);
        edit.insertText(added);
        to = edit.position();
    }

    page::ForView again{pageLimit, true};
    again.previous = previous.get();
    again.changedFrom = from;
    again.changedTo = to;
    again.keepRest = keepRest;
    const auto resumed = page::compose(letter, device, again);
    // Taken over past the limit, the pages are those of the whole letter.
    const int limit = keepRest && !resumed->partial() ? 0 : pageLimit;
    const auto scratch = page::compose(letter, device, page::ForView{limit, true});
    QCOMPARE(resumed->partial(), scratch->partial());
    QCOMPARE(shown(*resumed), shown(*scratch));
    if (composed >= 0)
        QVERIFY2(resumed->pagesComposed() <= composed,
                 qPrintable(QString::number(resumed->pagesComposed())));
}

void TestComposer::stepsComposeAsFromScratch_data()
{
    QTest::addColumn<int>("step");   // the pages each step appends
    QTest::addColumn<int>("editAt"); // before which step an edit comes; -1: none
    QTest::addColumn<bool>("tables");
    QTest::addColumn<bool>("copied"); // the steps compose on a copy made in pieces beforehand
    QTest::newRow("a page a step") << 1 << -1 << false << false;
    QTest::newRow("three pages a step") << 3 << -1 << false << false;
    QTest::newRow("with tables") << 2 << -1 << true << false;
    QTest::newRow("an edit between the steps") << 2 << 2 << false << false;
    QTest::newRow("an edit after the first page") << 1 << 0 << false << false;
    QTest::newRow("on a copy made in pieces") << 2 << -1 << true << true;
    QTest::newRow("on a copy made in pieces, an edit") << 2 << 3 << true << true;
}

// A view shows a long letter's first page, then the rest in steps of a few pages each, every step
// going on from the pages before; an edit between them composes from its page and the steps go
// on. The pages at the end are those of composing the letter whole, from its start.
void TestComposer::stepsComposeAsFromScratch()
{
    QFETCH(int, step);
    QFETCH(int, editAt);
    QFETCH(bool, tables);
    QFETCH(bool, copied);
    Model m;
    QTextBlockFormat heading;
    heading.setProperty(rtf::prop::KeepNext, true);
    QTextBlockFormat body;
    body.setProperty(rtf::prop::WidowControl, true);
    for (int part = 1; part <= 20; ++part) {
        m.paragraph(QStringLiteral("Abschnitt %1").arg(part), heading);
        // Brackets with spaces inside and paths: characters put into the copy for breaking.
        m.paragraphs(24, filler + QStringLiteral(" ( siehe C:\\Briefe\\Vorlagen ) ") + filler,
                     body);
        if (tables) {
            QTextTableFormat format;
            QTextTable* table = m.cursor().insertTable(30, 2, format);
            for (int r = 0; r < 30; ++r)
                table->cellAt(r, 0).firstCursorPosition().insertText(
                    QStringLiteral("Zeile %1").arg(r));
            m.cursor().movePosition(QTextCursor::End);
        }
    }
    m.story(rtf::StoryKind::Footer, rtf::StoryVariant::Default,
            QStringLiteral("Seite {PAGE} von {NUMPAGES}"));
    QImage device = printerImage();
    page::Letter letter;
    letter.document = &m.document();

    std::unique_ptr<page::Composition> view = page::compose(letter, device, page::ForView{1, true});
    QVERIFY(view->partial());
    int from = std::numeric_limits<int>::max(), to = -1;
    for (int steps = 0; view->partial(); ++steps) {
        QVERIFY(steps < 1000);
        if (steps == editAt) {
            // In the pages composed so far.
            const QTextBlock block = m.document().findBlockByNumber(30);
            QTextCursor edit(block);
            edit.insertText(
                QStringLiteral("Ein paar Worte mehr, die eine Zeile füllen. ").repeated(4));
            from = block.position();
            to = edit.position();
        }
        page::ForView next{int(view->pages().size()) + step, true};
        next.previous = view.get();
        next.changedFrom = from;
        next.changedTo = to;
        next.keepRest = true;
        if (copied && from == std::numeric_limits<int>::max() && !view->keepsLetterCopy()) {
            page::LetterCopy pieces(m.document());
            while (!pieces.copyMore(500)) { }
            next.copy = pieces.take();
        }
        std::unique_ptr<page::Composition> more = page::compose(letter, device, next);
        if (copied && from == std::numeric_limits<int>::max())
            QVERIFY(more->keepsLetterCopy() || !more->partial()); // the copy goes on with it
        if (from == std::numeric_limits<int>::max())
            QVERIFY(more->pages().size() >= view->pages().size()); // pages appended
        from = std::numeric_limits<int>::max();
        to = -1;
        view = std::move(more);
    }
    const auto scratch = page::compose(letter, device, page::ForView{0, true});
    QVERIFY(scratch->pages().size() >= 8);
    QCOMPARE(shown(*view), shown(*scratch));
}

void TestComposer::pageFieldsInTheLetter_data()
{
    QTest::addColumn<QByteArray>("page");  // the RTF of the page number
    QTest::addColumn<QByteArray>("pages"); // of the number of pages
    QTest::addColumn<bool>("inFooter");    // in the footer rather than in a body paragraph

    const QByteArray page = R"({\field{\*\fldinst PAGE}{\fldrslt 9}})";
    const QByteArray pages = R"({\field{\*\fldinst NUMPAGES}{\fldrslt 9}})";
    QTest::newRow("body: results the writer stored") << page << pages << false;
    QTest::newRow("body: NUMPAGES with an empty result")
        << page << QByteArray(R"({\field{\*\fldinst NUMPAGES}{\fldrslt }})") << false;
    QTest::newRow("body: no result at all")
        << QByteArray(R"({\field{\*\fldinst {PAGE }}})")
        << QByteArray(R"({\field{\*\fldinst {NUMPAGES }}})") << false;
    QTest::newRow("body: SECTIONPAGES")
        << page << QByteArray(R"({\field{\*\fldinst SECTIONPAGES}{\fldrslt 9}})") << false;
    QTest::newRow("body: \\chpgn") << QByteArray(R"(\chpgn )") << pages << false;
    QTest::newRow("footer: no result at all")
        << QByteArray(R"({\field{\*\fldinst PAGE}})")
        << QByteArray(R"({\field{\*\fldinst NUMPAGES}})") << true;
}

void TestComposer::pageFieldsInTheLetter()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, pages);
    QFETCH(bool, inFooter);
    // Three pages, the line "Seite n von 3" at the head of each, or in the footer.
    const QByteArray line = "Seite " + page + " von " + pages;
    QByteArray rtf = R"({\rtf1\paperw11906\paperh16838\margl1417\margr1134\margt1134\margb1134)";
    if (inFooter)
        rtf += R"({\footer\pard )" + line + R"(\par})";
    for (int i = 1; i <= 3; ++i) {
        if (i > 1)
            rtf += R"(\page )";
        rtf += (inFooter ? QByteArray() : line + R"(\par )") + "Inhalt der Seite " +
               QByteArray::number(i) + R"(\par )";
    }
    rtf += "}";
    const Read read = composeRtf(rtf);
    const page::Composition& c = *read.pages;
    QCOMPARE(int(c.pages().size()), 3);
    for (int i = 0; i < 3; ++i) {
        const page::Page& p = c.pages()[i];
        const QString expected = QStringLiteral("Seite %1 von 3").arg(i + 1);
        if (inFooter) {
            QCOMPARE(storyText(p, page::Story::Footer), expected);
            continue;
        }
        const auto body = linesOf(p, page::Story::Body);
        QVERIFY(!body.empty());
        QCOMPARE(body.front()->text.trimmed(), expected);
        // The text after the number stands where the number's own width puts it.
        QCOMPARE(pageOf(c, QStringLiteral("Inhalt der Seite %1").arg(i + 1)), i);
    }
}

void TestComposer::pageFieldWithoutResultInASelection_data()
{
    QTest::addColumn<QString>("from"); // where the selection begins
    QTest::addColumn<QString>("to");   // the text it ends after
    QTest::addColumn<QString>("printed");

    QTest::newRow("from the middle of the paragraph")
        << QStringLiteral("von") << QStringLiteral("Seiten") << QStringLiteral("von 1 Seiten");
    QTest::newRow("ending before the second number")
        << QStringLiteral("Seite") << QStringLiteral("von") << QStringLiteral("Seite 1 von");
}

void TestComposer::pageFieldWithoutResultInASelection()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, printed);
    // The letter shows "Seite  von  Seiten": the numbers have no stored result.
    const rtf::Letter letter = rtf::read(
        R"({\rtf1\pard Seite {\field{\*\fldinst PAGE}} von {\field{\*\fldinst NUMPAGES}} )"
        R"(Seiten\par})");
    const QString text = letter.body->toPlainText();
    QVERIFY(text.startsWith(QStringLiteral("Seite  von  Seiten")));
    const int start = int(text.indexOf(from));
    const int end = int(text.indexOf(to, start) + to.size());
    const std::unique_ptr<QTextDocument> selection =
        page::selectionOnly(*letter.body, start, end - start);
    const auto c = compose(*selection);
    QCOMPARE(int(c->pages().size()), 1);
    QCOMPARE(storyText(c->pages()[0], page::Story::Body), printed);
}

void TestComposer::frameOnThePageWithTextAround()
{
    // A frame 60 mm wide at 25 mm from the paper's left edge, 60 mm from its top, text wrapping
    // around it with 3 mm distance; the body runs to its right.
    Model m;
    m.object(rtf::AnchorKind::Frame,
             {{rtf::prop::AnchorHRef, int(rtf::HRef::Page)},
              {rtf::prop::AnchorX, 1417},
              {rtf::prop::AnchorVRef, int(rtf::VRef::Page)},
              {rtf::prop::AnchorY, 3402},
              {rtf::prop::AnchorWidth, 3402},
              {rtf::prop::AnchorHeight, -1701},
              {rtf::prop::AnchorWrap, int(rtf::Wrap::Around)},
              {rtf::prop::AnchorDistRight, 170}},
             QStringLiteral("Herrn Konrad Haberl"));
    m.paragraphs(60, filler);
    const auto c = compose(m.document());
    const page::Page& p = c->pages().at(0);
    QCOMPARE(int(p.objects.size()), 1);
    const QRectF frame = p.objects[0].rect;
    QCOMPARE(qRound(c->mm(frame.left())), 25);
    QCOMPARE(qRound(c->mm(frame.top())), 60);
    QCOMPARE(qRound(c->mm(frame.width())), 60);
    QCOMPARE(qRound(c->mm(frame.height())), 30);
    // Its text is inside it.
    const page::Line* inside = lineWith(*c, QStringLiteral("Konrad"));
    QVERIFY(inside && inside->story == page::Story::Object);
    QVERIFY(frame.contains(inside->rect.topLeft()));
    int beside = 0;
    for (const page::Line* line : linesOf(p, page::Story::Body)) {
        if (line->rect.bottom() <= frame.top() || line->rect.top() >= frame.bottom()) {
            QCOMPARE(qRound(c->mm(line->rect.left())), 25);
            continue;
        }
        ++beside;
        QCOMPARE(qRound(c->mm(line->rect.left())), 88); // 25 + 60 + 3 mm
        QCOMPARE(qRound(c->mm(line->rect.right())), 190);
    }
    QVERIFY(beside >= 5);
}

void TestComposer::tableAndObjectOfThePage_data()
{
    QTest::addColumn<QByteArray>("wrap"); // the frame's wrapping
    QTest::addColumn<bool>("below");      // whether the table begins below the frame

    QTest::newRow("no text beside it: the table below") << QByteArray(R"(\nowrap)") << true;
    QTest::newRow("wrapped by default: the table below") << QByteArray(R"(\wrapdefault)") << true;
    QTest::newRow("text around it: the table beside") << QByteArray(R"(\wraparound)") << false;
}

void TestComposer::tableAndObjectOfThePage()
{
    // An address frame at the 20 mm top margin, 30 mm tall, where the body and its first
    // table begin (20 mm margin), across the table's left cell.
    QFETCH(QByteArray, wrap);
    QFETCH(bool, below);
    const QByteArray rtf =
        R"({\rtf1\paperw11906\paperh16838\margl1134\margr1134\margt1134\margb1134)"
        R"(\pard\phpg\posx1134\pvpg\posy1134\absw4819\absh-1701)" +
        wrap + R"( Frau Marie Wolff\par)" +
        R"(\trowd\trgaph108\cellx4000\cellx9000\pard\intbl Zelle links\cell Zelle rechts\cell)"
        R"(\row\pard Danach\par})";
    const Read read = composeRtf(rtf);
    const page::Composition& c = *read.pages;
    const page::Page& p = c.pages().at(0);
    QCOMPARE(int(p.objects.size()), 1);
    const QRectF frame = p.objects[0].rect;
    QCOMPARE(qRound(c.mm(frame.bottom())), 50);
    const page::Line* cell = lineWith(c, QStringLiteral("rechts"));
    QVERIFY(cell);
    if (below)
        QVERIFY2(cell->rect.top() >= frame.bottom() - 0.5,
                 qPrintable(QString::number(c.mm(cell->rect.top()))));
    else
        QCOMPARE(qRound(c.mm(cell->rect.top())), 20);
}

void TestComposer::textBoxAgainstMarginAndParagraph()
{
    Model m;
    m.paragraphs(5, filler);
    m.object(rtf::AnchorKind::TextBox,
             {{rtf::prop::AnchorHRef, int(rtf::HRef::Margin)},
              {rtf::prop::AnchorHAlign, int(rtf::HAlign::Right)},
              {rtf::prop::AnchorVRef, int(rtf::VRef::Paragraph)},
              {rtf::prop::AnchorY, 283},
              {rtf::prop::AnchorWidth, 1134},
              {rtf::prop::AnchorWrap, int(rtf::Wrap::None)},
              {rtf::prop::AnchorLine, QColor(Qt::black)},
              {rtf::prop::AnchorPadLeft, 57},
              {rtf::prop::AnchorPadTop, 57}},
             QStringLiteral("Anlage"));
    m.paragraph(QStringLiteral("Der Absatz, an dem der Kasten hängt."));
    const auto c = compose(m.document());
    const page::Page& p = c->pages().at(0);
    QCOMPARE(int(p.objects.size()), 1);
    const QRectF box = p.objects[0].rect;
    const page::Line* anchor = lineWith(*c, QStringLiteral("an dem der Kasten"));
    QVERIFY(anchor);
    QCOMPARE(qRound(c->mm(box.right()) * 10), 1900); // at the right margin
    QCOMPARE(qRound(c->mm(box.width()) * 10), 200);
    QCOMPARE(qRound(c->mm(box.top() - anchor->rect.top()) * 10), 50); // 5 mm below its paragraph
    // No wrap: the anchor paragraph runs under it at full width.
    QCOMPARE(qRound(c->mm(anchor->rect.left())), 25);
    const page::Line* inside = lineWith(*c, QStringLiteral("Anlage"));
    QVERIFY(inside);
    // Its inner margin of 1 mm inside its line of 0.26 mm.
    QCOMPARE(qRound(c->mm(inside->rect.left() - box.left()) * 10), 13);
}

void TestComposer::inlinePictureTakesItsHeight_data()
{
    QTest::addColumn<QByteArray>("picture"); // the words and data of a \pict of 1 x 2 inches

    // A metafile with nothing in it beyond its frame (1 x 2 inches) and its end.
    const auto emf = [] {
        QByteArray header(88, '\0');
        const auto put = [&](int at, qint32 value) {
            for (int i = 0; i < 4; ++i)
                header[at + i] = char((value >> (8 * i)) & 0xff);
        };
        put(0, 1);
        put(4, 88);
        put(24, 0);
        put(28, 0);
        put(32, 2540);
        put(36, 5080);
        put(40, 0x464D4520);
        put(44, 0x10000);
        put(48, 88 + 20);
        put(52, 2);
        put(72, 96 * 8);
        put(76, 96 * 11);
        put(80, 203);
        put(84, 279);
        QByteArray eof(20, '\0');
        eof[0] = 14;
        eof[4] = 20;
        return (header + eof).toHex();
    };
    const auto png = [] {
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::black);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return buffer.data().toHex();
    };
    QTest::newRow("picture") << QByteArray("\\pngblip " + png());
    QTest::newRow("enhanced metafile") << QByteArray("\\emfblip " + emf());
    QTest::newRow("Windows metafile")
        << QByteArray("\\wmetafile8 010009000003120000000000030000000000");
    QTest::newRow("picture that cannot be shown, as a box") << QByteArray("\\macpict 00");
}

void TestComposer::inlinePictureTakesItsHeight()
{
    QFETCH(QByteArray, picture);
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}"
        "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440\\f0\\fs24"
        "\\pard Vorher\\par\\pard{\\pict\\picw2540\\pich5080\\picwgoal1440\\pichgoal2880 " +
        picture + "}\\par\\pard Nachher\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* before = lineWith(c, QStringLiteral("Vorher"));
    const page::Line* after = lineWith(c, QStringLiteral("Nachher"));
    QVERIFY(before && after);
    // The picture's line stands between them, at least as tall as the picture.
    const qreal toPt = 72.0 / c.resolution();
    const qreal between = (after->rect.top() - before->rect.bottom()) * toPt;
    QVERIFY2(between >= 144 - 0.5 && between < 144 + 10, qPrintable(QString::number(between)));
}

void TestComposer::characterWithoutGlyphPrintsABox()
{
    // The face whose glyph for what it lacks is empty.
    const auto letter = [](const QByteArray& text) {
        return "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}"
               "\\paperw11906\\paperh16838\\margl1440\\margr1440\\f0\\fs24\\pard Wort" +
               text + "\\par}";
    };
    // Japanese in a Latin face: where no installed face has the characters, they still print,
    // each as a box, and take their room in the line.
    const LineInk word = inkOf(letter(""), QStringLiteral("Wort"));
    const LineInk japanese =
        inkOf(letter(" \\u12371?\\u12398?\\u12501?\\u12449?\\u12452?"), QStringLiteral("Wort"));
    QVERIFY(word.right > word.left);
    QVERIFY2(japanese.right - word.right > 10, qPrintable(QString::number(japanese.right)));
}

void TestComposer::exactLineCutsOffWhatReachesPastIt()
{
    // A black picture 20 mm square at the left margin in a line exactly 12 pt high: only the
    // part of it inside the line prints; beside the word of the line above it stays white.
    QImage black(4, 4, QImage::Format_RGB32);
    black.fill(Qt::black);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    black.save(&png, "PNG");
    const PaintedSheet sheet = paintFirstPage(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw11906\\paperh16838\\margl1134"
        "\\margr1134\\margt1134\\margb1134\\pard\\plain\\f0\\fs22 Oben\\par"
        "\\pard\\plain\\sl-240\\slmult0\\f0\\fs22 {\\pict\\pngblip\\picw4\\pich4\\picwgoal1134"
        "\\pichgoal1134 " +
        png.data().toHex() + "} Bild\\par}");
    const page::Line* above = nullptr;
    const page::Line* line = nullptr;
    for (const page::Line& l : sheet.pages->pages().at(0).lines) {
        if (l.text.contains(QStringLiteral("Oben")))
            above = &l;
        if (l.text.contains(QStringLiteral("Bild")))
            line = &l;
    }
    QVERIFY(above && line);
    QVERIFY(line->rect.height() * 72 / sheet.pages->resolution() < 12.5);
    const auto dark = [&](qreal top, qreal bottom) {
        int n = 0;
        for (int y = qCeil(top) + 1; y < qFloor(bottom) - 1; ++y)
            for (int x = qRound(33 * dotsPerMm); x < qRound(39 * dotsPerMm); ++x)
                n += qGray(sheet.device.pixel(x, y)) < 128 ? 1 : 0;
        return n;
    };
    QCOMPARE(dark(line->rect.top() - 20 * dotsPerMm, line->rect.top()), 0);
    QVERIFY(dark(line->rect.top(), line->baseline) > 0);
}

void TestComposer::lineWithAPictureHeights_data()
{
    QTest::addColumn<QByteArray>("paragraph"); // its format words, then its text; P: the picture
    QTest::addColumn<int>("pictureTwips");     // the picture's height
    QTest::addColumn<qreal>("pitch");          // from the line before it to the line after, pt

    // LibreOffice's figures, with Liberation Sans 12 pt (13.8 pt a line) around a picture.
    QTest::newRow("picture alone: as tall as the picture") << QByteArray(" P") << 1440 << 85.8;
    QTest::newRow("small picture alone: no taller") << QByteArray(" P") << 100 << 18.8;
    QTest::newRow("picture beside text: the text's descent below it")
        << QByteArray(" Mitte P") << 1440 << 88.3;
    QTest::newRow("1.15 lines: a share of the text's height added")
        << QByteArray("\\sl276\\slmult1 P") << 1440 << 87.87;
    QTest::newRow("1.15 lines beside text")
        << QByteArray("\\sl276\\slmult1 Mitte P") << 1440 << 90.37;
    QTest::newRow("double: the text's height added")
        << QByteArray("\\sl480\\slmult1 P") << 1440 << 99.6;
    QTest::newRow("0.8 lines: the whole line shrinks")
        << QByteArray("\\sl192\\slmult1 P") << 1440 << 71.4;
}

void TestComposer::lineWithAPictureHeights()
{
    QFETCH(QByteArray, paragraph);
    QFETCH(int, pictureTwips);
    QFETCH(qreal, pitch);
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::black);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    const QByteArray picture = "{\\pict\\picw100\\pich100\\picwgoal1440\\pichgoal" +
                               QByteArray::number(pictureTwips) + "\\pngblip " +
                               png.data().toHex() + "}";
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}"
        "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440\\f0\\fs24"
        "\\pard Vorher\\par\\pard" +
        QByteArray(paragraph).replace("P", picture) + "\\par\\pard Nachher\\par}");
    const qreal got = pitchPt(*read.pages, QStringLiteral("Vorher"), QStringLiteral("Nachher"));
    QVERIFY(!qIsNaN(got));
    QVERIFY2(qAbs(got - pitch) < 0.3, qPrintable(QString::number(got)));
}

void TestComposer::spaceBetweenParagraphs_data()
{
    QTest::addColumn<QByteArray>("document"); // the document's words
    QTest::addColumn<QByteArray>("first");    // the first paragraph's spacing
    QTest::addColumn<QByteArray>("second");   // the second's
    QTest::addColumn<qreal>("pitch");         // from the one's line to the other's, pt

    // LibreOffice's figures, with Liberation Sans 12 pt (13.8 pt a line).
    QTest::newRow("after and before add up")
        << QByteArray() << QByteArray("\\sa225") << QByteArray("\\sb240") << 37.05;
    QTest::newRow("HTML spacing: the larger before")
        << QByteArray("\\htmautsp") << QByteArray("\\sa225") << QByteArray("\\sb240") << 25.8;
    QTest::newRow("HTML spacing: the larger after")
        << QByteArray("\\htmautsp") << QByteArray("\\sa300") << QByteArray("\\sb100") << 28.8;
    QTest::newRow("HTML spacing: before alone")
        << QByteArray("\\htmautsp") << QByteArray("\\sa0") << QByteArray("\\sb300") << 28.8;
}

void TestComposer::spaceBetweenParagraphs()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(qreal, pitch);
    const Read read =
        composeRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}"
                   "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440" +
                   document + "\\f0\\fs24\\pard\\plain" + first +
                   "\\f0\\fs24 Vorher\\par\\pard\\plain" + second + "\\f0\\fs24 Nachher\\par}");
    const qreal got = pitchPt(*read.pages, QStringLiteral("Vorher"), QStringLiteral("Nachher"));
    QVERIFY(!qIsNaN(got));
    QVERIFY2(qAbs(got - pitch) < 0.3, qPrintable(QString::number(got)));
}

void TestComposer::pictureShowsItsCrop()
{
    // Left half red, right half blue; the left half cropped away leaves blue only.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    Model m;
    QTextFrame* frame = m.object(rtf::AnchorKind::Picture,
                                 {{rtf::prop::AnchorHRef, int(rtf::HRef::Page)},
                                  {rtf::prop::AnchorX, 2835},
                                  {rtf::prop::AnchorVRef, int(rtf::VRef::Page)},
                                  {rtf::prop::AnchorY, 2835},
                                  {rtf::prop::AnchorWidth, 1134},
                                  {rtf::prop::AnchorHeight, -1134},
                                  {rtf::prop::AnchorCrop, QRectF(0.5, 0, 0, 0)}},
                                 QString());
    QTextCursor inside = frame->firstCursorPosition();
    QTextImageFormat image;
    m.document().addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("rtfpict:1")),
                             picture);
    image.setName(QStringLiteral("rtfpict:1"));
    image.setWidth(75.6);
    image.setHeight(75.6);
    inside.insertImage(image);
    m.paragraph(QStringLiteral("Text"));

    QImage device(210 * 4, 297 * 4, QImage::Format_RGB32); // 4 pixels a millimetre
    device.setDotsPerMeterX(4000);
    device.setDotsPerMeterY(4000);
    device.fill(Qt::white);
    page::Letter letter;
    letter.document = &m.document();
    const auto c = page::compose(letter, device);
    const page::Page& p = c->pages().at(0);
    QCOMPARE(int(p.objects.size()), 1);
    QCOMPARE(p.objects[0].kind, rtf::AnchorKind::Picture);
    QCOMPARE(qRound(c->mm(p.objects[0].rect.left())), 50);
    QCOMPARE(qRound(c->mm(p.objects[0].rect.width())), 20);
    QPainter painter(&device);
    c->paint(painter, 0);
    painter.end();
    int red = 0, blue = 0;
    for (int y = 50 * 4 + 4; y < 70 * 4 - 4; ++y)
        for (int x = 50 * 4 + 4; x < 70 * 4 - 4; ++x) {
            const QColor colour = device.pixelColor(x, y);
            red += colour.red() > 200 && colour.blue() < 50;
            blue += colour.blue() > 200 && colour.red() < 50;
        }
    QCOMPARE(red, 0);
    QVERIFY(blue > 3000);
}

void TestComposer::keepWithNextMovesTheHeading()
{
    // As many paragraphs as fill the first page but one line; a heading kept with the next
    // paragraph then goes over with it.
    Model probe;
    probe.paragraphs(200, QStringLiteral("Zeile %1"));
    const auto measured = compose(probe.document());
    int perPage = 0;
    for (const page::Line& line : measured->pages().at(0).lines)
        perPage += line.story == page::Story::Body;
    QVERIFY(perPage > 10);

    Model m;
    m.paragraphs(perPage - 1, QStringLiteral("Zeile %1"));
    QTextBlockFormat heading;
    heading.setProperty(rtf::prop::KeepNext, true);
    m.paragraph(QStringLiteral("Überschrift"), heading);
    m.paragraph(QStringLiteral("Erster Absatz nach der Überschrift"));
    const auto c = compose(m.document());
    QCOMPARE(pageOf(*c, QStringLiteral("Überschrift")), 1);
    QCOMPARE(pageOf(*c, QStringLiteral("Erster Absatz nach")), 1);
    QCOMPARE(pageOf(*c, QStringLiteral("Zeile %1").arg(perPage - 1)), 0);
}

void TestComposer::spaceBeforeAtTheHeadOfAPage_data()
{
    // What stands before the paragraph "Ziel": `full` fills the first page, `lines` that many
    // one-line paragraphs; then RTF of its own.
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<bool>("counts"); // whether its space before stands at the head of page 2

    QTest::newRow("the text runs on to the page")
        << true << 0 << QByteArray(R"(\pard\sb480 Ziel\par)") << false;
    // Three lines of room left: the kept paragraph and its space find room, the next paragraph
    // with its own space does not, and takes the kept one along.
    QTest::newRow("kept with the next paragraph, taken along")
        << true << -3 << QByteArray(R"(\pard\sb240\keepn Ziel\par\pard\sb720 Danach\par)") << false;
    QTest::newRow("a page break") << false << 3 << QByteArray(R"(\page\pard\sb480 Ziel\par)")
                                  << true;
    QTest::newRow("a page break before the paragraph")
        << false << 3 << QByteArray(R"(\pard\pagebb\sb480 Ziel\par)") << true;
}

void TestComposer::spaceBeforeAtTheHeadOfAPage()
{
    QFETCH(bool, full);
    QFETCH(int, lines);
    QFETCH(QByteArray, rtf);
    QFETCH(bool, counts);
    const auto letter = [](int count, const QByteArray& rest) {
        QByteArray body = R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Liberation Sans;}}\f0\fs24 )";
        for (int i = 1; i <= count; ++i)
            body += "\\pard Zeile " + QByteArray::number(i) + "\\par\n";
        return body + rest + "}";
    };
    int perPage = 0;
    if (full) {
        const Read probe = composeRtf(letter(200, {}));
        perPage = int(linesOf(probe.pages->pages().at(0), page::Story::Body).size());
        QVERIFY(perPage > 10);
    }
    const Read read = composeRtf(letter(perPage + lines, rtf));
    int page = -1;
    const page::Line* line = lineWith(*read.pages, QStringLiteral("Ziel"), &page);
    QVERIFY(line);
    QCOMPARE(page, 1);
    const qreal space = read.pages->mm(line->rect.top() - read.pages->pages().at(1).body.top());
    QCOMPARE(qRound(space * 10), counts ? 85 : 0); // 480 twips are 8.5 mm
}

void TestComposer::keptParagraphGoesWithTheTablesFirstRow_data()
{
    QTest::addColumn<int>("before"); // one-line paragraphs before it, counted from a full page
    QTest::addColumn<int>("rows");   // of the table after it
    QTest::addColumn<int>("page");   // where the kept paragraph stands

    QTest::newRow("a long table begun on its page") << -30 << 80 << 0;
    QTest::newRow("the first row goes on to the next page") << -1 << 2 << 1;
}

void TestComposer::keptParagraphGoesWithTheTablesFirstRow()
{
    QFETCH(int, before);
    QFETCH(int, rows);
    QFETCH(int, page);
    const auto letter = [](int lines, int rowCount) {
        QByteArray rtf = R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Liberation Sans;}}\f0\fs24 )";
        for (int i = 1; i <= lines; ++i)
            rtf += "\\pard Zeile " + QByteArray::number(i) + "\\par\n";
        if (rowCount == 0)
            return rtf + "}";
        rtf += R"(\pard\keepn Vor der Tabelle\par)";
        for (int r = 1; r <= rowCount; ++r)
            rtf += R"(\trowd\cellx3000\cellx6000\pard\intbl Zelle )" + QByteArray::number(r) +
                   R"(\cell\pard\intbl Zelle\cell\row)" + "\n";
        return rtf + R"(\pard Nach der Tabelle\par})";
    };
    const Read probe = composeRtf(letter(200, 0));
    const int perPage = int(linesOf(probe.pages->pages().at(0), page::Story::Body).size());
    QVERIFY(perPage > 40);
    const Read read = composeRtf(letter(perPage + before, rows));
    QCOMPARE(pageOf(*read.pages, QStringLiteral("Vor der Tabelle")), page);
    QCOMPARE(pageOf(*read.pages, QStringLiteral("Zelle 1")), page);
}

void TestComposer::keepWithNextEndsAtABreak_data()
{
    QTest::addColumn<QByteArray>("rtf"); // between the kept paragraph and the next
    QTest::newRow("page break before the next") << QByteArray(R"(\par\pard\pagebb )");
    QTest::newRow("page break") << QByteArray(R"(\page\par\pard )");
    QTest::newRow("section break") << QByteArray(R"(\par\sect\sectd\sbkpage\pard )");
}

void TestComposer::keepWithNextEndsAtABreak()
{
    // The break the letter asks for parts the kept paragraph from the next; it stays on its
    // page, and no page is added.
    QFETCH(QByteArray, rtf);
    const Read read = composeRtf(R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Liberation Sans;}})"
                                 R"(\f0\fs24 \pard Erster Absatz\par\pard\keepn Gehalten)" +
                                 rtf + R"(Danach\par\pard Schluss\par})");
    QCOMPARE(pageOf(*read.pages, QStringLiteral("Gehalten")), 0);
    QCOMPARE(pageOf(*read.pages, QStringLiteral("Danach")), 1);
    QCOMPARE(int(read.pages->pages().size()), 2);
}

void TestComposer::widowControlTakesALineAlong()
{
    Model probe;
    probe.paragraphs(200, QStringLiteral("Zeile %1"));
    const auto measured = compose(probe.document());
    const int perPage = int(linesOf(measured->pages().at(0), page::Story::Body).size());

    // A paragraph of four lines starting three lines from the foot of the page.
    const QString long4 = QStringLiteral(
        "Vier Zeilen lang ist dieser Absatz, der an der Seitengrenze steht und dessen letzte Zeile "
        "nicht allein auf die nächste Seite gehen soll, sondern eine zweite mitnimmt, so wie es "
        "die Textverarbeitung mit der Absatzkontrolle tut, wenn der Absatz lang genug ist dafür, "
        "und damit er lang genug ist, steht hier noch ein Satz mehr.");
    for (const bool control : {false, true}) {
        Model m;
        m.paragraphs(perPage - 3, QStringLiteral("Zeile %1"));
        QTextBlockFormat format;
        format.setProperty(rtf::prop::WidowControl, control);
        m.paragraph(long4, format);
        m.paragraph(QStringLiteral("Danach"));
        const auto c = compose(m.document());
        std::vector<int> pages;
        for (int i = 0; i < int(c->pages().size()); ++i)
            for (const page::Line& line : c->pages()[i].lines)
                if (long4.contains(line.text.trimmed()) && line.text.size() > 10)
                    pages.push_back(i);
        QCOMPARE(int(pages.size()), 4);
        const int onSecond = int(std::count(pages.begin(), pages.end(), 1));
        QCOMPARE(onSecond, control ? 2 : 1);
    }
}

void TestComposer::paragraphMovedOnTakesItsObjects_data()
{
    QTest::addColumn<int>("fewer"); // filler lines fewer than a page holds
    QTest::newRow("first line alone at the foot") << 2;
    QTest::newRow("no room for its first line") << 1;
}

void TestComposer::paragraphMovedOnTakesItsObjects()
{
    QFETCH(int, fewer);
    Model probe;
    probe.paragraphs(200, QStringLiteral("Zeile %1"));
    const auto measured = compose(probe.document());
    const int perPage = int(linesOf(measured->pages().at(0), page::Story::Body).size());

    // A paragraph with widow control that begins at the foot of the page (its first line alone
    // there, or no room for it), with a box anchored at it: the box goes along to the next page.
    const QString long3 = QStringLiteral(
        "Drei Zeilen lang ist dieser Absatz, dessen erste Zeile nicht allein am Fuß der Seite "
        "stehen bleibt, und der Kasten, der an ihm hängt, geht mit ihm auf die nächste Seite, "
        "dorthin, wo der Absatz nun beginnt.");
    Model m;
    m.paragraphs(perPage - fewer, QStringLiteral("Zeile %1"));
    m.object(rtf::AnchorKind::TextBox,
             {{rtf::prop::AnchorHRef, int(rtf::HRef::Margin)},
              {rtf::prop::AnchorHAlign, int(rtf::HAlign::Right)},
              {rtf::prop::AnchorVRef, int(rtf::VRef::Paragraph)},
              {rtf::prop::AnchorY, 0},
              {rtf::prop::AnchorWidth, 1134},
              {rtf::prop::AnchorWrap, int(rtf::Wrap::None)}},
             QStringLiteral("Anlage"));
    QTextBlockFormat format;
    format.setProperty(rtf::prop::WidowControl, true);
    m.paragraph(long3, format);
    const auto c = compose(m.document());
    QCOMPARE(int(c->pages().size()), 2);
    QVERIFY(c->pages()[0].objects.empty());
    QCOMPARE(int(c->pages()[1].objects.size()), 1);
    const page::Line* first = lineWith(*c, QStringLiteral("Drei Zeilen"));
    QVERIFY(first);
    QVERIFY(std::any_of(c->pages()[1].lines.begin(), c->pages()[1].lines.end(),
                        [&](const page::Line& l) { return &l == first; }));
    QCOMPARE(qRound(c->mm(c->pages()[1].objects[0].rect.top() - first->rect.top()) * 10), 0);
}

void TestComposer::rowSplitsOnlyWhereItMay_data()
{
    QTest::addColumn<QByteArray>("rowWords");
    QTest::addColumn<QByteArray>("leftCell");
    QTest::addColumn<int>("bottomPad"); // twips below each cell's text
    QTest::addColumn<bool>("split");    // its lines that fit stay, the rest go on overleaf

    QTest::newRow("free: the lines that fit stay")
        << QByteArray() << QByteArray("Links") << 0 << true;
    QTest::newRow("free, bottom padding: the lines stay that leave room for it")
        << QByteArray("\\trpaddb400\\trpaddfb3") << QByteArray("Links") << 400 << true;
    QTest::newRow("kept with the next row, not together: the lines that fit stay")
        << QByteArray("\\trkeepfollow") << QByteArray("Links") << 0 << true;
    QTest::newRow("kept together: moves whole")
        << QByteArray("\\trkeep") << QByteArray("Links") << 0 << false;
    QTest::newRow("exact height: moves whole")
        << QByteArray("\\trrh-2500") << QByteArray("Links") << 0 << false;
    QTest::newRow("bottom padding below the first line does not fit: moves whole")
        << QByteArray("\\trpaddb1500\\trpaddfb3") << QByteArray("Links") << 1500 << false;
    QTest::newRow("a cell's first line does not fit: moves whole")
        << QByteArray() << QByteArray("\\fs144 Links") << 0 << false;
}

void TestComposer::rowSplitsOnlyWhereItMay()
{
    // A row begins three lines above the page's end. One that may be split keeps there the lines
    // of each cell that fit; one kept together, of exact height, or of which a cell could not
    // begin there goes whole to the next page.
    QFETCH(QByteArray, rowWords);
    QFETCH(QByteArray, leftCell);
    QFETCH(int, bottomPad);
    QFETCH(bool, split);
    const QByteArray head = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906"
                            "\\paperh16838\\margl1417\\margr1134\\margt1417\\margb1417 ";
    const QByteArray para = "\\pard\\plain\\sa0\\sl240\\slmult1\\f0\\fs24 ";
    const auto filler = [&](int n) {
        QByteArray out;
        for (int i = 1; i <= n; ++i)
            out += para + "Zeile " + QByteArray::number(i) + "\\par ";
        return out;
    };
    const Read probe = composeRtf(head + filler(200) + "}");
    const int perPage = int(linesOf(probe.pages->pages().at(0), page::Story::Body).size());

    QByteArray right;
    for (int i = 1; i <= 8; ++i)
        right += "Rechts " + QByteArray::number(i) + (i < 8 ? "\\par " : "");
    const QByteArray cell = "\\pard\\plain\\intbl\\sa0\\sl240\\slmult1\\f0\\fs24 ";
    const Read read = composeRtf(head + filler(perPage - 3) + "\\trowd\\trgaph108\\trleft-108" +
                                 rowWords + "\\cellx5000\\cellx9000" + cell + leftCell + "\\cell " +
                                 cell + right + "\\cell\\row " + para + "Danach\\par}");
    const page::Composition& c = *read.pages;
    QCOMPARE(pageOf(c, QStringLiteral("Rechts 8")), 1);
    QCOMPARE(pageOf(c, QStringLiteral("Links")), split ? 0 : 1);
    QCOMPARE(pageOf(c, QStringLiteral("Rechts 1")), split ? 0 : 1);
    const page::Page& one = c.pages()[0];
    for (const page::Line& line : one.lines)
        if (!line.text.startsWith(QLatin1String("Zeile")))
            QVERIFY2(line.rect.bottom() + bottomPad / c.twips(1) <= one.body.bottom() + 0.5,
                     qPrintable(line.text));
    if (split) {
        // The lines go on in order, the next at the top of the following page.
        const page::Line* foot = nullptr;
        for (const page::Line& line : one.lines)
            if (line.text.startsWith(QLatin1String("Rechts")))
                foot = &line;
        QVERIFY(foot);
        const int n = foot->text.mid(7).trimmed().toInt();
        int page = -1;
        const page::Line* next = lineWith(c, QStringLiteral("Rechts %1").arg(n + 1), &page);
        QCOMPARE(page, 1);
        QCOMPARE(qRound(next->rect.top()), qRound(c.pages()[1].body.top()));
        if (bottomPad == 0)
            QCOMPARE(n, 3);
    } else {
        const page::Line* first = lineWith(c, QStringLiteral("Rechts 1"));
        QCOMPARE(qRound(first->rect.top()), qRound(c.pages()[1].body.top()));
    }
}

void TestComposer::topBorderAddsToTheRow_data()
{
    QTest::addColumn<QByteArray>("border");
    QTest::addColumn<int>("above");   // what the border adds above the first row's text
    QTest::addColumn<int>("between"); // between the rows: the wider of the two borders that meet
    QTest::addColumn<int>("below");   // what the last row's bottom border adds below the table

    QTest::newRow("no border") << QByteArray() << 0 << 0 << 0;
    QTest::newRow("half a point") << QByteArray("\\clbrdrt\\brdrs\\brdrw10 ") << 10 << 10 << 0;
    QTest::newRow("one and a half points")
        << QByteArray("\\clbrdrt\\brdrs\\brdrw30 ") << 30 << 30 << 0;
    QTest::newRow("a border set to none") << QByteArray("\\clbrdrt\\brdrnone ") << 0 << 0 << 0;
    QTest::newRow("three points above and below")
        << QByteArray("\\clbrdrt\\brdrs\\brdrw60 \\clbrdrb\\brdrs\\brdrw60 ") << 60 << 60 << 60;
    QTest::newRow("below only") << QByteArray("\\clbrdrb\\brdrs\\brdrw30 ") << 0 << 30 << 30;
    // Two lines of the width with as much space between them.
    QTest::newRow("double, one point")
        << QByteArray("\\clbrdrt\\brdrdb\\brdrw20 ") << 60 << 60 << 0;
    QTest::newRow("double above and below")
        << QByteArray("\\clbrdrt\\brdrdb\\brdrw10 \\clbrdrb\\brdrdb\\brdrw10 ") << 30 << 30 << 30;
    QTest::newRow("double below a single")
        << QByteArray("\\clbrdrt\\brdrs\\brdrw30 \\clbrdrb\\brdrdb\\brdrw20 ") << 30 << 60 << 60;
}

void TestComposer::topBorderAddsToTheRow()
{
    QFETCH(QByteArray, border);
    QFETCH(int, above);
    QFETCH(int, between);
    QFETCH(int, below);
    const QByteArray row = "\\trowd\\trgaph108\\trleft-108" + border + "\\cellx4000";
    const QByteArray cell = "\\pard\\plain\\intbl\\sa0\\sl240\\slmult1\\f0\\fs20 ";
    const Read read =
        composeRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Carlito;}}\\paperw11906\\paperh16838\\margl1417"
                   "\\margr1134\\margt1417\\margb1417 " +
                   row + cell + "Erste\\cell\\row " + row + cell + "Zweite\\cell\\row " +
                   "\\pard\\plain\\f0\\fs20 Danach\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* first = lineWith(c, QStringLiteral("Erste"));
    const page::Line* second = lineWith(c, QStringLiteral("Zweite"));
    const page::Line* after = lineWith(c, QStringLiteral("Danach"));
    QVERIFY(first && second && after);
    // The text of each row begins below the row's top border, or the bottom border of the row
    // above where that is wider; the paragraph after the table stands below the last row's bottom
    // border.
    QCOMPARE(qRound(c.twips(first->rect.top() - c.pages()[0].body.top())), above);
    QCOMPARE(qRound(c.twips(second->rect.top() - first->rect.bottom())), between);
    QCOMPARE(qRound(c.twips(after->rect.top() - second->rect.bottom())), below);
}

void TestComposer::borderLinesAsPainted_data()
{
    QTest::addColumn<QByteArray>("border");
    QTest::addColumn<int>("lines");   // runs of ink down the middle of the cell, above its text
    QTest::addColumn<qreal>("inkMm"); // how much of that is ink

    QTest::newRow("single") << QByteArray("\\brdrs\\brdrw60 ") << 1 << 1.06;
    QTest::newRow("double") << QByteArray("\\brdrdb\\brdrw60 ") << 2 << 2.12;
}

void TestComposer::borderLinesAsPainted()
{
    QFETCH(QByteArray, border);
    QFETCH(int, lines);
    QFETCH(qreal, inkMm);
    const PaintedSheet sheet = paintFirstPage(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Carlito;}}\\paperw11906\\paperh16838\\margl1417"
        "\\margr1134\\margt1417\\margb1417 \\trowd\\trgaph108\\trleft-108\\clbrdrt" +
        border +
        "\\cellx4000\\pard\\plain\\intbl\\f0\\fs20 Zelle\\cell\\row "
        "\\pard\\plain\\f0\\fs20 Danach\\par}");
    const QImage& device = sheet.device;
    const page::Composition* c = sheet.pages.get();
    const page::Line* cell = lineWith(*c, QStringLiteral("Zelle"));
    QVERIFY(cell);
    // Down a column of the cell right of its text, from above the table to the text's top: the
    // border's lines stand in the room the row makes above its text, none across the text.
    const int x = qRound(50 * dotsPerMm);
    int runs = 0, inked = 0;
    bool before = false;
    for (int y = qRound(c->pages()[0].body.top() - 3 * dotsPerMm); y < qFloor(cell->rect.top());
         ++y) {
        const bool ink = qGray(device.pixel(x, y)) < 128;
        runs += ink && !before;
        inked += ink;
        before = ink;
    }
    QCOMPARE(runs, lines);
    QVERIFY2(std::abs(inked / dotsPerMm - inkMm) < 0.2,
             qPrintable(QString::number(inked / dotsPerMm)));
}

void TestComposer::emptyParagraphAfterATable()
{
    // The empty paragraph after a table is as high as its mark (11 points at 115 %), as the empty
    // paragraph before it is, not as high as the table's 10-point text.
    const QByteArray empty = "\\pard\\plain\\sa0\\sl276\\slmult1\\f0\\fs22 {\\fs20 }\\par ";
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Carlito;}}\\paperw11906\\paperh16838\\margl1417\\margr1134"
        "\\margt1417\\margb1417 \\pard\\plain\\sa0\\f0\\fs22 Davor\\par " +
        empty +
        "\\trowd\\trgaph108\\trleft-108\\cellx4000\\pard\\plain\\intbl\\sa0\\sl240\\slmult1\\f0\\fs20 Zelle\\cell"
        "\\pard\\plain\\intbl\\f0\\fs22 {\\trowd\\trgaph108\\trleft-108\\cellx4000\\row}" +
        empty + "\\pard\\plain\\sa0\\f0\\fs22 Danach\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* before = lineWith(c, QStringLiteral("Davor"));
    const page::Line* cell = lineWith(c, QStringLiteral("Zelle"));
    const page::Line* after = lineWith(c, QStringLiteral("Danach"));
    QVERIFY(before && cell && after);
    const qreal emptyBefore = cell->rect.top() - before->rect.bottom();
    const qreal emptyAfter = after->rect.top() - cell->rect.bottom();
    QVERIFY(emptyBefore > cell->rect.height() * 1.1);
    QCOMPARE(qRound(c.twips(emptyAfter)), qRound(c.twips(emptyBefore)));
}

void TestComposer::emptyParagraphIsAsHighAsItsMark_data()
{
    QTest::addColumn<QByteArray>("marks"); // two empty paragraphs whose marks are 20 points

    // The paragraph's own font is 30 points; its marks are 20 points wherever they are set, the
    // letter's first paragraph among them.
    QTest::newRow("marks set in the paragraph") << QByteArray(R"(\f0\fs40 \par \par )");
    QTest::newRow("marks set in a group") << QByteArray(R"({\f0\fs40 \par \par })");
    QTest::newRow("each mark in a group of its own")
        << QByteArray(R"({\f0\fs40 \par}{\f0\fs40 \par})");
}

void TestComposer::emptyParagraphIsAsHighAsItsMark()
{
    QFETCH(QByteArray, marks);
    const QByteArray rtf = R"({\rtf1\ansi{\fonttbl{\f0 Liberation Serif;}{\f1 Liberation Sans;}})"
                           R"(\paperw11906\paperh16838\margl1417\margr1134\margt1417\margb1417)"
                           R"(\pard\plain\f1\fs60 )" +
                           marks + R"({\f0\fs40 Danach\par}})";
    const Read read = composeRtf(rtf);
    const page::Composition& c = *read.pages;
    const page::Line* after = lineWith(c, QStringLiteral("Danach"));
    QVERIFY(after);
    // Each empty line is as high as the 20-point line of text below them.
    QCOMPARE(qRound(c.twips(after->rect.top())) - 1417, 2 * qRound(c.twips(after->rect.height())));
}

void TestComposer::emptyParagraphBeforeAFrame_data()
{
    QTest::addColumn<QByteArray>("between");
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<bool>("gap");
    // Qt keeps a paragraph of its own between the table and the frame; the letter's own empty
    // paragraph there is a blank line, as in the word processor.
    const QByteArray frame =
        "\\pard\\plain\\phpg\\posx8000\\pvpara\\posy0\\absw2000\\f0\\fs22 Rahmen\\par "
        "\\pard\\plain\\f0\\fs22 Danach\\par}";
    const QByteArray empty = "\\pard\\plain\\f0\\fs22 \\par ";
    QTest::newRow("the letter's empty paragraph") << empty << frame << true;
    QTest::newRow("none") << QByteArray() << frame << false;
    // So between two tables: rows of other edges that follow with no paragraph between go on
    // straight below, an empty paragraph between them keeps its line.
    const QByteArray table = "\\trowd\\trgaph108\\trleft0\\cellx2000\\cellx7000\\pard\\plain\\intbl"
                             "\\f0\\fs22 Danach\\cell\\pard\\plain\\intbl\\f0\\fs22 B\\cell"
                             "\\pard\\plain\\intbl\\row \\pard\\plain\\f0\\fs22 Ende\\par}";
    QTest::newRow("the letter's empty paragraph before a table") << empty << table << true;
    QTest::newRow("two of them before a table") << empty + empty << table << true;
    QTest::newRow("none before a table") << QByteArray() << table << false;
    // A section's mark after a table, in a paragraph of its own, is a blank line too; right
    // after the row it is none.
    const QByteArray section = "\\pard\\plain\\f0\\fs22 \\sect\\sectd\\sbknone ";
    QTest::newRow("a paragraph ending the section, a table next") << section << table << true;
    QTest::newRow("the section ending at the row, a table next")
        << QByteArray("\\sect\\sectd\\sbknone ") << table << false;
    QTest::newRow("a paragraph ending the section, text next")
        << section << QByteArray("\\pard\\plain\\f0\\fs22 Danach\\par}") << true;
}

void TestComposer::emptyParagraphBeforeAFrame()
{
    QFETCH(QByteArray, between);
    QFETCH(QByteArray, next);
    QFETCH(bool, gap);
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw11906\\paperh16838\\margl1417"
        "\\margr1134\\margt1417\\margb1417 "
        "\\trowd\\trgaph108\\trleft0\\cellx4000\\pard\\plain\\intbl\\f0\\fs22 Zelle\\cell"
        "\\pard\\plain\\intbl\\row " +
        between + next);
    const page::Composition& c = *read.pages;
    const page::Line* cell = lineWith(c, QStringLiteral("Zelle"));
    const page::Line* after = lineWith(c, QStringLiteral("Danach"));
    QVERIFY(cell && after);
    const qreal space = after->rect.top() - cell->rect.bottom();
    if (gap)
        QVERIFY2(space > cell->rect.height() * 0.9, qPrintable(QString::number(space)));
    else
        QVERIFY2(space < cell->rect.height() * 0.5, qPrintable(QString::number(space)));
}

void TestComposer::emptyFirstParagraphBeforeAFrame_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("printed") << 0;
    QTest::newRow("shown: the first page alone") << 1;
    QTest::newRow("shown: the rest on a copy made in pieces") << 2;
}

void TestComposer::emptyFirstParagraphBeforeAFrame()
{
    QFETCH(int, way);
    // The letter's first paragraph, empty, before a frame anchored to the second: a blank line
    // above the second, as further down the letter; on screen as on paper, however the view
    // copies the letter to compose on.
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw11906\\paperh16838"
                     "\\margl1417\\margr1134\\margt1417\\margb1417 \\pard\\plain\\f0\\fs22 \\par "
                     "\\pard\\plain\\phpg\\posx8000\\pvpara\\posy0\\absw2000\\f0\\fs22 Rahmen\\par "
                     "\\pard\\plain\\f0\\fs22 Danach\\par ";
    for (int i = 0; i < 1000; ++i) // more than the opening copied for one page
        rtf += "\\pard\\plain\\f0\\fs22 " + filler.arg(i).toUtf8() + "\\par ";
    const Read read = composeRtf(rtf + "}");
    std::unique_ptr<page::Composition> opening, rest;
    if (way > 0) {
        QImage device = printerImage();
        page::Letter letter;
        letter.document = read.letter.body.get();
        letter.sections = read.letter.sections;
        if (letter.sections.empty()) {
            letter.sections.emplace_back();
            letter.sections.back().page = read.letter.page;
        }
        opening = page::compose(letter, device, page::ForView{.pageLimit = 1});
        QVERIFY(opening->partial());
        if (way == 2) {
            page::LetterCopy pieces(*read.letter.body);
            while (!pieces.copyMore(200)) { }
            page::ForView view;
            view.previous = opening.get();
            view.changedFrom = std::numeric_limits<int>::max();
            view.copy = pieces.take();
            rest = page::compose(letter, device, view);
        }
    }
    const page::Composition& c = rest ? *rest : opening ? *opening : *read.pages;
    const page::Line* after = lineWith(c, QStringLiteral("Danach"));
    QVERIFY(after);
    const qreal below = after->rect.top() - c.pages()[0].body.top();
    QVERIFY2(below > after->rect.height() * 0.9, qPrintable(QString::number(below)));
}

void TestComposer::firstPageAloneAsInTheWhole_data()
{
    QTest::addColumn<int>("halfPoints"); // the text's size
    QTest::addColumn<int>("paragraphs");
    QTest::newRow("a page of a business letter") << 22 << 1000;
    QTest::newRow("small print: the page holds more than its share tried first") << 6 << 2000;
}

void TestComposer::firstPageAloneAsInTheWhole()
{
    QFETCH(int, halfPoints);
    QFETCH(int, paragraphs);
    // The view's first page, composed alone on a copy of the letter's opening, is the first page
    // of the whole letter, however much of the letter it holds.
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw11906\\paperh16838"
                     "\\margl1134\\margr1134\\margt1134\\margb1134 ";
    const QByteArray paragraph = "\\pard\\plain\\f0\\fs" + QByteArray::number(halfPoints) + " ";
    for (int i = 0; i < paragraphs; ++i)
        rtf += paragraph + filler.arg(i).repeated(3).toUtf8() + "\\par ";
    const Read read = composeRtf(rtf + "}");
    QImage device = printerImage();
    page::Letter letter;
    letter.document = read.letter.body.get();
    letter.sections = read.letter.sections;
    if (letter.sections.empty()) {
        letter.sections.emplace_back();
        letter.sections.back().page = read.letter.page;
    }
    const auto opening = page::compose(letter, device, page::ForView{.pageLimit = 1});
    QVERIFY(opening->partial());
    QVERIFY(read.pages->pages().size() > 1);
    const std::vector<page::Line>& alone = opening->pages()[0].lines;
    const std::vector<page::Line>& whole = read.pages->pages()[0].lines;
    QCOMPARE(alone.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        QCOMPARE(alone[i].text, whole[i].text);
        QCOMPARE(alone[i].rect, whole[i].rect);
    }
}

void TestComposer::lastParagraphMarkMakesNoPage_data()
{
    QTest::addColumn<QByteArray>("before"); // before the lines
    QTest::addColumn<QByteArray>("after");  // after the twenty lines that fill the page
    QTest::addColumn<int>("pages");
    QTest::newRow("the last mark") << QByteArray() << QByteArray() << 1;
    QTest::newRow("with a footer in the margin")
        << QByteArray("{\\footer \\pard\\plain\\f0\\fs16 Fuss\\par}") << QByteArray() << 1;
    QTest::newRow("in a section of its own")
        << QByteArray("\\pard\\plain\\f0\\fs22 Erste Seite\\par\\sect\\sectd\\sbkpage"
                      "{\\footer \\pard\\plain\\f0\\fs16 Fuss\\par}")
        << QByteArray() << 2;
    QTest::newRow("an empty paragraph of its own after them")
        << QByteArray() << QByteArray("\\pard\\plain\\sl-480\\slmult0\\f0\\fs22 \\par ") << 2;
    QTest::newRow("a page break after them") << QByteArray() << QByteArray("\\page ") << 2;
    QTest::newRow("a last paragraph with a page break before")
        << QByteArray() << QByteArray("\\pard\\plain\\pagebb\\f0\\fs22 Anlage\\par ") << 2;
}

void TestComposer::lastParagraphMarkMakesNoPage()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, pages);
    // Twenty lines of 24 points fill an A5 page with margins of 2 cm all round (481.9 points).
    QByteArray lines;
    for (int i = 0; i < 20; ++i)
        lines +=
            "\\pard\\plain\\sl-480\\slmult0\\f0\\fs22 Zeile " + QByteArray::number(i) + "\\par ";
    if (after == "\\page ")
        lines.chop(5);
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw8391\\paperh11906\\margl1134"
        "\\margr1134\\margt1134\\margb1134 " +
        before + lines + after + "}");
    QCOMPARE(int(read.pages->pages().size()), pages);
}

void TestComposer::pageBreakOfItsOwnKeepsItsMark_data()
{
    QTest::addColumn<QByteArray>("between"); // after "Text davor", before "Neue Seite"
    QTest::addColumn<bool>("atTop");         // the next page begins with "Neue Seite"
    // A paragraph of nothing but the break: its mark stays with the break on the page before.
    QTest::newRow("a paragraph of its own")
        << QByteArray("\\par\\pard\\plain\\f0\\fs28 \\page \\par ") << true;
    QTest::newRow("before the next paragraph's text") << QByteArray("\\par\\page ") << true;
    // After text the break ends the line; the mark after it is an empty line overleaf.
    QTest::newRow("after text") << QByteArray("\\page\\par ") << false;
    QTest::newRow("a second mark") << QByteArray("\\par\\page\\par\\par ") << false;
}

void TestComposer::pageBreakOfItsOwnKeepsItsMark()
{
    QFETCH(QByteArray, between);
    QFETCH(bool, atTop);
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw11906\\paperh16838\\margl1417"
        "\\margr1134\\margt1417\\margb1417 \\pard\\plain\\f0\\fs22 Text davor" +
        between + "\\pard\\plain\\f0\\fs22 Neue Seite\\par}");
    const page::Composition& c = *read.pages;
    QCOMPARE(int(c.pages().size()), 2);
    int onPage = -1;
    const page::Line* line = lineWith(c, QStringLiteral("Neue Seite"), &onPage);
    QVERIFY(line);
    QCOMPARE(onPage, 1);
    const qreal below = line->rect.top() - c.pages()[1].body.top();
    if (atTop)
        QVERIFY2(below < 0.5, qPrintable(QString::number(below)));
    else
        QVERIFY2(below > line->rect.height() * 0.9, qPrintable(QString::number(below)));
}

void TestComposer::tableTextAtTrleft_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<int>("second"); // where the second cell's text begins, from the margin
    QTest::addColumn<int>("first");
    const QByteArray padded = "\\trpaddl108\\trpaddr108\\trpaddfl3\\trpaddfr3";
    QTest::newRow("own padding, trleft -108")
        << "\\trleft-108" + padded + "\\cellx4000\\cellx8000" << 4000 << -108;
    QTest::newRow("own padding, trleft 0")
        << "\\trleft0" + padded + "\\cellx4000\\cellx8000" << 4000 << 0;
    QTest::newRow("gap only, trleft -108")
        << QByteArray("\\trleft-108\\cellx4000\\cellx8000") << 4000 << -108;
    QTest::newRow("gap only, trleft 0")
        << QByteArray("\\trleft0\\cellx4000\\cellx8000") << 4000 << 0;
    // LibreOffice writes no row padding and a cell padding of its own (\clpadt is the left one):
    // the edge at trleft, the text that padding in.
    QTest::newRow("no row padding, cells' own")
        << QByteArray("\\trleft0\\trpaddl0\\trpaddfl3\\clpadt150\\clpadft3\\cellx4000"
                      "\\clpadt150\\clpadft3\\cellx8000")
        << 4150 << 150;
    // There the table stands half the first cell's left border further left (a double border's
    // width is three lines'); a row padded by its own or by \trgaph stays where it is.
    QTest::newRow("cells' own padding, a border")
        << QByteArray(
               "\\trleft0\\trpaddl0\\trpaddfl3\\clbrdrl\\brdrs\\brdrw60 \\clpadt150\\clpadft3"
               "\\cellx4000\\clbrdrl\\brdrs\\brdrw60 \\clpadt150\\clpadft3\\cellx8000")
        << 4120 << 120;
    QTest::newRow("cells' own padding, a double border")
        << QByteArray("\\trleft0\\trpaddl0\\trpaddfl3\\clbrdrl\\brdrdb\\brdrw20 \\clpadt150"
                      "\\clpadft3\\cellx4000\\clpadt150\\clpadft3\\cellx8000")
        << 4120 << 120;
    QTest::newRow("gap only, a border")
        << QByteArray("\\trleft0\\clbrdrl\\brdrs\\brdrw60 \\cellx4000\\cellx8000") << 4000 << 0;
    // The text area is 9355 twips wide: the table keeps its widths past it and past the paper.
    QTest::newRow("past the margin") << QByteArray("\\trleft0\\cellx6000\\cellx12000") << 6000 << 0;
    QTest::newRow("past the paper") << QByteArray("\\trleft0\\cellx6000\\cellx20000") << 6000 << 0;
}

void TestComposer::tableTextAtTrleft()
{
    // The first cell's text stands at trleft and each cell's edge its left padding (trpaddl, else
    // trgaph) further out, so every later cell's text begins at the cellx before it; a table past
    // the margin is not narrowed.
    QFETCH(QByteArray, row);
    QFETCH(int, second);
    QFETCH(int, first);
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Carlito;}}\\paperw11906\\paperh16838\\margl1417\\margr1134 "
        "\\trowd\\trgaph108" +
        row +
        "\\pard\\plain\\intbl\\f0\\fs20 Zelle\\cell\\pard\\plain\\intbl\\f0\\fs20 Rechts\\cell\\row "
        "\\pard\\plain Danach\\par}");
    const page::Line* cell = lineWith(*read.pages, QStringLiteral("Zelle"));
    const page::Line* right = lineWith(*read.pages, QStringLiteral("Rechts"));
    QVERIFY(cell && right);
    QCOMPARE(qRound(read.pages->twips(cell->rect.left())) - 1417, first);
    QCOMPARE(qRound(read.pages->twips(right->rect.left())) - 1417, second);
}

void TestComposer::cellTextEndsClearOfItsRightBorder_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<int>("end"); // where the first cell's text ends, from the margin
    const auto ruled = [](const QByteArray& gap, const QByteArray& border) {
        return "\\trgaph" + gap + "\\trleft0\\clbrdrr" + border + " \\cellx4000\\cellx8000";
    };
    // The cells stand \\trgaph left of their \\cellx and the text as much again within them.
    QTest::newRow("no border") << QByteArray("\\trgaph0\\trleft0\\cellx4000\\cellx8000") << 4000;
    QTest::newRow("no gap, a border") << ruled("0", "\\brdrs\\brdrw30") << 3970;
    QTest::newRow("a border wider than twice the gap") << ruled("20", "\\brdrs\\brdrw60") << 3940;
    QTest::newRow("a border narrower than twice the gap")
        << ruled("57", "\\brdrs\\brdrw60") << 3886;
    QTest::newRow("a double border, three lines wide") << ruled("0", "\\brdrdb\\brdrw20") << 3940;
    // A row padded by its own \\trpaddr keeps that padding.
    QTest::newRow("the row's own padding")
        << QByteArray("\\trgaph0\\trleft0\\trpaddr0\\trpaddfr3\\clbrdrr\\brdrs\\brdrw60 "
                      "\\cellx4000\\cellx8000")
        << 4000;
}

void TestComposer::cellTextEndsClearOfItsRightBorder()
{
    QFETCH(QByteArray, row);
    QFETCH(int, end);
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Carlito;}}\\paperw11906\\paperh16838\\margl1417\\margr1134 "
        "\\trowd" +
        row +
        "\\pard\\plain\\intbl\\f0\\fs20 Zelle\\cell\\pard\\plain\\intbl\\f0\\fs20 Rechts\\cell\\row "
        "\\pard\\plain Danach\\par}");
    const page::Line* cell = lineWith(*read.pages, QStringLiteral("Zelle"));
    QVERIFY(cell);
    QCOMPARE(qRound(read.pages->twips(cell->rect.left())) - 1417, 0);
    QCOMPARE(qRound(read.pages->twips(cell->rect.right())) - 1417, end);
}

void TestComposer::nestedTableStandsInItsCell_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<int>("inset"); // the nested text's start right of the cell's own text
    QTest::newRow("trleft 0") << QByteArray("\\trgaph108\\trleft0") << 108;
    QTest::newRow("no gap") << QByteArray("\\trgaph0\\trleft0") << 0;
    QTest::newRow("indented") << QByteArray("\\trgaph108\\trleft567") << 675;
    QTest::newRow("trleft -108 stays in the cell") << QByteArray("\\trgaph108\\trleft-108") << 108;
}

void TestComposer::nestedTableStandsInItsCell()
{
    // A nested table's left edge stands trleft right of its cell's text, never left of it, and
    // its text its padding further in, as the word processor prints it.
    QFETCH(QByteArray, row);
    QFETCH(int, inset);
    const QByteArray nested = "{\\*\\nesttableprops \\trowd" + row +
                              "\\cellx1400\\cellx2800\\nestrow}{\\nonesttables \\par}";
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Carlito;}}\\paperw11906\\paperh16838\\margl1417\\margr1134 "
        "\\trowd\\trgaph108\\trleft-108\\cellx3000\\cellx6000"
        "\\pard\\plain\\intbl\\itap2\\f0\\fs20 Innen\\nestcell\\pard\\plain\\intbl\\itap2\\f0\\fs20 "
        "Daneben\\nestcell" +
        nested +
        "\\pard\\plain\\intbl\\itap1\\f0\\fs20 Zelle\\cell\\pard\\plain\\intbl\\f0\\fs20 Rechts\\cell"
        "\\pard\\plain\\intbl\\row \\pard\\plain Danach\\par}");
    const page::Line* inner = lineWith(*read.pages, QStringLiteral("Innen"));
    const page::Line* cell = lineWith(*read.pages, QStringLiteral("Zelle"));
    QVERIFY(inner && cell);
    QCOMPARE(qRound(read.pages->twips(inner->rect.left() - cell->rect.left())), inset);
}

void TestComposer::rowsStandByTheirOwnEdges_data()
{
    QTest::addColumn<QByteArray>("upper");
    QTest::addColumn<QByteArray>("lower");
    QTest::addColumn<int>("upperLeft"); // where each row's first text begins, from the margin
    QTest::addColumn<int>("lowerLeft");
    QTest::addColumn<bool>("upperWraps"); // the upper row's last cell is too narrow for its text
    // The text area is 9355 twips wide. Rows that follow each other are one table, each row
    // standing where its own alignment, \trleft and \cellx put it.
    QTest::newRow("a centred row above one on the left")
        << QByteArray("\\trqc\\trgaph108\\cellx1559\\cellx3118\\cellx4677")
        << QByteArray("\\trgaph108\\trleft-108\\cellx3293\\cellx6694\\cellx10095")
        << (9355 - 4677) / 2 + 108 << -108 << true;
    QTest::newRow("a row on the right above a centred one")
        << QByteArray("\\trqr\\trgaph108\\cellx2000\\cellx4000")
        << QByteArray("\\trqc\\trgaph108\\cellx3000\\cellx6000") << 9355 - 4000 + 108
        << (9355 - 6000) / 2 + 108 << true;
    QTest::newRow("rows indented differently")
        << QByteArray("\\trgaph108\\trleft0\\cellx3000\\cellx9000")
        << QByteArray("\\trgaph108\\trleft-500\\cellx2000\\cellx9000") << 0 << -500 << false;
    QTest::newRow("a row shorter than the one below")
        << QByteArray("\\trgaph108\\trleft0\\cellx2000\\cellx4000")
        << QByteArray("\\trgaph108\\trleft0\\cellx3000\\cellx6000\\cellx9000") << 0 << 0 << true;
}

void TestComposer::rowsStandByTheirOwnEdges()
{
    QFETCH(QByteArray, upper);
    QFETCH(QByteArray, lower);
    QFETCH(int, upperLeft);
    QFETCH(int, lowerLeft);
    QFETCH(bool, upperWraps);
    const auto row = [](const QByteArray& def, const QByteArray& word, const QByteArray& last) {
        QByteArray out = "\\trowd" + def + " ";
        const int cells = int(def.count("cellx"));
        for (int k = 0; k < cells; ++k)
            out += "\\pard\\plain\\intbl\\f0\\fs20 " +
                   (k == 0           ? word
                    : k == cells - 1 ? last
                                     : "x") +
                   "\\cell";
        return out + "\\row ";
    };
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Carlito;}}\\paperw11906\\paperh16838\\margl1417\\margr1134 " +
        row(upper, "Oben", "Anfang eins zwei drei vier fuenf sechs sieben acht neun Ende") +
        row(lower, "Unten", "y") + "\\pard\\plain Danach\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* top = lineWith(c, QStringLiteral("Oben"));
    const page::Line* bottom = lineWith(c, QStringLiteral("Unten"));
    const page::Line* start = lineWith(c, QStringLiteral("Anfang"));
    const page::Line* end = lineWith(c, QStringLiteral("Ende"));
    QVERIFY(top && bottom && start && end);
    QCOMPARE(qRound(c.twips(top->rect.left())) - 1417, upperLeft);
    QCOMPARE(qRound(c.twips(bottom->rect.left())) - 1417, lowerLeft);
    QCOMPARE(end->rect.top() > start->rect.top(), upperWraps);
}

void TestComposer::cellsPastTheLastCellx_data()
{
    QTest::addColumn<QByteArray>("past"); // what follows the last defined cell in the row
    QTest::addColumn<bool>("lastWraps");  // the last defined cell's text no longer fits in it
    QTest::newRow("empty cells, as written around a nested table")
        << QByteArray("\\cell\\cell") << false;
    QTest::newRow("a cell that holds text shares the last cell's width")
        << QByteArray("\\pard\\intbl Mehr\\cell") << true;
}

void TestComposer::cellsPastTheLastCellx()
{
    QFETCH(QByteArray, past);
    QFETCH(bool, lastWraps);
    // Three cells defined, the last one 6000 twips wide: its text of about 3500 twips fits in
    // it on one line, not in half of it.
    const QByteArray def = "\\trowd\\trgaph108\\trleft-108\\cellx2000\\cellx3000\\cellx9000 ";
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Carlito;}}\\paperw11906\\paperh16838\\margl1417\\margr1134 " +
        def + "\\pard\\plain\\intbl\\f0\\fs20 Links\\cell\\pard\\plain\\intbl\\f0\\fs20 x\\cell" +
        "\\pard\\plain\\intbl\\f0\\fs20 Anfang eins zwei drei vier fuenf sechs sieben acht Ende\\cell" +
        past + "\\row " + def +
        "\\pard\\plain\\intbl\\f0\\fs20 y\\cell\\pard\\plain\\intbl\\f0\\fs20 y\\cell"
        "\\pard\\plain\\intbl\\f0\\fs20 Unten\\cell\\row \\pard\\plain Danach\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* start = lineWith(c, QStringLiteral("Anfang"));
    const page::Line* end = lineWith(c, QStringLiteral("Ende"));
    const page::Line* below = lineWith(c, QStringLiteral("Unten"));
    QVERIFY(start && end && below);
    QCOMPARE(end->rect.top() > start->rect.top(), lastWraps);
    // The cell stands where its \\cellx puts it, as the one below it.
    QCOMPARE(qRound(c.twips(start->rect.left())), qRound(c.twips(below->rect.left())));
    if (past.contains("Mehr"))
        QVERIFY(lineWith(c, QStringLiteral("Mehr")));
}

void TestComposer::cellLinesBreakAsTheBodysDo_data()
{
    QTest::addColumn<QByteArray>("spacing");

    QTest::newRow("single") << QByteArray("\\sl240\\slmult1");
    QTest::newRow("one and a half") << QByteArray("\\sl360\\slmult1");
    QTest::newRow("double") << QByteArray("\\sl480\\slmult1");
    QTest::newRow("exactly 15 points") << QByteArray("\\sl-300\\slmult0");
    QTest::newRow("at least 15 points") << QByteArray("\\sl300\\slmult0");
}

void TestComposer::cellLinesBreakAsTheBodysDo()
{
    // The same lines run over the page's end once as a paragraph of the body and once in a cell
    // with no borders and no padding, both below a paragraph whose space before moves them down
    // a point at a time: the page's end takes the same line to the next page in both, a line
    // whose text fits staying, what line spacing adds below it hanging past the end.
    QFETCH(QByteArray, spacing);
    QByteArray lines;
    for (int i = 1; i <= 70; ++i)
        lines += "Zeile " + QByteArray::number(i) + (i < 70 ? "\\line " : "");
    const QByteArray para = "\\pard\\plain\\sa0" + spacing + "\\f0\\fs24 ";
    const auto firstOverleaf = [](const page::Composition& c) {
        const page::Line* head = nullptr;
        for (const page::Line& line : c.pages()[1].lines)
            if (line.story == page::Story::Body && (!head || line.rect.top() < head->rect.top()))
                head = &line;
        return head ? head->text.trimmed() : QString();
    };
    for (int before = 0; before <= 400; before += 20) {
        const QByteArray head = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906"
                                "\\paperh16838\\margl1417\\margr1134\\margt1417\\margb1417 "
                                "\\pard\\plain\\sa0\\sb" +
                                QByteArray::number(before) + "\\f0\\fs24 Oben\\par ";
        const Read body = composeRtf(head + para + lines + "\\par}");
        const QByteArray cell = "\\pard\\plain\\intbl\\sa0" + spacing + "\\f0\\fs24 ";
        const Read table = composeRtf(head + "\\trowd\\trgaph0\\trleft0\\cellx9000" + cell + lines +
                                      "\\cell\\row \\pard\\plain\\f0\\fs24 Danach\\par}");
        QVERIFY(body.pages->pages().size() >= 2 && table.pages->pages().size() >= 2);
        QCOMPARE(firstOverleaf(*table.pages), firstOverleaf(*body.pages));
    }
}

void TestComposer::rowEndingAPageLeavesRoomForItsBorder_data()
{
    QTest::addColumn<QByteArray>("border");
    QTest::addColumn<int>("width"); // twips the border takes between two rows

    QTest::newRow("no border") << QByteArray() << 0;
    QTest::newRow("half a point") << QByteArray("\\brdrs\\brdrw10 ") << 10;
    QTest::newRow("four points") << QByteArray("\\brdrs\\brdrw80 ") << 80;
    QTest::newRow("double, one point") << QByteArray("\\brdrdb\\brdrw20 ") << 60;
}

void TestComposer::rowEndingAPageLeavesRoomForItsBorder()
{
    // Rows of one exact line each, their top and bottom borders alike, run over the page's end;
    // the paragraph above them leaves half a border's width between the old rule's last row and
    // the page's end. The row the page ends with is closed there by its bottom border: it stands
    // on the page only with that border's room below it, as the table's last row does.
    QFETCH(QByteArray, border);
    QFETCH(int, width);
    const int body = 16838 - 2 * 1417, line = 240;
    const int pitch = width + line;
    const int before = (body - line - width / 2) % pitch;
    const QByteArray edge =
        border.isEmpty() ? QByteArray() : "\\clbrdrt" + border + "\\clbrdrb" + border;
    const QByteArray row = "\\trowd\\trgaph108\\trleft-108" + edge + "\\cellx5000";
    const QByteArray cell = "\\pard\\plain\\intbl\\sa0\\sl-240\\slmult0\\f0\\fs20 ";
    QByteArray rows;
    for (int i = 1; i <= 80; ++i)
        rows += row + cell + "Reihe " + QByteArray::number(i) + "\\cell\\row ";
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838\\margl1417"
        "\\margr1134\\margt1417\\margb1417 \\pard\\plain\\sa0\\sb" +
        QByteArray::number(before) + "\\sl-240\\slmult0\\f0\\fs20 Oben\\par " + rows +
        "\\pard\\plain\\f0\\fs20 Danach\\par}");
    const page::Composition& c = *read.pages;
    const int room = body - before - line;
    const int onFirst = (room - width) / pitch;
    QCOMPARE(pageOf(c, QStringLiteral("Reihe %1").arg(onFirst)), 0);
    QCOMPARE(pageOf(c, QStringLiteral("Reihe %1").arg(onFirst + 1)), 1);
    // The next page's first row begins at the body's top, below its own top border.
    const page::Line* head = lineWith(c, QStringLiteral("Reihe %1").arg(onFirst + 1));
    QVERIFY(head);
    QCOMPARE(qRound(c.twips(head->rect.top() - c.pages()[1].body.top())), width);
}

void TestComposer::tallRowGoesOnOverThePages_data()
{
    QTest::addColumn<QByteArray>("rowWords");
    QTest::addColumn<int>("rowStartsOn"); // the page of the row's first line
    QTest::addColumn<bool>("split");      // its lines go on at the next page's top

    QTest::newRow("taller than a page: split where the page ends") << QByteArray() << 0 << true;
    QTest::newRow("kept together, but no page holds it: split where it stands")
        << QByteArray("\\trkeep") << 0 << true;
}

void TestComposer::tallRowGoesOnOverThePages()
{
    // One row whose right cell holds more lines than a page: it begins below the paragraph before
    // it, fills the page and goes on at the top of the next, both cells' borders on each page.
    QFETCH(QByteArray, rowWords);
    QFETCH(int, rowStartsOn);
    QFETCH(bool, split);
    QByteArray lines;
    for (int i = 1; i <= 70; ++i)
        lines += "Zeile " + QByteArray::number(i) + (i < 70 ? "\\par " : "");
    const QByteArray row = "\\trowd\\trgaph108\\trleft-108" + rowWords +
                           "\\clbrdrt\\brdrs\\brdrw10\\cellx3000"
                           "\\clbrdrt\\brdrs\\brdrw10\\cellx8000";
    const QByteArray cell = "\\pard\\plain\\intbl\\sa0\\sl240\\slmult1\\f0\\fs24 ";
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838\\margl1417"
        "\\margr1134\\margt1417\\margb1417 \\pard\\plain\\sa0\\f0\\fs24 Davor\\par " +
        row + cell + "Links\\cell " + cell + lines +
        "\\cell\\row \\pard\\plain\\f0\\fs24 Danach\\par}");
    const page::Composition& c = *read.pages;
    int page = -1;
    const page::Line* first = lineWith(c, QStringLiteral("Zeile 1"), &page);
    QVERIFY(first);
    QCOMPARE(page, rowStartsOn);
    QCOMPARE(pageOf(c, QStringLiteral("Links")), rowStartsOn);
    const page::Line* before = lineWith(c, QStringLiteral("Davor"));
    if (rowStartsOn == 0) // the row begins right below the paragraph, its border's width on
        QCOMPARE(qRound(c.twips(first->rect.top() - before->rect.bottom())), 10);
    const page::Line* last = lineWith(c, QStringLiteral("Zeile 70"), &page);
    QCOMPARE(page, 1);
    if (!split)
        return;
    // No line stands below the body, and the first line on the next page stands at its top,
    // below the border the row's part there begins with.
    const page::Page& one = c.pages()[0];
    const page::Page& two = c.pages()[1];
    for (const page::Line& line : one.lines)
        QVERIFY2(line.rect.bottom() <= one.body.bottom() + 0.5, qPrintable(line.text));
    const page::Line* head = nullptr;
    for (const page::Line& line : two.lines)
        if (line.story == page::Story::Body && (!head || line.rect.top() < head->rect.top()))
            head = &line;
    QVERIFY(head && head->text.startsWith(QLatin1String("Zeile")));
    QCOMPARE(qRound(c.twips(head->rect.top() - two.body.top())), 10);
    // The lines go on in order: the one before the head is the last on the first page.
    const int n = head->text.mid(6).trimmed().toInt();
    QVERIFY(n > 40);
    const page::Line* foot = nullptr;
    for (const page::Line& line : one.lines)
        if (!foot || line.rect.top() > foot->rect.top())
            foot = &line;
    QCOMPARE(foot->text.trimmed(), QStringLiteral("Zeile %1").arg(n - 1));
    const page::Line* after = lineWith(c, QStringLiteral("Danach"), &page);
    QCOMPARE(page, 1);
    QCOMPARE(qRound(after->rect.top()), qRound(last->rect.bottom()));
}

void TestComposer::splitRowsRestKeepsItsSpaceBefore_data()
{
    QTest::addColumn<int>("before"); // twips before each paragraph of the cell
    QTest::addColumn<int>("lines");  // of each paragraph

    QTest::newRow("no space before") << 0 << 1;
    QTest::newRow("twelve points before") << 240 << 1;
    QTest::newRow("twelve points before, the cut inside a paragraph") << 240 << 8;
    QTest::newRow("no space before, the cut inside a paragraph") << 0 << 8;
}

void TestComposer::splitRowsRestKeepsItsSpaceBefore()
{
    // A row's part overleaf begins with the space before of the paragraph it goes on with,
    // below the row's top: whether that paragraph begins there or goes on from the page before.
    QFETCH(int, before);
    QFETCH(int, lines);
    QByteArray text;
    const QByteArray cell = "\\pard\\plain\\intbl\\sa0\\sb" + QByteArray::number(before) +
                            "\\sl240\\slmult1\\f0\\fs24 ";
    for (int i = 1; i <= 70; ++i)
        text += (i % lines == 1 || lines == 1 ? cell : QByteArray("\\line ")) + "Zeile " +
                QByteArray::number(i) + (i < 70 && i % lines == 0 ? "\\par " : "");
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838\\margl1417"
        "\\margr1134\\margt1417\\margb1417 \\trowd\\trgaph108\\trleft-108\\cellx8000" +
        text + "\\cell\\row \\pard\\plain\\f0\\fs24 Danach\\par}");
    const page::Composition& c = *read.pages;
    QVERIFY(c.pages().size() >= 2);
    const page::Page& two = c.pages()[1];
    const page::Line* head = nullptr;
    for (const page::Line& line : two.lines)
        if (line.story == page::Story::Body && (!head || line.rect.top() < head->rect.top()))
            head = &line;
    QVERIFY(head && head->text.startsWith(QLatin1String("Zeile")));
    if (lines > 1) // the cut falls inside a paragraph
        QVERIFY2(head->text.mid(6).trimmed().toInt() % lines != 1, qPrintable(head->text));
    QCOMPARE(qRound(c.twips(head->rect.top() - two.body.top())), before);
}

void TestComposer::headingRowHeadsASplitRowsRest()
{
    // The table's heading row stands above the part of a split row that goes on on the next page,
    // and the rest of the row's lines below it.
    QByteArray lines;
    for (int i = 1; i <= 70; ++i)
        lines += "Zeile " + QByteArray::number(i) + (i < 70 ? "\\par " : "");
    const QByteArray cell = "\\pard\\plain\\intbl\\sa0\\sl240\\slmult1\\f0\\fs24 ";
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838\\margl1417"
        "\\margr1134\\margt1417\\margb1417 "
        "\\trowd\\trgaph108\\trleft-108\\trhdr\\cellx8000" +
        cell + "Kopfzeile\\cell\\row \\trowd\\trgaph108\\trleft-108\\cellx8000" + cell + lines +
        "\\cell\\row \\pard\\plain\\f0\\fs24 Danach\\par}");
    const page::Composition& c = *read.pages;
    QCOMPARE(int(c.pages().size()), 2);
    std::vector<const page::Line*> second = linesOf(c.pages()[1], page::Story::Body);
    std::sort(second.begin(), second.end(), [](const page::Line* a, const page::Line* b) {
        return a->rect.top() < b->rect.top();
    });
    QVERIFY(second.size() > 2);
    QCOMPARE(second[0]->text.trimmed(), QStringLiteral("Kopfzeile"));
    QCOMPARE(qRound(second[0]->rect.top()), qRound(c.pages()[1].body.top()));
    QVERIFY(second[1]->text.startsWith(QLatin1String("Zeile")));
    QCOMPARE(qRound(second[1]->rect.top()), qRound(second[0]->rect.bottom()));
}

void TestComposer::mergedCellSpansItsRows()
{
    // A cell merged down over two rows holds four lines; the rows beside it hold one each. The
    // merged cell's text makes the second row tall enough for it, and its shading and borders
    // cover both rows with no rule between them.
    const QByteArray cell = "\\pard\\plain\\intbl\\sa0\\sl240\\slmult1\\f0\\fs24 ";
    const QByteArray sides = "\\clbrdrt\\brdrs\\brdrw20\\clbrdrl\\brdrs\\brdrw20"
                             "\\clbrdrb\\brdrs\\brdrw20\\clbrdrr\\brdrs\\brdrw20";
    const QByteArray rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}{\\colortbl;\\red255\\green0\\blue0;}"
        "\\paperw11906\\paperh16838\\margl1417\\margr1134\\margt1417\\margb1417 "
        "\\trowd\\trgaph108\\trleft-108" +
        sides + "\\clcbpat1\\clvmgf\\cellx3000" + sides + "\\cellx6000" + cell +
        "M1\\par M2\\par M3\\par M4\\cell " + cell + "Oben\\cell\\row " +
        "\\trowd\\trgaph108\\trleft-108" + sides + "\\clcbpat1\\clvmrg\\cellx3000" + sides +
        "\\cellx6000" + cell + "\\cell " + cell + "Unten\\cell\\row " +
        "\\pard\\plain\\sa0\\f0\\fs24 Danach\\par}";
    const Read read = composeRtf(rtf);
    const page::Composition& c = *read.pages;
    const page::Line* m1 = lineWith(c, QStringLiteral("M1"));
    const page::Line* m4 = lineWith(c, QStringLiteral("M4"));
    const page::Line* top = lineWith(c, QStringLiteral("Oben"));
    const page::Line* bottom = lineWith(c, QStringLiteral("Unten"));
    const page::Line* after = lineWith(c, QStringLiteral("Danach"));
    QVERIFY(m1 && m4 && top && bottom && after);
    QCOMPARE(qRound(c.twips(top->rect.top())), qRound(c.twips(m1->rect.top())));
    // The first row is as tall as its own line; the second takes what the merged cell needs, and
    // the paragraph after the table stands below the merged cell's bottom border.
    QCOMPARE(qRound(c.twips(bottom->rect.top() - top->rect.bottom())), 20);
    QCOMPARE(qRound(c.twips(after->rect.top() - m4->rect.bottom())), 20);

    // Painted at a modest resolution: the shading runs down past the first row, and no rule
    // crosses the merged cell where its rows meet.
    QImage device(8, 8, QImage::Format_RGB32);
    device.setDotsPerMeterX(qRound(150 / 0.0254));
    device.setDotsPerMeterY(qRound(150 / 0.0254));
    page::Letter letter;
    letter.document = read.letter.body.get();
    rtf::Section only;
    only.page = read.letter.page;
    letter.sections = {only};
    const auto low = page::compose(letter, device);
    const page::Page& p = low->pages().at(0);
    QImage image(p.paper.toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        low->paint(painter, 0);
    }
    const qreal scale = 150.0 / 1200.0;
    const int x = qRound((m1->rect.left() + m1->rect.width() * 0.6) * scale); // right of "M1"
    // The rule between the rows stands on the line where they meet, half of it to each side.
    const int rowsMeet = qRound(top->rect.bottom() * scale);
    const int secondRow = qRound((m4->rect.top() + m4->rect.height() / 2) * scale);
    QCOMPARE(image.pixelColor(x, secondRow), QColor(Qt::red));
    QCOMPARE(image.pixelColor(x, rowsMeet), QColor(Qt::red));
    // Beside it the rows have their rule between them.
    const int besideX = qRound((top->rect.left() + top->rect.width() * 0.9) * scale);
    QVERIFY(image.pixelColor(besideX, rowsMeet).lightness() < 128);
}

void TestComposer::cellTextAlignsInItsRow_data()
{
    QTest::addColumn<QByteArray>("align");
    QTest::addColumn<bool>("merged"); // the cell spans two rows of two lines each
    QTest::addColumn<int>("share");   // of the room its text leaves, the share above it, in %

    QTest::newRow("top") << QByteArray("\\clvertalt") << false << 0;
    QTest::newRow("centred") << QByteArray("\\clvertalc") << false << 50;
    QTest::newRow("bottom") << QByteArray("\\clvertalb") << false << 100;
    QTest::newRow("centred over its span") << QByteArray("\\clvertalc") << true << 50;
    QTest::newRow("at the foot of its span") << QByteArray("\\clvertalb") << true << 100;
}

void TestComposer::cellTextAlignsInItsRow()
{
    // A one-line cell beside four lines: its line stands at the top, the middle or the foot of
    // the room the row (or the rows it spans) gives it.
    QFETCH(QByteArray, align);
    QFETCH(bool, merged);
    QFETCH(int, share);
    const QByteArray cell = "\\pard\\plain\\intbl\\sa0\\sl240\\slmult1\\f0\\fs24 ";
    const QByteArray row = "\\trowd\\trgaph108\\trleft-108";
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838"
                     "\\margl1417\\margr1134\\margt1417\\margb1417 ";
    if (merged)
        rtf += row + align + "\\clvmgf\\cellx3000\\cellx6000" + cell + "Eins\\cell " + cell +
               "R1\\par R2\\cell\\row " + row + align + "\\clvmrg\\cellx3000\\cellx6000" + cell +
               "\\cell " + cell + "R3\\par R4\\cell\\row ";
    else
        rtf += row + align + "\\cellx3000\\cellx6000" + cell + "Eins\\cell " + cell +
               "R1\\par R2\\par R3\\par R4\\cell\\row ";
    rtf += "\\pard\\plain\\f0\\fs24 Danach\\par}";
    const Read read = composeRtf(rtf);
    const page::Composition& c = *read.pages;
    const page::Line* one = lineWith(c, QStringLiteral("Eins"));
    const page::Line* first = lineWith(c, QStringLiteral("R1"));
    const page::Line* last = lineWith(c, QStringLiteral("R4"));
    QVERIFY(one && first && last);
    const qreal room = last->rect.bottom() - first->rect.top() - one->rect.height();
    QVERIFY(room > one->rect.height() * 2);
    QCOMPARE(qRound((one->rect.top() - first->rect.top()) / room * 100), share);
}

void TestComposer::abiWordCellsStandSideBySide()
{
    // AbiWord names the paragraph style again inside each cell's text; the cells still stand
    // side by side in their row, each cell's text at the cellx before it (its edge stands the
    // row's gap further out).
    const QByteArray cell =
        "\\pard\\plain\\ltrpar\\ql\\s28\\sl240\\slmult1\\intbl\\itap1{\\s28\\f0\\fs24 ";
    const QByteArray row = "\\trowd\\itap1\\trgaph7\\trql\\trrh0\\trleft0\\cellx3129\\cellx6244";
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}}{\\stylesheet{\\s28\\f0\\fs24 Normal;}}"
        "\\paperw12240\\paperh15840\\margl1440\\margr1440 {" +
        row + cell + "a}\\cell " + cell + "d}{\\s28\\f0\\fs24\\par}" + cell + "e}\\cell\\row " +
        row + cell + "k}\\cell " + cell +
        "foo}\\cell\\row}\\pard\\plain\\itap0{\\f0\\fs24 z}\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* a = lineWith(c, QStringLiteral("a"));
    const page::Line* d = lineWith(c, QStringLiteral("d"));
    const page::Line* e = lineWith(c, QStringLiteral("e"));
    const page::Line* k = lineWith(c, QStringLiteral("k"));
    const page::Line* foo = lineWith(c, QStringLiteral("foo"));
    QVERIFY(a && d && e && k && foo);
    QCOMPARE(qRound(d->rect.top()), qRound(a->rect.top()));
    QCOMPARE(qRound(c.twips(d->rect.left())), 1440 + 3129);
    QCOMPARE(qRound(k->rect.top()), qRound(e->rect.bottom()));
    QCOMPARE(qRound(foo->rect.top()), qRound(k->rect.top()));
}

void TestComposer::addressFieldKeepsTheLetterBelowIt()
{
    // An address field on the page, 27 mm from the top, 45 mm high, over the top margin of 25 mm,
    // left to the default wrapping: the paragraph after it goes on below the field, while a text
    // box anchored to that paragraph stands where the paragraph began.
    const QByteArray frame =
        "\\phpg\\posx1134\\pvpg\\posy1531\\absh-2551\\absw4819\\wrapdefault\\dfrmtxtx180\\dfrmtxty0";
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Carlito;}}\\paperw11906\\paperh16838\\margl1417\\margr1134"
        "\\margt1417\\margb1701 \\pard\\plain" +
        frame +
        "\\f0\\fs22 Herrn Beispiel\\par "
        "\\pard\\plain\\f0\\fs22 {\\shp{\\*\\shpinst\\shpleft5669\\shptop397\\shpright9921\\shpbottom2098"
        "\\shpbxmargin\\shpbypara\\shpwr3\\shpz1{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn fLine}{\\sv 0}}"
        "{\\sp{\\sn dyTextTop}{\\sv 0}}{\\shptxt \\pard\\plain\\f0\\fs18 Datum\\par}}}Danach\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* after = lineWith(c, QStringLiteral("Danach"));
    const page::Line* date = lineWith(c, QStringLiteral("Datum"));
    QVERIFY(after && date);
    QCOMPARE(qRound(c.mm(after->rect.top())), 72);
    QCOMPARE(qRound(c.mm(after->rect.left())), 25);
    QCOMPARE(qRound(c.mm(date->rect.top())), 32);
}

void TestComposer::headerKeepsItsFirstParagraphsFormat()
{
    // A header of one paragraph at double spacing is twice as high as the same header at single
    // spacing: the story's first paragraph keeps its own format when the header is composed.
    const auto headerLine = [](const QByteArray& spacing) {
        const Read read =
            composeRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Carlito;}}\\paperw11906\\paperh16838"
                       "\\margl1417\\margr1134\\margt1417\\headery567 {\\header \\pard\\plain" +
                       spacing + "\\f0\\fs22 Kopfzeile\\par}\\pard\\plain\\f0\\fs22 Text\\par}");
        const page::Line* line = lineWith(*read.pages, QStringLiteral("Kopfzeile"));
        return line ? qRound(read.pages->twips(line->rect.height())) : -1;
    };
    const int single = headerLine("\\sl240\\slmult1");
    QVERIFY(single > 200);
    QVERIFY(qAbs(headerLine("\\sl480\\slmult1") - 2 * single) <= 1);
}

void TestComposer::columnsFillLeftToRight_data()
{
    QTest::addColumn<QByteArray>("columns"); // the section's column words
    QTest::addColumn<int>("pages");
    QTest::addColumn<QList<qreal>>("lefts");  // mm: where the columns' lines begin, page 1
    QTest::addColumn<QList<qreal>>("widths"); // mm: a line's width in each of them

    // A5 upright (148 mm), margins of 20 mm: a body 108 mm wide.
    QTest::newRow("one column") << QByteArray() << 3 << QList<qreal>{20} << QList<qreal>{108};
    QTest::newRow("two, 10 mm apart")
        << QByteArray(R"(\cols2\colsx567)") << 2 << QList<qreal>{20, 79} << QList<qreal>{49, 49};
    QTest::newRow("three, half an inch by default")
        << QByteArray(R"(\cols3)") << 1 << QList<qreal>{20, 60.24, 100.47}
        << QList<qreal>{27.53, 27.53, 27.53};
    // 30 mm, 5 mm apart, 20 mm, 10 mm apart, and the rest.
    QTest::newRow("three of their own widths")
        << QByteArray(R"(\cols3\colno1\colw1701\colsr283\colno2\colw1134\colsr567)"
                      R"(\colno3\colw2438)")
        << 1 << QList<qreal>{20, 55, 85} << QList<qreal>{30, 20, 43};
}

void TestComposer::columnsFillLeftToRight()
{
    QFETCH(QByteArray, columns);
    QFETCH(int, pages);
    QFETCH(QList<qreal>, lefts);
    QFETCH(QList<qreal>, widths);
    // Short lines enough to fill two pages and a half of one column, and a page break after them.
    QByteArray rtf =
        R"({\rtf1\paperw8391\paperh11906\margl1134\margr1134\margt1134\margb1134\sectd)" + columns +
        R"(\pard\fs20 )";
    for (int i = 0; i < 100; ++i)
        rtf += "Zeile " + QByteArray::number(i) + R"(\par )";
    rtf += R"(\page Danach\par})";
    const Read read = composeRtf(rtf);
    const page::Composition& c = *read.pages;
    QCOMPARE(int(c.pages().size()), pages + 1); // the break goes to a new page, not a column
    QCOMPARE(pageOf(c, QStringLiteral("Danach")), pages);
    QList<qreal> seen;
    for (const page::Line& line : c.pages()[0].lines) {
        const qreal left = qRound(c.mm(line.rect.left()) * 100) / 100.0;
        if (line.story == page::Story::Body && !seen.contains(left))
            seen.push_back(left);
        const qsizetype column = seen.indexOf(left);
        QVERIFY(column >= 0 && column < widths.size());
        QCOMPARE(qRound(c.mm(line.rect.width()) * 100) / 100.0, widths[column]);
    }
    QCOMPARE(seen, lefts);
    // Each column begins at the body's top.
    for (const qreal left : lefts) {
        const auto first = std::find_if(
            c.pages()[0].lines.begin(), c.pages()[0].lines.end(),
            [&](const page::Line& l) { return qAbs(c.mm(l.rect.left()) - left) < 0.01; });
        QVERIFY(first != c.pages()[0].lines.end());
        QVERIFY2(qRound(c.mm(first->rect.top())) == 20,
                 qPrintable(QString::number(left) + u' ' + first->text));
    }
}

void TestComposer::linesBreakAsWordProcessorsBreakThem_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");

    // In a column 30 mm wide, Times New Roman at 13 points.
    QTest::newRow("after a backslash before a letter")
        << QByteArray(R"(\{\\rtf1\\ansi\{\\fonttbl\\f0\\fswiss Helvetica;\}\\f0)")
        << QStringList{QStringLiteral("{\\rtf1\\ansi{\\"), QStringLiteral("fonttbl\\f0\\"),
                       QStringLiteral("fswiss"), QStringLiteral("Helvetica;}\\f0")};
    QTest::newRow("not before a closing bracket after a space")
        << QByteArray(R"(Braces (\{ and \}) define a group)")
        << QStringList{QStringLiteral("Braces"), QStringLiteral("({ and }) define"),
                       QStringLiteral("a group")};
}

void TestComposer::linesBreakAsWordProcessorsBreakThem()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    const Read read = composeRtf(
        R"({\rtf1{\fonttbl{\f0 Times New Roman;}}\paperw11906\paperh16838\margl1701\margr8504)"
        R"(\margt1134\margb1134\pard\f0\fs26 )" +
        text + R"(\par})");
    const page::Page& p = read.pages->pages().at(0);
    QStringList seen;
    for (const page::Line* line : linesOf(p, page::Story::Body))
        if (!line->text.trimmed().isEmpty())
            seen << line->text.trimmed().replace(QChar::Nbsp, u' ');
    QCOMPARE(seen, lines);
}

void TestComposer::tabGoesOnWithTheWordAfterIt_data()
{
    QTest::addColumn<QByteArray>("paragraph");
    QTest::addColumn<int>("linesDown"); // how many lines below "Zeichen" the word after the tab is

    // The text column is 103 mm wide; the stop at 5640 twips stands 3.5 mm short of its end.
    QTest::newRow("word that fits behind the tab: on its line")
        << QByteArray("\\tx5640 Zeichen\\tab li") << 0;
    QTest::newRow("word that does not fit: the tab alone on the next line, the word below it")
        << QByteArray("\\tx5640 Zeichen\\tab bs-851") << 2;
    QTest::newRow("tab at the line's start: the word on the next line")
        << QByteArray("\\tx5640 \\tab Zeichen\\tab bs-851") << 2;
    QTest::newRow("a stop nearer the line's start: the word on the next line")
        << QByteArray("\\tx600\\tx5640 Zeichen\\tab bs-851") << 1;
}

void TestComposer::tabGoesOnWithTheWordAfterIt()
{
    QFETCH(QByteArray, paragraph);
    QFETCH(int, linesDown);
    // The word processors keep a tab with the word after it: where that word does not fit behind
    // the tab, both go to the next line, where the tab again reaches its stop.
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw8391\\paperh11906\\margl1417"
        "\\margr1134\\margt1417\\margb1701 \\pard\\plain\\f0\\fs21" +
        paragraph + "\\par \\pard\\plain\\f0\\fs21 Ende\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* first = lineWith(c, QStringLiteral("Zeichen"));
    const page::Line* word = nullptr;
    for (const QString& after : {QStringLiteral("bs-851"), QStringLiteral("li")})
        if (!word)
            word = lineWith(c, after);
    QVERIFY(first && word);
    const qreal height = first->rect.height();
    QCOMPARE(qRound((word->rect.top() - first->rect.top()) / height), linesDown);
}

void TestComposer::indentCountsFromAnObjectAtTheLineStart_data()
{
    QTest::addColumn<QByteArray>("indents");
    QTest::addColumn<int>("firstLeft"); // mm from the paper's left edge
    QTest::addColumn<int>("nextLeft");

    // The margin is 25 mm; the frame stands from there to 85 mm, the text 3.2 mm away from it.
    QTest::newRow("left indent: from the frame's edge") << QByteArray("\\li567") << 98 << 98;
    QTest::newRow("hanging indent: both from the frame's edge")
        << QByteArray("\\li1134\\fi-567") << 98 << 108;
    QTest::newRow("first line indent: from the frame's edge") << QByteArray("\\fi567") << 98 << 88;
    QTest::newRow("negative indent: at the frame's edge") << QByteArray("\\li-300") << 88 << 88;
    QTest::newRow("no indent: at the frame's edge") << QByteArray() << 88 << 88;
}

void TestComposer::indentCountsFromAnObjectAtTheLineStart()
{
    QFETCH(QByteArray, indents);
    QFETCH(int, firstLeft);
    QFETCH(int, nextLeft);
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw11906\\paperh16838\\margl1417"
        "\\margr1417\\margt1417\\margb1417 \\pard\\plain\\phmrg\\posx0\\pvpg\\posy1417\\absw3402"
        "\\absh-4536\\dxfrtext180\\f0\\fs22 Rahmen\\par \\pard\\plain" +
        indents +
        "\\f0\\fs22 Erste eins eins eins eins eins eins eins eins eins eins eins eins eins eins "
        "zweite zwei zwei zwei zwei zwei zwei zwei zwei zwei zwei zwei zwei zwei.\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* first = lineWith(c, QStringLiteral("Erste"));
    const page::Line* next = lineWith(c, QStringLiteral("zwei zwei"));
    QVERIFY(first && next && first != next);
    const auto left = [&](const page::Line* line) { return qRound(c.mm(line->rect.left())); };
    QCOMPARE(left(first), firstLeft);
    QCOMPARE(left(next), nextLeft);
}

void TestComposer::objectStaysOnThePaper_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QRect>("rect"); // where it stands, in mm

    // A5 paper, 148 by 210 mm, margins of 25 mm left and 20 mm at the top; each object is 60 mm
    // wide and 25 mm high.
    const QByteArray size = "\\absw3402\\absh-1417\\dxfrtext180 Rahmen\\par ";
    QTest::newRow("frame past the right edge: at the edge")
        << ("\\pard\\plain\\phmrg\\posx5669\\pvmrg\\posy1134" + size) << QRect(88, 40, 60, 25);
    QTest::newRow("frame past the left edge: at the edge")
        << ("\\pard\\plain\\phpg\\posx-600\\pvpg\\posy1134" + size) << QRect(0, 20, 60, 25);
    QTest::newRow("frame past the bottom edge: at the edge")
        << ("\\pard\\plain\\phpg\\posx1417\\pvpg\\posy11000" + size) << QRect(25, 185, 60, 25);
    QTest::newRow("frame on the paper: where it is placed")
        << ("\\pard\\plain\\phpg\\posx1417\\pvpg\\posy5669" + size) << QRect(25, 100, 60, 25);
    QTest::newRow("text box past the right edge: at the edge")
        << QByteArray("{\\shp{\\*\\shpinst\\shpleft6000\\shptop0\\shpright9402\\shpbottom1417"
                      "\\shpbxmargin\\shpbymargin\\shpwr3\\shpz1{\\sp{\\sn shapeType}{\\sv 202}}"
                      "{\\shptxt \\pard\\plain Kasten\\par}}}")
        << QRect(88, 20, 60, 25);
}

void TestComposer::objectStaysOnThePaper()
{
    QFETCH(QByteArray, object);
    QFETCH(QRect, rect);
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw8391\\paperh11906\\margl1417"
        "\\margr1134\\margt1134\\margb1701 " +
        object + "\\pard\\plain\\f0\\fs20 Text\\par}");
    const page::Composition& c = *read.pages;
    QCOMPARE(int(c.pages().at(0).objects.size()), 1);
    const QRectF box = c.pages().at(0).objects[0].rect;
    QCOMPARE(QRect(qRound(c.mm(box.left())), qRound(c.mm(box.top())), qRound(c.mm(box.width())),
                   qRound(c.mm(box.height()))),
             rect);
}

void TestComposer::pageObjectClearsTheTextBeforeItsAnchor_data()
{
    QTest::addColumn<QByteArray>("object"); // between the first paragraph and the second
    QTest::addColumn<int>("firstTop");      // mm from the paper's top where the first one begins
    QTest::addColumn<bool>("beside");       // it runs beside the object, left of it

    // The margins are 20 mm; the object stands from 20 mm to 60 mm from the paper's top.
    QByteArray frame = "\\pard\\plain\\phpg\\posx1134\\pvpg\\posy1134\\absw4800\\absh-2268";
    QTest::newRow("frame on the page, no text beside it: below it")
        << (frame + "\\nowrap\\f0\\fs24 Rahmen\\par ") << 60 << false;
    QTest::newRow("frame on the page, text beside it: beside it")
        << (frame + "\\wraparound\\f0\\fs24 Rahmen\\par ") << 20 << true;
    QTest::newRow("text box on the page, text above and below it: below it")
        << QByteArray("\\pard\\plain\\f0\\fs24 {\\shp{\\*\\shpinst\\shpleft1134\\shptop1134"
                      "\\shpright5934\\shpbottom3402\\shpbxpage\\shpbypage\\shpwr1\\shpz1"
                      "{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn dyWrapDistBottom}{\\sv 0}}"
                      "{\\shptxt \\pard\\plain\\f0\\fs24 Kasten\\par}}}Zweiter\\par ")
        << 60 << false;
    QTest::newRow("frame below its paragraph's top: the text before it stays")
        << (frame.replace("\\posy1134", "\\posy4000") + "\\nowrap\\f0\\fs24 Rahmen\\par ") << 20
        << false;
}

void TestComposer::pageObjectClearsTheTextBeforeItsAnchor()
{
    QFETCH(QByteArray, object);
    QFETCH(int, firstTop);
    QFETCH(bool, beside);
    // An object placed against the page takes its room there whatever stands before its anchor
    // in the letter: the paragraph before it on the page runs around it as well.
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838\\margl1134"
        "\\margr1134\\margt1134\\margb1134 \\pard\\plain\\f0\\fs24 Erster Absatz\\par " +
        object + "\\pard\\plain\\f0\\fs24 Danach\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* first = lineWith(c, QStringLiteral("Erster"));
    QVERIFY(first);
    QCOMPARE(qRound(c.mm(first->rect.top())), firstTop);
    if (beside)
        QVERIFY2(c.mm(first->rect.left()) > 100,
                 qPrintable(QString::number(c.mm(first->rect.left()))));
    else
        QCOMPARE(qRound(c.mm(first->rect.left())), 20);
}

void TestComposer::objectKeepsTheTextAtItsDistance_data()
{
    QTest::addColumn<QByteArray>("props"); // the shape's properties besides its place
    QTest::addColumn<bool>("picture");
    QTest::addColumn<int>("gap");   // tenths of a mm from its right edge to the text beside it
    QTest::addColumn<int>("inset"); // tenths of a mm from its left edge to its own text

    const QByteArray line = "{\\sp{\\sn lineWidth}{\\sv 38100}}"; // 3 pt
    const QByteArray noLine = "{\\sp{\\sn fLine}{\\sv 0}}";
    QTest::newRow("text box naming no distance: 0.2 cm") << noLine << false << 20 << 25;
    QTest::newRow("text box at no distance")
        << (noLine + "{\\sp{\\sn dxWrapDistRight}{\\sv 0}}") << false << 0 << 25;
    QTest::newRow("text box with a line: its text inside the line") << line << false << 20 << 36;
    QTest::newRow("picture naming no distance: 1/8 inch") << QByteArray() << true << 32 << -1;
}

void TestComposer::objectKeepsTheTextAtItsDistance()
{
    QFETCH(QByteArray, props);
    QFETCH(bool, picture);
    QFETCH(int, gap);
    QFETCH(int, inset);
    const QByteArray content =
        picture ? "{\\sp{\\sn pib}{\\sv {\\pict\\pngblip " + tinyPng().toHex() + "}}}"
                : QByteArray("{\\shptxt \\pard\\plain\\f0\\fs20 Kasten\\par}");
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838\\margl1134"
        "\\margr1134\\margt1134\\margb1134 \\pard\\plain\\f0\\fs24 {\\shp{\\*\\shpinst\\shpleft0"
        "\\shptop0\\shpright2835\\shpbottom1134\\shpbxmargin\\shpbypara\\shpwr2\\shpz1"
        "{\\sp{\\sn shapeType}{\\sv " +
        QByteArray(picture ? "75" : "202") + "}}{\\sp{\\sn dxTextLeft}{\\sv 91440}}" + props +
        content + "}}Daneben steht der Text des Absatzes.\\par}");
    const page::Composition& c = *read.pages;
    const page::Page& p = c.pages().at(0);
    QCOMPARE(int(p.objects.size()), 1);
    const QRectF box = p.objects[0].rect;
    const page::Line* beside = lineWith(c, QStringLiteral("Daneben"));
    QVERIFY(beside);
    QCOMPARE(qRound(c.mm(beside->rect.left() - box.right()) * 10), gap);
    if (inset < 0)
        return;
    const page::Line* own = lineWith(c, QStringLiteral("Kasten"));
    QVERIFY(own);
    QCOMPARE(qRound(c.mm(own->rect.left() - box.left()) * 10), inset);
}

void TestComposer::lineTouchingAnObjectGoesBelowIt_data()
{
    QTest::addColumn<int>("overlap"); // twips the frame's top reaches up into the line
    QTest::addColumn<bool>("below");
    QTest::newRow("by 1 mm: below it") << 57 << true;
    QTest::newRow("by 0.3 mm: below it") << 17 << true;
    QTest::newRow("1 mm apart: where it was") << -57 << false;
}

void TestComposer::lineTouchingAnObjectGoesBelowIt()
{
    QFETCH(int, overlap);
    QFETCH(bool, below);
    // Paragraphs of one line each, and a frame on the page that keeps the text off its sides,
    // reaching up into the second line: that line, the first of its paragraph, goes below it
    // however little it touches it.
    const auto letter = [](const QByteArray& frame) {
        return "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838"
               "\\margl1134\\margr1134\\margt1134\\margb1134 " +
               frame +
               "\\pard\\plain\\f0\\fs24 Eins\\par\\pard\\plain\\f0\\fs24 Zwei\\par"
               "\\pard\\plain\\f0\\fs24 Drei\\par}";
    };
    const Read plain = composeRtf(letter(QByteArray()));
    const page::Line* before = lineWith(*plain.pages, QStringLiteral("Zwei"));
    QVERIFY(before);
    const int top = qRound(plain.pages->twips(before->rect.bottom())) - overlap;
    const Read read =
        composeRtf(letter("\\pard\\plain\\phpg\\posx6000\\pvpg\\posy" + QByteArray::number(top) +
                          "\\absw3000\\absh-1134\\nowrap\\f0\\fs24 Rahmen\\par"));
    const page::Composition& c = *read.pages;
    const page::Line* second = lineWith(c, QStringLiteral("Zwei"));
    QVERIFY(second);
    QCOMPARE(int(c.pages().at(0).objects.size()), 1);
    const QRectF frame = c.pages().at(0).objects[0].rect;
    if (below)
        QVERIFY2(second->rect.top() >= frame.bottom() - 0.5,
                 qPrintable(QString::number(c.mm(second->rect.top()))));
    else
        QCOMPARE(qRound(second->rect.top()), qRound(before->rect.top()));
}

void TestComposer::sectionInLandscape()
{
    Model m;
    m.paragraph(QStringLiteral("Brief im Hochformat"));
    QTextBlockFormat next;
    next.setProperty(rtf::prop::SectionStart, 1);
    m.paragraph(QStringLiteral("Anlage im Querformat"), next);
    rtf::Section upright, wide;
    upright.page = {11906, 16838, 1417, 1134, 1134, 1134, false};
    wide.page = {16838, 11906, 1134, 1134, 1134, 1134, true};
    const auto c = compose(m.document(), {upright, wide});
    QCOMPARE(int(c->pages().size()), 2);
    QCOMPARE(pageOf(*c, QStringLiteral("Querformat")), 1);
    const page::Page& p = c->pages()[1];
    QVERIFY(p.landscape);
    QCOMPARE(qRound(c->mm(p.paper.width())), 297);
    QCOMPARE(qRound(c->mm(p.paper.height())), 210);
    QCOMPARE(qRound(c->mm(p.body.width())), 257);
    QVERIFY(!c->pages()[0].landscape);
    Q_UNUSED(pointInMm);
}

void TestComposer::tabLeaderFillsTheTab()
{
    // "Summe" and a right tab at 100 mm from the margin with dots in between, 1 mm to the pixel.
    for (const bool dotted : {false, true}) {
        Model m;
        QTextBlockFormat format;
        format.setTabPositions({QTextOption::Tab(100 / 25.4 * 96, QTextOption::RightTab)});
        if (dotted)
            format.setProperty(rtf::prop::TabLeaders,
                               QVariant::fromValue(QList<int>{int(rtf::TabLeader::Dots)}));
        m.paragraph(QStringLiteral("Summe\t12,50"), format);
        QImage device(210 * 8, 60 * 8, QImage::Format_RGB32);
        device.setDotsPerMeterX(8000);
        device.setDotsPerMeterY(8000);
        device.fill(Qt::white);
        page::Letter letter;
        letter.document = &m.document();
        const auto c = page::compose(letter, device);
        QPainter painter(&device);
        c->paint(painter, 0);
        painter.end();
        const page::Line& line = c->pages().at(0).lines.at(0);
        // Ink between 45 and 105 mm (the text "Summe" ends near 37 mm, "12,50" begins near 114 mm).
        int dark = 0;
        for (int y = int(line.rect.top()); y < int(line.rect.bottom()); ++y)
            for (int x = (25 + 20) * 8; x < (25 + 80) * 8; ++x)
                dark += qGray(device.pixel(x, y)) < 128;
        if (dotted)
            QVERIFY2(dark > 40, qPrintable(QString::number(dark)));
        else
            QCOMPARE(dark, 0);
    }
}

void TestComposer::spacesBeforeALineBreakCount_data()
{
    QTest::addColumn<QByteArray>("align");
    QTest::addColumn<qreal>("moved"); // mm the word stands further left for five spaces after it

    // Liberation Mono 12 pt: each space is 2.54 mm wide.
    QTest::newRow("right-aligned: all five spaces") << QByteArray("\\qr") << 12.7;
    QTest::newRow("centred: half of them") << QByteArray("\\qc") << 6.35;
    QTest::newRow("left-aligned: none") << QByteArray("\\ql") << 0.0;
}

// A screenplay's page number stands right-aligned with spaces after it before a manual line
// break; the word processor keeps their width in the line, so the number stands that much left of
// the margin.
void TestComposer::spacesBeforeALineBreakCount()
{
    QFETCH(QByteArray, align);
    QFETCH(qreal, moved);
    const auto letter = [&](const QByteArray& after) {
        return "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\paperw11906\\paperh16838"
               "\\margl1440\\margr1440\\pard" +
               align + "\\f0\\fs24 Seite" + after + "\\line Danach\\par}";
    };
    const LineInk bare = inkOf(letter(""), QStringLiteral("Seite"));
    const LineInk spaced = inkOf(letter("     "), QStringLiteral("Seite"));
    QVERIFY(bare.left > 0 && spaced.left > 0);
    QVERIFY2(qAbs(bare.left - spaced.left - moved) < 0.2,
             qPrintable(QString::number(bare.left - spaced.left)));
    if (align == "\\qr")
        QVERIFY2(qAbs(bare.right - (210 - 25.4)) < 0.5, qPrintable(QString::number(bare.right)));
}

// A justified paragraph's line that ends in a manual line break fills the line as the word
// processor's does, the room shared out among its spaces; the paragraph's last line stays ragged.
void TestComposer::justifiedLineBeforeALineBreak()
{
    const QByteArray rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\paperw11906\\paperh16838"
        "\\margl1440\\margr1440\\pard\\qj\\f0\\fs24 Ein Absatz mit Umbruch\\line Der geht "
        "weiter.\\par}";
    const LineInk broken = inkOf(rtf, QStringLiteral("Umbruch"));
    QCOMPARE(broken.words, 4);
    QVERIFY2(qAbs(broken.left - 25.4) < 0.5, qPrintable(QString::number(broken.left)));
    QVERIFY2(qAbs(broken.right - (210 - 25.4)) < 0.5, qPrintable(QString::number(broken.right)));
    const LineInk last = inkOf(rtf, QStringLiteral("weiter"));
    QCOMPARE(last.words, 3);
    QVERIFY2(last.right < 25.4 + 18 * 2.54 + 0.5, qPrintable(QString::number(last.right)));
}

void TestComposer::marginsAndGutterOfEachPage_data()
{
    QTest::addColumn<QByteArray>("words"); // after margins of 30 mm left and 20 mm right
    QTest::addColumn<QList<int>>("edges"); // left and right on the first page, then the second
    QTest::newRow("mirrored: swapped on the left page")
        << QByteArray("\\margmirror") << QList<int>{30, 190, 20, 180};
    QTest::newRow("gutter at the left edge")
        << QByteArray("\\gutter567") << QList<int>{40, 190, 40, 190};
    QTest::newRow("gutter at the right edge")
        << QByteArray("\\gutter567\\rtlgutter") << QList<int>{30, 180, 30, 180};
    QTest::newRow("mirrored with a gutter: on the inside")
        << QByteArray("\\gutter567\\margmirror") << QList<int>{40, 190, 20, 170};
    QTest::newRow("mirrored with the gutter at the right: bound at the right")
        << QByteArray("\\gutter567\\rtlgutter\\margmirror") << QList<int>{30, 180, 30, 180};
    QTest::newRow("a section's gutter at the right")
        << QByteArray("\\rtlgutter\\sectd\\guttersxn567") << QList<int>{30, 180, 30, 180};
}

void TestComposer::marginsAndGutterOfEachPage()
{
    QFETCH(QByteArray, words);
    QFETCH(QList<int>, edges);
    QByteArray body;
    for (int i = 0; i < 120; ++i)
        body += "\\pard\\plain\\f0\\fs22 " + filler.arg(i).toUtf8() + "\\par ";
    const rtf::Letter read =
        rtf::read("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw11906\\paperh16838"
                  "\\margl1701\\margr1134\\margt1134\\margb1134" +
                  words + " " + body + "}");
    page::Letter letter;
    letter.document = read.body.get();
    letter.sections = read.sections;
    letter.mirrorMargins = read.mirrorMargins;
    QImage device = printerImage();
    const auto c = page::compose(letter, device);
    QVERIFY(c->pages().size() >= 2);
    for (int i = 0; i < 2; ++i) {
        const QRectF body = c->pages()[size_t(i)].body;
        QCOMPARE(qRound(c->mm(body.left())), edges[2 * i]);
        QCOMPARE(qRound(c->mm(body.right())), edges[2 * i + 1]);
    }
}

void TestComposer::wordBesideAnObjectStaysWhole()
{
    // A frame that leaves a strip of 20 mm at its right: the long words do not fit there, go
    // below the frame whole, and only the short ones stand beside it.
    Model m;
    m.object(rtf::AnchorKind::Frame,
             {{rtf::prop::AnchorHRef, int(rtf::HRef::Margin)},
              {rtf::prop::AnchorVRef, int(rtf::VRef::Paragraph)},
              {rtf::prop::AnchorWidth, 8220},
              {rtf::prop::AnchorHeight, -1134},
              {rtf::prop::AnchorWrap, int(rtf::Wrap::Around)}},
             QStringLiteral("Rahmen"));
    const QString text = QStringLiteral(
        "ab Lieferungsbedingungen Zahlungsvereinbarungen Gewährleistungsansprüche und "
        "Versandkostenpauschalen gelten weiter");
    m.paragraph(text);
    const auto c = compose(m.document());
    const page::Page& p = c->pages().at(0);
    QCOMPARE(int(p.objects.size()), 1);
    const QRectF frame = p.objects[0].rect;
    const QStringList words = text.split(u' ');
    bool below = false;
    for (const page::Line* line : linesOf(p, page::Story::Body)) {
        for (const QString& word : line->text.split(u' ', Qt::SkipEmptyParts))
            QVERIFY2(words.contains(word), qPrintable(QStringLiteral("split: ") + line->text));
        if (line->text.contains(QLatin1String("Lieferungsbedingungen"))) {
            QVERIFY(line->rect.top() >= frame.bottom() - 0.5);
            below = true;
        }
    }
    QVERIFY(below);
    const page::Line* first = lineWith(*c, QStringLiteral("ab"));
    QVERIFY(first && first->rect.top() < frame.bottom());
}

void TestComposer::boxFromTheTopOfItsParagraphsSpace_data()
{
    QTest::addColumn<int>("spaceBefore");
    QTest::newRow("no space before") << 0;
    QTest::newRow("12 pt before") << 240;
    QTest::newRow("24 pt before") << 480;
}

void TestComposer::boxFromTheTopOfItsParagraphsSpace()
{
    // A text box 567 twips below its paragraph (posrelv 2) is measured from the top of the
    // paragraph's space before, where the paragraph before it ends.
    QFETCH(int, spaceBefore);
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838\\margl1417"
        "\\margr1134\\margt1417 \\pard\\plain\\sa0\\f0\\fs24 Davor\\par\\pard\\plain\\sb" +
        QByteArray::number(spaceBefore) +
        "\\f0\\fs24 {\\shp{\\*\\shpinst\\shpleft1134\\shptop567\\shpright3969\\shpbottom1701"
        "\\shpbxmargin\\shpbxignore\\shpbypara\\shpbyignore\\shpwr3\\shpz1{\\sp{\\sn shapeType}{\\sv 202}}"
        "{\\sp{\\sn posrelh}{\\sv 0}}{\\sp{\\sn posrelv}{\\sv 2}}{\\shptxt \\pard\\plain\\f0\\fs20 Kasten\\par}}}"
        "Anker\\par}");
    const page::Composition& c = *read.pages;
    const page::Line* before = lineWith(c, QStringLiteral("Davor"));
    QVERIFY(before);
    QCOMPARE(int(c.pages().at(0).objects.size()), 1);
    const QRectF box = c.pages().at(0).objects[0].rect;
    QCOMPARE(qRound(c.twips(box.top() - before->rect.bottom()) / 10), 57);
}

void TestComposer::boxKeepsTheTextAwayAboveAndBelow_data()
{
    QTest::addColumn<QByteArray>("distances");
    QTest::addColumn<int>("wrap");
    QTest::addColumn<QString>("firstBelow"); // the first line below the box
    QTest::addColumn<int>("gapBelow");       // in twips, from the box's bottom to that line
    const QByteArray zero(
        "{\\sp{\\sn dyWrapDistTop}{\\sv 0}}{\\sp{\\sn dyWrapDistBottom}{\\sv 0}}");
    QTest::newRow("top and bottom, no distance named: 0.2 cm, the anchor line goes below")
        << QByteArray() << 1 << QStringLiteral("Anker") << 113;
    QTest::newRow("top and bottom, distances of 0: the anchor line fits above")
        << zero << 1 << QStringLiteral("Danach") << 0;
    QTest::newRow("around, no distance named: the anchor line goes beside")
        << QByteArray() << 2 << QString() << 0;
}

void TestComposer::boxKeepsTheTextAwayAboveAndBelow()
{
    // The box stands 283 twips below the top of its paragraph, just below the first line: without
    // a distance above it that line stays above the box, with one it goes below (or beside) it.
    QFETCH(QByteArray, distances);
    QFETCH(int, wrap);
    QFETCH(QString, firstBelow);
    QFETCH(int, gapBelow);
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838\\margl1417"
        "\\margr1417\\margt1417 \\pard\\plain\\f0\\fs24 Davor\\par\\pard\\plain\\f0\\fs24 "
        "{\\shp{\\*\\shpinst\\shpleft0\\shptop283\\shpright2835\\shpbottom1134\\shpbxcolumn"
        "\\shpbxignore\\shpbypara\\shpbyignore\\shpwr" +
        QByteArray::number(wrap) +
        "\\shpz0{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn posrelh}{\\sv 2}}"
        "{\\sp{\\sn posrelv}{\\sv 2}}" +
        distances +
        "{\\shptxt \\pard\\plain\\f0\\fs24 Kasten\\par}}}Anker\\par"
        "\\pard\\plain\\f0\\fs24 Danach\\par}");
    const page::Composition& c = *read.pages;
    QCOMPARE(int(c.pages().at(0).objects.size()), 1);
    const QRectF box = c.pages().at(0).objects[0].rect;
    const page::Line* anchor = lineWith(c, QStringLiteral("Anker"));
    QVERIFY(anchor);
    if (firstBelow.isEmpty()) {
        QVERIFY(anchor->rect.top() < box.bottom());
        QVERIFY(anchor->rect.left() >= box.right());
        return;
    }
    const page::Line* below = lineWith(c, firstBelow);
    QVERIFY(below);
    QCOMPARE(anchor->rect.bottom() <= box.top() + 0.01, firstBelow != QStringLiteral("Anker"));
    QVERIFY2(qAbs(c.twips(below->rect.top() - box.bottom()) - gapBelow) <= 5,
             qPrintable(QString::number(c.twips(below->rect.top() - box.bottom()))));
}

QTEST_MAIN(TestComposer)
#include "tst_composer.moc"

void TestComposer::boxStandsInItsCell_data()
{
    QTest::addColumn<QByteArray>("shape"); // how the writer wraps the shape in the cell's paragraph
    const QByteArray box(
        "{\\shp{\\*\\shpinst\\shpleft0\\shptop283\\shpright2834\\shpbottom1134\\shpwr2"
        "\\shpbxignore\\shpbyignore\\shpz0{\\sp{\\sn shapeType}{\\sv 202}}"
        "{\\sp{\\sn posrelh}{\\sv 3}}{\\shptxt \\pard\\plain\\f0\\fs20 Kasten\\par}}}");
    QTest::newRow("a shape of its own") << box;
    QTest::newRow("a shape in a field's result, as LibreOffice writes it")
        << "{\\field{\\*\\fldinst SHAPE }{\\fldrslt " + box + "}}";
}

void TestComposer::boxStandsInItsCell()
{
    // The box is nearly as wide as its cell: the cell's text goes below it, the row grows to
    // hold it, and the paragraph after the table runs below the row, not beside the box.
    QFETCH(QByteArray, shape);
    const Read read = composeRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw11906\\paperh16838\\margl1134"
        "\\margr1134\\margt1134 \\trowd\\trleft0\\cellx3496\\cellx6992\\pard\\plain\\intbl"
        "\\f0\\fs22 " +
        shape +
        "Zellentext\\cell\\pard\\plain\\intbl\\f0\\fs22 Nachbar\\cell\\row"
        "\\pard\\plain\\f0\\fs24 Danach\\par}");
    const page::Composition& c = *read.pages;
    QCOMPARE(int(c.pages().at(0).objects.size()), 1);
    const QRectF box = c.pages().at(0).objects[0].rect;
    const page::Line* neighbour = lineWith(c, QStringLiteral("Nachbar"));
    const page::Line* cellText = lineWith(c, QStringLiteral("Zellentext"));
    const page::Line* after = lineWith(c, QStringLiteral("Danach"));
    QVERIFY(neighbour && cellText && after);
    // From the top of its paragraph, the top of the row.
    QCOMPARE(qRound(c.twips(box.top() - neighbour->rect.top()) / 10), 28);
    QVERIFY(cellText->rect.top() >= box.bottom());
    QVERIFY(after->rect.top() >= cellText->rect.bottom());
    QCOMPARE(qRound(c.twips(after->rect.left())), 1134);
}
