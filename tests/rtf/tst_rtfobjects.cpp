// Positioned objects, headers and footers, sections and page fields: what the reader hands the
// page layer for a letter laid out in a word processor.

#include "documenttext.h"
#include "merge.h"
#include "richtextbox.h"
#include "rtfreader.h"
#include "skips.h"
#include "tinypng.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A shorter wrapper with no font or colour table. The space after \ansi ends that word, so a body
// may start with plain letters.
QByteArray doc(const QByteArray& body)
{
    return "{\\rtf1\\ansi " + body + "}";
}

// A tiny PNG (2 x 2, red), as hex digits for \pict.
QByteArray pngHex()
{
    return tinyPng().toHex();
}

// Turns the stored number back into a name for describe(). An absent property would read as 0, so
// the caller first checks that the frame has it; the question mark is for a number outside the
// enum.
QString kindName(const QTextFrameFormat& f)
{
    switch (rtf::AnchorKind(f.intProperty(rtf::prop::AnchorKind))) {
    case rtf::AnchorKind::Frame:
        return u"Frame"_s;
    case rtf::AnchorKind::TextBox:
        return u"TextBox"_s;
    case rtf::AnchorKind::Picture:
        return u"Picture"_s;
    }
    return u"?"_s;
}

// The letter's structure in one line: the root's paragraphs by their text (empty ones as "¶"),
// anchored frames as [Kind text] with their paragraphs joined by '/', stories as
// {Header:Default:0 text}. A picture counts as '*'.
QString describe(const QTextFrame* frame)
{
    // Goes through the frame's direct children in order, which are either blocks or frames, and
    // calls itself for the frames it shows by their content. A whole letter thus becomes one
    // string that a test can compare.
    QStringList parts;
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            const QTextFrameFormat f = child->frameFormat();
            if (f.hasProperty(rtf::prop::AnchorKind)) {
                parts << u"[%1 %2]"_s.arg(kindName(f), describe(child));
            } else if (f.hasProperty(rtf::prop::StoryKind)) {
                // Indexed by the number of the story variant, so the names must stay in the order
                // of that enum. The clamp below keeps a stored number outside 0 to 3 within the
                // array.
                static const char* variants[] = {"Default", "First", "Left", "Right"};
                parts
                    << u"{%1:%2:%3 %4}"_s
                           .arg(f.intProperty(rtf::prop::StoryKind) == int(rtf::StoryKind::Header)
                                    ? u"Header"_s
                                    : u"Footer"_s)
                           .arg(QLatin1String(
                               variants[std::clamp(f.intProperty(rtf::prop::StoryVariant), 0, 3)]))
                           .arg(f.intProperty(rtf::prop::StorySection))
                           .arg(describe(child));
            } else {
                // A child frame that is neither anchored nor a story counts as a table, and its
                // cells are not spelled out.
                parts << u"<table>"_s;
            }
            // At a child frame the iterator has no current block, so the text handling below must
            // be skipped.
            continue;
        }
        // Qt keeps a picture in the text as one object replacement character, which is made
        // visible as an asterisk.
        QString text = it.currentBlock().text();
        text.replace(QChar::ObjectReplacementCharacter, u'*');
        parts << (text.isEmpty() ? u"¶"_s : text);
    }
    // Within a frame, paragraphs are joined by '/', at the top level by ' '.
    return parts.join(frame->parentFrame() ? u"/"_s : u" "_s);
}

// The anchored frames in document order, frames inside frames included.
QList<QTextFrame*> anchored(const QTextFrame* frame)
{
    // Looks at the children and goes down into each of them, whether anchored or not, so boxes
    // inside tables, headers or other boxes are found too. An outer frame comes before those
    // inside it.
    QList<QTextFrame*> out;
    for (QTextFrame* child : frame->childFrames()) {
        if (child->frameFormat().hasProperty(rtf::prop::AnchorKind))
            out << child;
        out << anchored(child);
    }
    return out;
}

// A shape with its words; `props` are {\sp{\sn NAME}{\sv VALUE}} groups, `inner` what else the
// shape instruction holds (its text).
QByteArray shape(const QByteArray& words, const QByteArray& props, const QByteArray& inner)
{
    // The words follow \shpinst directly and must therefore start with a backslash or be empty.
    // The \shprslt group is the substitute for programs that do not know shapes; its text is in
    // none of the expected results, so a reader that showed it would fail.
    return "{\\shp{\\*\\shpinst" + words + props + inner + "}{\\shprslt Ersatz}}";
}

// The value goes into the group unchanged, so it may be a number or a whole group, such as a
// picture for pib.
QByteArray sp(const QByteArray& name, const QByteArray& value)
{
    return "{\\sp{\\sn " + name + "}{\\sv " + value + "}}";
}

} // namespace

// Three ways of looking at a letter are used: describe() for the arrangement of paragraphs, frames
// and stories, anchored() for the properties of one frame, and walks over blocks and fragments for
// marks in the text. The last two tests go further, one merging a full letter through the text box
// and one comparing real files with a word processor's readings.
class TestRtfObjects : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void structure_data();
    void structure();
    void anchorProperties_data();
    void anchorProperties();
    void pictureShapeAtItsSize();
    void cutShapeIsPlaced();
    void linkAroundTextBox();
    void storiesAfterTheBody();
    void repeatedHeadersReuseOneStory();
    void storiesOfManySections();
    void sections_data();
    void sections();
    void sectionStartsMarked();
    void pageFields_data();
    void pageFields();
    void pageBreaking_data();
    void pageBreaking();
    void everythingIsMerged();
    void corpusKeepsText();
};

// The expected strings are in the notation of describe(). Many contain empty paragraphs that the
// RTF does not: Qt keeps a block before a frame, between two frames and after the last one.
void TestRtfObjects::structure_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    // Each paragraph repeats the full set of position words, and neighbours with equal words
    // belong to one frame. The space at the end lets text follow.
    const QByteArray frame = R"(\pard\absw4820\phpg\posx1134\pvpg\posy2835 )";
    // The last \par opens one more paragraph, which stays empty and closes the string.
    QTest::newRow("consecutive frame paragraphs make one frame")
        << doc("Brief\\par" + frame + "Herrn\\par" + frame + "Max Muster\\par\\pard Text\\par")
        << u"Brief [Frame Herrn/Max Muster] Text ¶"_s;
    QTest::newRow("a frame at the letter's start")
        << doc(frame + "Herrn\\par\\pard Text") << u"¶ [Frame Herrn] Text"_s;
    // The second paragraph has another width and place, which is enough to end the first frame and
    // start its own.
    QTest::newRow("frames with other properties are two frames")
        << doc("a\\par" + frame +
               "Herrn\\par\\pard\\absw2000\\phpg\\posx8000\\pvpg\\posy2835 Datum\\par\\pard b")
        << u"a [Frame Herrn] ¶ [Frame Datum] b"_s;
    QTest::newRow("a frame at the letter's end")
        << doc("a\\par" + frame + "Herrn\\par") << u"a [Frame Herrn] ¶"_s;
    QTest::newRow("a frame right after a table")
        << doc("\\trowd\\cellx2000\\pard\\intbl A\\cell\\row\\pard\\absw2000\\posx100 F\\par\\pard b")
        << u"¶ <table> ¶ [Frame F] b"_s;
    // Position words on a paragraph with \intbl do not take it out of its cell, so no frame
    // appears beside the table.
    QTest::newRow("frame paragraphs in a table stay in the table")
        << doc("\\trowd\\cellx2000\\pard\\intbl\\absw2000\\posx100 A\\cell\\row\\pard b")
        << u"¶ <table> b"_s;

    // A text box with two paragraphs. Its text ends in \par, yet no empty third paragraph may show
    // up in the box.
    const QByteArray box = shape(R"(\shpleft0\shptop0\shpright2000\shpbottom1000)",
                                 sp("shapeType", "202"), R"({\shptxt \pard Box\par Zeile 2\par})");
    // The shape stands in the middle of the paragraph, between b and c. The box has to go in front
    // of it without splitting it, so the text reads on as bc.
    QTest::newRow("a text box stands before its anchor's paragraph, which stays whole")
        << doc("a\\par b" + box + "c\\par") << u"a [TextBox Box/Zeile 2] bc ¶"_s;
    QTest::newRow("a text box at the paragraph's start")
        << doc("a\\par " + box + "b") << u"a [TextBox Box/Zeile 2] b"_s;
    QTest::newRow("a text box as the letter's first thing")
        << doc(box + "b") << u"¶ [TextBox Box/Zeile 2] b"_s;
    QTest::newRow("a picture shape")
        << doc("a\\par " +
               shape(R"(\shpleft0\shptop0\shpright1500\shpbottom1500)",
                     sp("shapeType", "75") + sp("pib", "{\\pict\\pngblip " + pngHex() + "}"), "") +
               "b")
        << u"a [Picture *] b"_s;
    // The picture comes in the shape's own text instead of a pib property, and the result must be
    // the same kind of frame.
    QTest::newRow("a shape's picture given as \\shppict")
        << doc("a\\par " +
               shape(R"(\shpleft0\shptop0\shpright1500\shpbottom1500)", "",
                     "{\\*\\shppict{\\pict\\pngblip " + pngHex() + "}}") +
               "b")
        << u"a [Picture *] b"_s;
    QTest::newRow("a hidden shape shows nothing")
        << doc("a\\par " +
               shape(R"(\shpleft0\shptop0\shpright2000\shpbottom1000)", sp("fHidden", "1"),
                     R"({\shptxt Box})") +
               "b")
        << u"a b"_s;
    // A shape of type 1 with neither words nor picture leaves no frame and no empty paragraph
    // behind.
    QTest::newRow("a drawing without text or picture shows nothing")
        << doc("a\\par " +
               shape(R"(\shpleft0\shptop0\shpright2000\shpbottom1000)", sp("shapeType", "1"), "") +
               "b")
        << u"a b"_s;
    // The inner box is anchored in the paragraph with the x, so within the outer box it comes
    // before that paragraph, as it does at the top level.
    QTest::newRow("a text box in a text box")
        << doc(shape(R"(\shpleft0\shptop0\shpright4000\shpbottom4000)", "",
                     "{\\shptxt aussen\\par " +
                         shape(R"(\shpleft0\shptop0\shpright1000\shpbottom1000)", "",
                               "{\\shptxt innen}") +
                         "x\\par}") +
               "b")
        << u"¶ [TextBox aussen/[TextBox innen]/x] b"_s;
    // The two children have no rectangle of their own here, and each must still become a box, in
    // the order of the file.
    QTest::newRow("a group's children are each placed")
        << doc("a\\par {\\shpgrp{\\*\\shpinst\\shpleft0\\shptop0\\shpright4000\\shpbottom2000" +
               shape("", "", "{\\shptxt eins}") + shape("", "", "{\\shptxt zwei}") +
               "}{\\shprslt Ersatz}}b")
        << u"a [TextBox eins] ¶ [TextBox zwei] b"_s;
    // The header's frame follows the same rules as the body: a first empty paragraph, the box,
    // then the paragraph it is anchored in. The blank after the header's word belongs to its text.
    QTest::newRow("a text box in a header stays in the header")
        << doc("{\\header Kopf " + box + "\\par}Brief")
        << u"Brief {Header:Default:0 ¶/[TextBox Box/Zeile 2]/Kopf } ¶"_s;
    // The file gives the stories in mixed order, but they come out headers first and then footers,
    // each as default, first, left and right.
    QTest::newRow("header, footer, first-page header, right and left")
        << doc(R"({\header h}{\footer f}{\headerf hf}{\headerr hr}{\headerl hl}{\footerf ff}Brief)")
        << u"Brief {Header:Default:0 h} ¶ {Header:First:0 hf} ¶ {Header:Left:0 hl} ¶ {Header:Right:0 hr} ¶ "
           u"{Footer:Default:0 f} ¶ {Footer:First:0 ff} ¶"_s;
    QTest::newRow("a later header of the same kind replaces the earlier")
        << doc(R"({\header alt}{\header neu}Brief)") << u"Brief {Header:Default:0 neu} ¶"_s;
    // The replaced header held a frame and a table. Both have to go with it and not stay in the
    // body or the new header.
    QTest::newRow("a replaced header leaves nothing of its frames and tables")
        << doc(R"({\header\pard\absw2000\posx10 a\par\trowd\cellx900\pard\intbl t\cell\row}{\header b}Brief)")
        << u"Brief {Header:Default:0 b} ¶"_s;
    // The number in the story is its section, counted from 0. The body itself is not divided by
    // the stories, which stand after all of it.
    QTest::newRow("each section has its own headers")
        << doc(R"(\sectd{\header eins}Seite 1\sect\sectd{\header zwei}Seite 2)")
        << u"Seite 1 Seite 2 {Header:Default:0 eins} ¶ {Header:Default:1 zwei} ¶"_s;
    // The inner footer is dropped along with its text, and the header's own text continues after
    // it: a and c join up.
    QTest::newRow("a header inside a header shows nowhere")
        << doc(R"({\header a{\footer b}c}Brief)") << u"Brief {Header:Default:0 ac} ¶"_s;
}

// Compares the whole description, so a paragraph too many or too few fails as surely as a
// misplaced frame.
void TestRtfObjects::structure()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QCOMPARE(describe(letter.body->rootFrame()), expected);
}

// Each row reads a letter with a single positioned object and looks at one property. Lengths are
// kept in twips, while those for the screen are in pixels, 15 twips to one.
void TestRtfObjects::anchorProperties_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected");

    using namespace rtf;
    // Puts the words on a paragraph of their own and ends them with \pard, so that the text after
    // it stays in the body.
    const auto frame = [](const QByteArray& words) {
        return doc("\\pard" + words + " Herrn\\par\\pard Text");
    };
    QTest::newRow("frame: kind") << frame("\\absw4820\\posx1134") << int(prop::AnchorKind)
                                 << QVariant(int(AnchorKind::Frame));
    QTest::newRow("frame: page as horizontal reference")
        << frame("\\phpg\\posx1134") << int(prop::AnchorHRef) << QVariant(int(HRef::Page));
    // With no \phpg or \phmrg in the paragraph the offset counts from the column.
    QTest::newRow("frame: column by default")
        << frame("\\posx1134") << int(prop::AnchorHRef) << QVariant(int(HRef::Column));
    QTest::newRow("frame: horizontal offset")
        << frame("\\phmrg\\posx1134") << int(prop::AnchorX) << QVariant(1134);
    // Negative offsets have a word of their own, \posnegx, and must reach the same property with
    // the sign kept.
    QTest::newRow("frame: negative offset")
        << frame("\\phmrg\\posnegx-300") << int(prop::AnchorX) << QVariant(-300);
    QTest::newRow("frame: centred")
        << frame("\\phmrg\\posxc") << int(prop::AnchorHAlign) << QVariant(int(HAlign::Centre));
    QTest::newRow("frame: outside")
        << frame("\\phmrg\\posxo") << int(prop::AnchorHAlign) << QVariant(int(HAlign::Outside));
    QTest::newRow("frame: margin as vertical reference")
        << frame("\\pvmrg\\posy0") << int(prop::AnchorVRef) << QVariant(int(VRef::Margin));
    QTest::newRow("frame: paragraph by default")
        << frame("\\posy100") << int(prop::AnchorVRef) << QVariant(int(VRef::Paragraph));
    QTest::newRow("frame: vertical offset")
        << frame("\\pvpg\\posy2835") << int(prop::AnchorY) << QVariant(2835);
    QTest::newRow("frame: bottom")
        << frame("\\pvpg\\posyb") << int(prop::AnchorVAlign) << QVariant(int(VAlign::Bottom));
    QTest::newRow("frame: in line")
        << frame("\\posyil") << int(prop::AnchorVAlign) << QVariant(int(VAlign::InLine));
    QTest::newRow("frame: width") << frame("\\absw4820") << int(prop::AnchorWidth)
                                  << QVariant(4820);
    // 0 stands for a width that was not given, which leaves it to the layout.
    QTest::newRow("frame: no width, as wide as its text")
        << frame("\\posx10") << int(prop::AnchorWidth) << QVariant(0);
    // As with table rows the sign carries the kind: negative is an exact height, positive, in the
    // next row, a least one.
    QTest::newRow("frame: exact height")
        << frame("\\absw10\\absh-1247") << int(prop::AnchorHeight) << QVariant(-1247);
    QTest::newRow("frame: least height")
        << frame("\\absw10\\absh600") << int(prop::AnchorHeight) << QVariant(600);
    QTest::newRow("frame: text above and below only")
        << frame("\\absw10\\nowrap") << int(prop::AnchorWrap) << QVariant(int(Wrap::TopBottom));
    QTest::newRow("frame: over the text")
        << frame("\\absw10\\overlay") << int(prop::AnchorWrap) << QVariant(int(Wrap::None));
    QTest::newRow("frame: wraps around by default")
        << frame("\\absw10") << int(prop::AnchorWrap) << QVariant(int(Wrap::Around));
    QTest::newRow("frame: wraps around when it says so")
        << frame("\\absw10\\wraparound") << int(prop::AnchorWrap) << QVariant(int(Wrap::Around));
    // \wrapdefault is not the same as saying nothing: without a wrap word text flows around, with
    // this one it stays above and below.
    QTest::newRow("frame: left to the default, no text beside it")
        << frame("\\absw10\\wrapdefault") << int(prop::AnchorWrap)
        << QVariant(int(Wrap::TopBottom));
    QTest::newRow("frame: distance on all sides")
        << frame("\\absw10\\dxfrtext180") << int(prop::AnchorDistTop) << QVariant(180);
    // The general distance of 180 holds for all sides until a more exact word replaces it.
    // \dfrmtxtx changes left and right to 142, and the next row checks that the bottom keeps 180.
    QTest::newRow("frame: horizontal distance") << frame("\\absw10\\dxfrtext180\\dfrmtxtx142")
                                                << int(prop::AnchorDistLeft) << QVariant(142);
    QTest::newRow("frame: vertical distance apart") << frame("\\absw10\\dxfrtext180\\dfrmtxtx142")
                                                    << int(prop::AnchorDistBottom) << QVariant(180);

    // The rectangle is 5954 - 1134 = 4820 twips wide and 4535 - 2835 = 1700 high. The rows on
    // width and height expect these differences.
    const auto box = [](const QByteArray& words, const QByteArray& props) {
        return doc("a\\par " +
                   shape("\\shpleft1134\\shptop2835\\shpright5954\\shpbottom4535" + words, props,
                         "{\\shptxt Herrn}") +
                   "b");
    };
    QTest::newRow("box: kind") << box("", "") << int(prop::AnchorKind)
                               << QVariant(int(AnchorKind::TextBox));
    QTest::newRow("box: page by \\shpbxpage")
        << box("\\shpbxpage", "") << int(prop::AnchorHRef) << QVariant(int(HRef::Page));
    // \shpbxignore says that the word beside it is for older readers, so the reference comes from
    // posrelh, where 1 is the page, and not from \shpbxcolumn.
    QTest::newRow("box: posrelh where \\shpbxignore")
        << box("\\shpbxcolumn\\shpbxignore", sp("posrelh", "1")) << int(prop::AnchorHRef)
        << QVariant(int(HRef::Page));
    QTest::newRow("box: \\shpbymargin")
        << box("\\shpbymargin", "") << int(prop::AnchorVRef) << QVariant(int(VRef::Margin));
    QTest::newRow("box: posrelv where \\shpbyignore")
        << box("\\shpbypara\\shpbyignore", sp("posrelv", "1")) << int(prop::AnchorVRef)
        << QVariant(int(VRef::Page));
    QTest::newRow("box: left edge") << box("", "") << int(prop::AnchorX) << QVariant(1134);
    QTest::newRow("box: top edge") << box("", "") << int(prop::AnchorY) << QVariant(2835);
    QTest::newRow("box: width") << box("", "") << int(prop::AnchorWidth) << QVariant(4820);
    // A box has a fixed size unless told otherwise, hence the negative height; with
    // fFitShapeToText the same 1700 becomes a least height.
    QTest::newRow("box: height, exactly")
        << box("", "") << int(prop::AnchorHeight) << QVariant(-1700);
    QTest::newRow("box: height, growing with its text")
        << box("", sp("fFitShapeToText", "1")) << int(prop::AnchorHeight) << QVariant(1700);
    QTest::newRow("box: right-aligned")
        << box("", sp("posh", "3")) << int(prop::AnchorHAlign) << QVariant(int(HAlign::Right));
    QTest::newRow("box: vertically centred")
        << box("", sp("posv", "2")) << int(prop::AnchorVAlign) << QVariant(int(VAlign::Centre));
    QTest::newRow("box: no wrapping")
        << box("\\shpwr3", "") << int(prop::AnchorWrap) << QVariant(int(Wrap::None));
    QTest::newRow("box: above and below")
        << box("\\shpwr1", "") << int(prop::AnchorWrap) << QVariant(int(Wrap::TopBottom));
    QTest::newRow("box: tight, on the left only")
        << box("\\shpwr4\\shpwrk1", "") << int(prop::AnchorWrapSide)
        << QVariant(int(WrapSide::Left));
    // Shape properties measure in units of 914400 to the inch, so 635 make a twip: 182880 / 635 =
    // 288.
    QTest::newRow("box: inner margin in twips")
        << box("", sp("dxTextLeft", "182880")) << int(prop::AnchorPadLeft) << QVariant(288);
    // A box that names no margin gets 0.05 inch at the top, 72 twips.
    QTest::newRow("box: default inner margin")
        << box("", "") << int(prop::AnchorPadTop) << QVariant(72);
    QTest::newRow("box: wrap distance")
        << box("", sp("dxWrapDistRight", "63500")) << int(prop::AnchorDistRight) << QVariant(100);
    // 0.2 cm are 113.4 twips, kept as the whole number 113.
    QTest::newRow("box: 0.2 cm from the text at its side where it names no distance")
        << box("", "") << int(prop::AnchorDistLeft) << QVariant(113);
    QTest::newRow("box: 0.2 cm from the text below where it names no distance")
        << box("", "") << int(prop::AnchorDistBottom) << QVariant(113);
    // Shape colours hold red in the lowest byte, so 255 is pure red. Read like a Qt colour number
    // it would be blue.
    QTest::newRow("box: fill colour")
        << box("", sp("fillColor", "255")) << int(prop::AnchorFill) << QVariant(QColor(255, 0, 0));
    QTest::newRow("box: filled white by default")
        << box("", "") << int(prop::AnchorFill) << QVariant(QColor(255, 255, 255));
    // No fill leaves the property out, which differs from the white a box gets by default.
    QTest::newRow("box: not filled")
        << box("", sp("fFilled", "0")) << int(prop::AnchorFill) << QVariant();
    // 16711680 is 255 * 65536, the highest of the three bytes, which is blue.
    QTest::newRow("box: line colour") << box("", sp("lineColor", "16711680"))
                                      << int(prop::AnchorLine) << QVariant(QColor(0, 0, 255));
    QTest::newRow("box: no line") << box("", sp("fLine", "0")) << int(prop::AnchorLine)
                                  << QVariant();
    // The same units as for the margins: 12700 / 635 = 20 twips, a line of 1 pt.
    QTest::newRow("box: line width in twips")
        << box("", sp("lineWidth", "12700")) << int(prop::AnchorLineWidth) << QVariant(20);
    QTest::newRow("box: behind the text")
        << box("\\shpfblwtxt1", "") << int(prop::AnchorBehind) << QVariant(true);
    QTest::newRow("box: behind the document")
        << box("", sp("fBehindDocument", "1")) << int(prop::AnchorBehind) << QVariant(true);
    // In front is stored as false and not left out, so the word is seen to have been read.
    QTest::newRow("box: in front")
        << box("\\shpfblwtxt0", "") << int(prop::AnchorBehind) << QVariant(false);
    QTest::newRow("box: z order") << box("\\shpz3", "") << int(prop::AnchorZ) << QVariant(3);

    // How the letter area shows them: boxes floating at their side, with a border.
    QTest::newRow("screen: a box on the right floats right")
        << box("", sp("posh", "3")) << int(QTextFormat::CssFloat)
        << QVariant(int(QTextFrameFormat::FloatRight));
    QTest::newRow("screen: a box at the left floats left")
        << box("", "") << int(QTextFormat::CssFloat) << QVariant(int(QTextFrameFormat::FloatLeft));
    // A frame has no side of its own as a box with posh does, so the side to float on follows from
    // its offset of 8000 twips from the page's edge.
    QTest::newRow("screen: a frame offset far right on the page floats right")
        << frame("\\phpg\\posx8000\\absw2000") << int(QTextFormat::CssFloat)
        << QVariant(int(QTextFrameFormat::FloatRight));
    QTest::newRow("screen: the box's width")
        << box("", "") << int(QTextFormat::FrameWidth)
        << QVariant::fromValue(QTextLength(QTextLength::FixedLength, 4820 / 15.0));
    QTest::newRow("screen: the box's line as its border")
        << box("", sp("lineColor", "255")) << int(QTextFormat::FrameBorderBrush)
        << QVariant(QBrush(QColor(255, 0, 0)));

    // A shape of 1500 by 750 twips with a picture and no text. Its defaults differ from a text
    // box's, which is why line and distances are checked again.
    const auto picture = [](const QByteArray& props) {
        return doc("a\\par " +
                   shape("\\shpleft0\\shptop0\\shpright1500\\shpbottom750",
                         props + sp("pib", "{\\pict\\pngblip " + pngHex() + "}"), "") +
                   "b");
    };
    QTest::newRow("picture: kind")
        << picture("") << int(prop::AnchorKind) << QVariant(int(AnchorKind::Picture));
    QTest::newRow("picture: exact height")
        << picture("") << int(prop::AnchorHeight) << QVariant(-750);
    QTest::newRow("picture: no line by default")
        << picture("") << int(prop::AnchorLine) << QVariant();
    // Crop values are fractions in 65536ths: 16384 is 0.25 and 32768 is 0.5. The rectangle carries
    // four separate fractions and not an area, with the left one as its x and the bottom one as
    // its height.
    QTest::newRow("picture: crop fractions")
        << picture(sp("cropFromLeft", "16384") + sp("cropFromBottom", "32768"))
        << int(prop::AnchorCrop) << QVariant(QRectF(0.25, 0, 0, 0.5));
    QTest::newRow("picture: uncropped") << picture("") << int(prop::AnchorCrop) << QVariant();
    QTest::newRow("picture: 1/8 inch from the text at its side where it names no distance")
        << picture("") << int(prop::AnchorDistRight) << QVariant(180);
    // A text box has 113 twips here and a picture none, so the default must depend on the kind of
    // shape.
    QTest::newRow("picture: none from the text above where it names no distance")
        << picture("") << int(prop::AnchorDistTop) << QVariant(0);
}

// Finds the frame through anchored(), since its place among the paragraphs does not matter here,
// and compares one property of its format.
void TestRtfObjects::anchorProperties()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, property);
    QFETCH(QVariant, expected);
    const rtf::Letter letter = rtf::read(rtf);
    const QList<QTextFrame*> frames = anchored(letter.body->rootFrame());
    // Stops the test when there is no frame, before the first is used, and catches an object that
    // was read twice.
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0]->frameFormat().property(property), expected);
}

void TestRtfObjects::pictureShapeAtItsSize()
{
    // The picture is shown at the shape's size, whatever size its own data claims.
    const rtf::Letter letter = rtf::read(
        doc(shape("\\shpleft0\\shptop0\\shpright1500\\shpbottom750",
                  sp("pib", "{\\pict\\pngblip\\picwgoal300\\pichgoal300 " + pngHex() + "}"), "")));
    const QList<QTextFrame*> frames = anchored(letter.body->rootFrame());
    QCOMPARE(frames.size(), 1);
    // The frame's first position lies in the paragraph that holds the picture; its fragments are
    // then searched for the image format.
    const QTextBlock block = letter.body->findBlock(frames[0]->firstPosition());
    QTextImageFormat image;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat())
            image = it.fragment().charFormat().toImageFormat();
    QVERIFY(image.isValid());
    // 1500 / 15 = 100 and 750 / 15 = 50 px. The goal of 300 twips inside the picture would make it
    // 20 px square.
    QCOMPARE(QSizeF(image.width(), image.height()), QSizeF(100, 50));
    // The format holds just a name. The image itself must be in the document under that name, or
    // nothing could be drawn.
    QVERIFY(!letter.body->resource(QTextDocument::ImageResource, QUrl(image.name()))
                 .value<QImage>()
                 .isNull());
}

void TestRtfObjects::cutShapeIsPlaced()
{
    // The file ends inside a text box: the box shows what it has, before its anchor's paragraph.
    const rtf::Letter letter =
        rtf::read(R"({\rtf1 a\par b{\shp{\*\shpinst\shpright2000{\shptxt Box\par zwei)");
    // Four groups are still open at the end, so the reading counts as damaged, but the letter is
    // there to be used.
    QCOMPARE(letter.outcome, rtf::Outcome::Damaged);
    QCOMPARE(describe(letter.body->rootFrame()), u"a [TextBox Box/zwei] b"_s);
}

void TestRtfObjects::linkAroundTextBox()
{
    // A text box anchored inside a link's text: the link stays on its own text, the box is no link.
    const rtf::Letter letter = rtf::read(doc(
        R"({\field{\*\fldinst HYPERLINK "https://tintenhof.example"}{\fldrslt Seite{\shp{\*\shpinst\shpright2000{\shptxt Box}}} lesen}} Ende)"));
    QString linked;
    // Goes through the blocks of the whole document, those inside the box included. Had the box's
    // text become part of the link, its word would appear among the collected text.
    for (QTextBlock b = letter.body->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                linked += it.fragment().text();
    QCOMPARE(linked, u"Seite lesen"_s);
}

void TestRtfObjects::storiesAfterTheBody()
{
    // The header comes first in the file, but the body keeps its positions from 0; the header is
    // a light box after it.
    const rtf::Letter letter =
        rtf::read(doc(R"({\header Kopf}{\footer Fuss}Brief an #ANSCHRIFT#)"));
    // Text in front of the body would move the search positions in it, so the first word has to be
    // at 0 although the header comes earlier in the file.
    QCOMPARE(letter.body->find(u"Brief"_s).selectionStart(), 0);
    // The words and blanks before the placeholder are 9 characters long.
    QCOMPARE(letter.body->find(u"#ANSCHRIFT#"_s).selectionStart(), 9);
    const QTextFrame* header = storyFrame(letter.body.get(), rtf::StoryKind::Header);
    QVERIFY(header);
    QVERIFY(header->firstPosition() > letter.body->find(u"#ANSCHRIFT#"_s).selectionEnd());
    // The story is a direct child of the root frame and not nested in something the body contains.
    QCOMPARE(header->parentFrame(), letter.body->rootFrame());
    QVERIFY(header->frameFormat().border() > 0);
}

// Each header replaces the one before, so however many the file repeats, one story may remain.
// Were they all kept, the count of child frames would show it.
void TestRtfObjects::repeatedHeadersReuseOneStory()
{
    QByteArray rtf = "{\\rtf1 ";
    for (int i = 0; i < 90000; ++i)
        rtf += "{\\header a}";
    rtf += "Brief}";
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(letter.body->rootFrame()->childFrames().size(), 1);
    QCOMPARE(storyText(letter.body.get(), rtf::StoryKind::Header), u"a"_s);
    QCOMPARE(textOf(letter.body.get()), u"Brief"_s);
}

void TestRtfObjects::storiesOfManySections()
{
    // Each section's header is a document while the file is read: past any letter's count of
    // sections, the later ones share the last kept, and the later \sect words go on in it.
    QByteArray rtf = "{\\rtf1 ";
    // Each pass writes a header with its own number, a first-page footer and a \sect, so the text
    // found later tells which section a header came from.
    for (int i = 0; i < 1000; ++i)
        rtf += "{\\header " + QByteArray::number(i) + "}{\\footerf f}x\\sect ";
    rtf += "}";
    const rtf::Letter letter = rtf::read(rtf);
    // 64 is the most sections a letter keeps of the 1000 in the file.
    QCOMPARE(int(letter.sections.size()), 64);
    // Two stories for each section, the header and the first-page footer. Those of the sections
    // that were not kept must leave no frames.
    QCOMPARE(letter.body->rootFrame()->childFrames().size(), 2 * 64);
    QCOMPARE(storyText(letter.body.get(), rtf::StoryKind::Header, rtf::StoryVariant::Default, 5),
             u"5"_s);
    // The last kept section takes in the later headers, each replacing the one before, so it ends
    // with the number of the last pass.
    QCOMPARE(storyText(letter.body.get(), rtf::StoryKind::Header, rtf::StoryVariant::Default, 63),
             u"999"_s);
}

// Sections are joined by a bar. In each, paper and margins are in twips, 0 meaning that the file
// does not say, then come the letters g for the gutter, t for the title page and s for the first
// page number.
void TestRtfObjects::sections_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>(
        "expected"); // per section: paper, margins, header/footer y, gutter, title page, start, break

    QTest::newRow("no section words: one section")
        << doc("Brief") << u"0x0 0/0/0/0 0/0 g0 t0 s0 Page"_s;
    QTest::newRow("the document's page holds in every section")
        << doc(R"(\paperw11906\paperh16838\margl1417\margr1134\margt1418\margb1134 a\sect b)")
        << u"11906x16838 1417/1134/1418/1134 0/0 g0 t0 s0 Page|11906x16838 1417/1134/1418/1134 0/0 g0 t0 s0 Page"_s;
    // The section's own paper and margin last until \sectd, which returns the second section to
    // the document's 11906 by 16838.
    QTest::newRow("a section's own page")
        << doc(R"(\paperw11906\paperh16838\sectd\pgwsxn16838\pghsxn11906\lndscpsxn\marglsxn700 a\sect\sectd b)")
        << u"16838x11906 700/0/0/0 0/0 g0 t0 s0 Page|11906x16838 0/0/0/0 0/0 g0 t0 s0 Page"_s;
    // There is no \sectd after the \sect, so the title page and header distance stay in force for
    // the second section.
    QTest::newRow("a section goes on with the properties before it")
        << doc(R"(\sectd\titlepg\headery567 a\sect b)")
        << u"0x0 0/0/0/0 567/0 g0 t1 s0 Page|0x0 0/0/0/0 567/0 g0 t1 s0 Page"_s;
    // Section words before the first \sectd count as the document's defaults. The second section
    // starts from them again and changes two: the gutter from 300 to 100 and the title page to
    // off.
    QTest::newRow("\\sectd starts from the document's defaults")
        << doc(R"(\headery400\footery500\gutter300\titlepg\sectd a\sect\sectd\titlepg0\guttersxn100 b)")
        << u"0x0 0/0/0/0 400/500 g300 t1 s0 Page|0x0 0/0/0/0 400/500 g100 t0 s0 Page"_s;
    QTest::newRow("page numbers restart")
        << doc(R"(\sectd a\sect\sectd\pgnrestart\pgnstarts5 b)")
        << u"0x0 0/0/0/0 0/0 g0 t0 s0 Page|0x0 0/0/0/0 0/0 g0 t0 s5 Page"_s;
    // The start number takes effect together with \pgnrestart; alone it leaves the 0 that stands
    // for numbering on.
    QTest::newRow("a start without a restart numbers on")
        << doc(R"(\sectd\pgnstarts5 a)") << u"0x0 0/0/0/0 0/0 g0 t0 s0 Page"_s;
    QTest::newRow("section breaks")
        << doc(R"(\sectd a\sect\sectd\sbknone b\sect\sectd\sbkcol c\sect\sectd\sbkeven d\sect\sectd\sbkodd e)")
        << u"0x0 0/0/0/0 0/0 g0 t0 s0 Page|0x0 0/0/0/0 0/0 g0 t0 s0 None|0x0 0/0/0/0 0/0 g0 t0 s0 Column|"
           u"0x0 0/0/0/0 0/0 g0 t0 s0 Even|0x0 0/0/0/0 0/0 g0 t0 s0 Odd"_s;
    // Nothing follows the last \sect, so no empty second section may be added.
    QTest::newRow("a \\sect at the end starts no section")
        << doc(R"(\sectd a\sect )") << u"0x0 0/0/0/0 0/0 g0 t0 s0 Page"_s;
    QTest::newRow("section words in a header are not the section's")
        << doc(R"({\header\headery100 k}a)") << u"0x0 0/0/0/0 0/0 g0 t0 s0 Page"_s;
}

// Writes each section as one piece of text and compares them all at once, so a wrong number of
// sections shows as well as a wrong value.
void TestRtfObjects::sections()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    const rtf::Letter letter = rtf::read(rtf);
    // Indexed by the number of the break kind, so the names must stay in the order of that enum.
    static const char* breaks[] = {"Page", "None", "Column", "Even", "Odd"};
    QStringList got;
    for (const rtf::Section& s : letter.sections)
        got << u"%1x%2 %3/%4/%5/%6 %7/%8 g%9 t%10 s%11 %12"_s.arg(s.page.paperWidth)
                   .arg(s.page.paperHeight)
                   .arg(s.page.marginLeft)
                   .arg(s.page.marginRight)
                   .arg(s.page.marginTop)
                   .arg(s.page.marginBottom)
                   .arg(s.headerY)
                   .arg(s.footerY)
                   .arg(s.gutter)
                   .arg(int(s.titlePage))
                   .arg(s.pageNumberStart)
                   .arg(QLatin1String(breaks[int(s.breakBefore)]));
    // The expected text always holds a section, so passing this also means that front() below has
    // one to return.
    QCOMPARE(got.join(u'|'), expected);
    // The letter's page is its first section's.
    QCOMPARE(letter.page.paperWidth, letter.sections.front().page.paperWidth);
    QCOMPARE(letter.page.marginLeft, letter.sections.front().page.marginLeft);
}

// Follows section starts into the body, where the layout finds them: a mark on the first paragraph
// of a section and, for a new page, Qt's page break policy.
void TestRtfObjects::sectionStartsMarked()
{
    const rtf::Letter letter = rtf::read(
        doc(R"(\facingp\margmirror\sectd eins\par zwei\sect\sectd\sbknone drei\sect\sectd vier)"));
    QVERIFY(letter.facingPages);
    QVERIFY(letter.mirrorMargins);
    QCOMPARE(int(letter.sections.size()), 3);
    QStringList marks;
    // Each paragraph is written with its mark, or a dash for none. The first section has no mark,
    // and the later ones carry their index, 1 and 2, on the first paragraph alone.
    for (QTextBlock b = letter.body->begin(); b.isValid(); b = b.next())
        marks << b.text() + u'=' +
                     (b.blockFormat().hasProperty(rtf::prop::SectionStart)
                          ? QString::number(b.blockFormat().intProperty(rtf::prop::SectionStart))
                          : u"-"_s);
    QCOMPARE(marks.join(u' '), u"eins=- zwei=- drei=1 vier=2"_s);
    // A continuous section starts no page; the others do.
    QCOMPARE(letter.body->findBlockByNumber(2).blockFormat().pageBreakPolicy(),
             QTextFormat::PageBreak_Auto);
    // Block 3 is the paragraph of the third section, which keeps the default break to a new page.
    QCOMPARE(letter.body->findBlockByNumber(3).blockFormat().pageBreakPolicy(),
             QTextFormat::PageBreak_AlwaysBefore);
}

// Each row says which text must carry the field mark and of which kind. The words round a field,
// such as those for page and of, must stay unmarked.
void TestRtfObjects::pageFields_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("marked"); // the text carrying prop::Field, or empty
    QTest::addColumn<int>("kind");

    using K = rtf::FieldKind;
    QTest::newRow("PAGE") << doc(R"({\footer Seite {\field{\*\fldinst PAGE}{\fldrslt 3}} von 9})")
                          << u"3"_s << int(K::Page);
    // The instruction may have formatting words and a switch round the name, and the result its
    // own formatting; neither may hide the field.
    QTest::newRow("NUMPAGES, formatted")
        << doc(R"({\footer von {\field{\*\fldinst {\b NUMPAGES \\* MERGEFORMAT }}{\fldrslt {\b 12}}}})")
        << u"12"_s << int(K::NumPages);
    QTest::newRow("SECTIONPAGES") << doc(R"({\field{\*\fldinst SECTIONPAGES}{\fldrslt 2}})")
                                  << u"2"_s << int(K::SectionPages);
    QTest::newRow("lower case") << doc(R"({\field{\*\fldinst  page }{\fldrslt 1}})") << u"1"_s
                                << int(K::Page);
    // The field is the first thing in its cell, with no text before it from which a format could
    // carry on.
    QTest::newRow("at the start of a table cell")
        << doc(R"(\trowd\cellx3000\pard\intbl{\field{\*\fldinst PAGE}{\fldrslt 4}}\cell\row)")
        << u"4"_s << int(K::Page);
    // \chpgn is a single character with no stored result, so the reader supplies 1 as the text to
    // be marked.
    QTest::newRow("\\chpgn") << doc(R"({\header Seite \chpgn})") << u"1"_s << int(K::Page);
    // The result already has its number. \chpgn in it must not add another, or the text would be
    // longer than the 7.
    QTest::newRow("\\chpgn as a PAGE field's result")
        << doc(R"({\field{\*\fldinst PAGE}{\fldrslt {\chpgn 7}}})") << u"7"_s << int(K::Page);
    QTest::newRow("a date is not a page field")
        << doc(R"({\field{\*\fldinst DATE}{\fldrslt 1.1.2026}})") << QString() << 0;
    // PAGEREF begins with the letters of PAGE, so the name has to be compared as a whole word.
    QTest::newRow("PAGEREF is not a page field")
        << doc(R"({\field{\*\fldinst PAGEREF x}{\fldrslt 5}})") << QString() << 0;
}

void TestRtfObjects::pageFields()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, marked);
    QFETCH(int, kind);
    const rtf::Letter letter = rtf::read(rtf);
    // Gathers the marked text of all fragments and the kinds found on them. The kinds are a set,
    // so a field whose result is split into several fragments still counts once.
    QString got;
    QSet<int> kinds;
    for (QTextBlock b = letter.body->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().hasProperty(rtf::prop::Field)) {
                got += it.fragment().text();
                kinds << it.fragment().charFormat().intProperty(rtf::prop::Field);
            }
    QCOMPARE(got, marked);
    // For rows without a field the set must be empty; the 0 in their kind column is not compared.
    QCOMPARE(kinds, marked.isEmpty() ? QSet<int>{} : QSet<int>{kind});
}

// Here too the paragraph with the X is examined, and an invalid value means that the property must
// be absent.
void TestRtfObjects::pageBreaking_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected");

    using namespace rtf;
    QTest::newRow("keep with next")
        << doc(R"(\keepn X\par b)") << int(prop::KeepNext) << QVariant(true);
    QTest::newRow("keep together")
        << doc(R"(\keep X\par b)") << int(prop::KeepTogether) << QVariant(true);
    QTest::newRow("\\pard ends keeping")
        << doc(R"(\keepn a\par\pard X)") << int(prop::KeepNext) << QVariant();
    // \keepn0 takes the property away and does not store false.
    QTest::newRow("\\keepn0") << doc(R"(\keepn\keepn0 X)") << int(prop::KeepNext) << QVariant();
    QTest::newRow("widow control")
        << doc(R"(\widctlpar X)") << int(prop::WidowControl) << QVariant(true);
    // The document turns widow control on and the paragraph turns it off. That has to be kept as
    // false, because an absent value could not be told from nothing having been said.
    QTest::newRow("no widow control")
        << doc(R"(\widowctrl\nowidctlpar X)") << int(prop::WidowControl) << QVariant(false);
    // \pard returns a paragraph to the document's setting, not to none.
    QTest::newRow("the document's widow control")
        << doc(R"(\widowctrl\pard X)") << int(prop::WidowControl) << QVariant(true);
    QTest::newRow("nothing said") << doc(R"(X)") << int(prop::WidowControl) << QVariant();
    // The paragraph names just the style, so the property has to come from the style sheet.
    QTest::newRow("kept in a style")
        << doc(R"({\stylesheet{\s1\keepn Titel;}}\s1 X)") << int(prop::KeepNext) << QVariant(true);
}

void TestRtfObjects::pageBreaking()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, property);
    QFETCH(QVariant, expected);
    // The letter is a temporary that lives until the comparison is finished, long enough for its
    // document to be read.
    QCOMPARE(blockOfX(rtf::read(rtf).body.get()).property(property), expected);
}

void TestRtfObjects::everythingIsMerged()
{
    // A DIN letter: the address in a frame for the window envelope, the return address in a text
    // box, the date in the footer.
    const QByteArray rtf = doc(
        R"(\paperw11906\paperh16838\margl1418\margr1134\sectd)"
        R"({\footer\pard\qr Stadt, den #HEUTE# \endash  Seite {\field{\*\fldinst PAGE}{\fldrslt 1}}\par})"
        R"(\pard\phpg\posx1418\pvpg\posy2835\absw4820\absh-2552 #ANSCHRIFT#\par)"
        R"(\pard )" +
        shape(
            R"(\shpleft0\shptop-400\shpright4820\shpbottom-100\shpbxpage\shpbxignore\shpbypage\shpbyignore)",
            sp("posrelh", "1") + sp("posrelv", "1"),
            R"({\shptxt\pard\fs14 Tintenhof GmbH \bullet  #ANSCHRIFT#\par})") +
        R"(#BRIEFANREDE#\par Wir schreiben Ihnen heute.\par)");
    // The letter is loaded from a file by the same kind of text box that shows it, then merged,
    // and the frames and the footer are examined afterwards.
    letter::RichTextBox box;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Brief.rtf"_s);
    {
        // The block ends the file's life before loading, so that what was written has reached the
        // disk when LoadFile opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(rtf);
    }
    QVERIFY(box.LoadFile(path));
    // This placeholder occurs twice, in the window frame and in the text box. Its replacement has
    // four lines, and they must stay inside the frame they are put into.
    merge::ReplacePlaceholder(box, u"#ANSCHRIFT#"_s,
                              u"Herrn\r\nMax Muster\r\nHauptstr. 1\r\n12345 Stadt"_s, 0, false);
    merge::ReplacePlaceholder(box, u"#BRIEFANREDE#"_s, u"Sehr geehrter Herr Muster,"_s, 0, false);
    merge::ReplacePlaceholder(box, u"#HEUTE#"_s, u"22.12.26"_s, 0, false);

    const QTextDocument* d = box.document();
    // Headers, footers and frames are part of the same document, so one search covers them all,
    // and a placeholder left in one would be found.
    QVERIFY(d->find(QRegularExpression(u"#[A-Z]+#"_s)).isNull());
    const QList<QTextFrame*> frames = anchored(d->rootFrame());
    // Replacing the text must not dissolve the frames or make new ones. The footer is a story and
    // does not count here.
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0]->frameFormat().intProperty(rtf::prop::AnchorKind),
             int(rtf::AnchorKind::Frame));
    QCOMPARE(textOf(frames[0]), u"Herrn\nMax Muster\nHauptstr. 1\n12345 Stadt"_s);
    QCOMPARE(frames[1]->frameFormat().intProperty(rtf::prop::AnchorKind),
             int(rtf::AnchorKind::TextBox));
    // Two blanks follow \bullet in the file: the first ends the word, the second is text and
    // stands before the address.
    QVERIFY(textOf(frames[1]).startsWith(u"Tintenhof GmbH \u2022 Herrn"_s));
    // Just the beginning is compared, as the page number follows the date.
    QVERIFY(storyText(d, rtf::StoryKind::Footer).startsWith(u"Stadt, den 22.12.26"_s));
    // The last three lines of the body. The final \par leaves an empty paragraph, which is why the
    // text ends in a line break.
    QCOMPARE(textOf(d).section(u'\n', -3),
             u"Sehr geehrter Herr Muster,\nWir schreiben Ihnen heute.\n"_s);
}

void TestRtfObjects::corpusKeepsText()
{
    // Files from word processors with shapes, frames and headers: every word the word processor
    // reads from them is still in the letter, in whatever frame it now stands.
    const QString corpus = QStringLiteral(RBW_RTF_CORPUS);
    const QString references = QStringLiteral(RBW_RTF_TESTDATA) + u"/reference"_s;
    // Both folders are needed, the files and the readings to compare them with.
    if (!QFileInfo(corpus).isDir() || !QFileInfo(references).isDir())
        RBW_SKIP_OUTSIDE_CI("The shared corpus or its readings are not there");
    // Chooses the files worth checking here: those with a shape, a shape's text, a frame width, a
    // first-page header or a title page.
    static const QRegularExpression objects(uR"(\\(shp[^a-z]|shptxt|absw|headerf|titlepg))"_s);
    // Three characters or more, with letters counted as Unicode does, so that a word with an
    // umlaut is not cut in two.
    static const QRegularExpression words(uR"(\w{3,})"_s,
                                          QRegularExpression::UseUnicodePropertiesOption);
    int checked = 0;
    QDirIterator it(corpus, {u"*.rtf"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Latin-1 gives each byte a character, so the search works on files that hold other
        // encodings or binary data.
        if (!objects.match(QString::fromLatin1(bytes)).hasMatch())
            continue;
        const QString rel = QDir(corpus).relativeFilePath(path);
        QString txt = rel;
        // Removes the four characters of the .rtf ending, so that .txt can take its place.
        txt.chop(4);
        QFile ref(references + u'/' + txt + u".txt"_s);
        // The reading may be in either of two folders, each with the same path below it as in the
        // corpus. If the first cannot be opened, the second is tried, and a file with neither is
        // passed over and not counted.
        if (!ref.open(QIODevice::ReadOnly))
            ref.setFileName(references + u"/gpl/"_s + txt + u".txt"_s);
        if (!ref.isOpen() && !ref.open(QIODevice::ReadOnly))
            continue;
        const rtf::Letter letter = rtf::read(bytes);
        const QString ours = letter.body->toRawText();
        QStringList missing;
        for (auto m = words.globalMatch(QString::fromUtf8(ref.readAll())); m.hasNext();) {
            const QString w = m.next().captured();
            // A word counts as kept wherever it occurs, even as part of a longer one, and each
            // missing word is listed once.
            if (!ours.contains(w) && !missing.contains(w))
                missing << w;
        }
        // The message names the file and at most 20 of the missing words; the test ends at the
        // first file that lacks one.
        QVERIFY2(missing.isEmpty(), qPrintable(rel + u": "_s + missing.mid(0, 20).join(u' ')));
        ++checked;
    }
    // Files can be passed over for several reasons, so a run that compared hardly any must fail
    // instead of looking like a success.
    QVERIFY(checked > 5);
}

QTEST_MAIN(TestRtfObjects)
#include "tst_rtfobjects.moc"
