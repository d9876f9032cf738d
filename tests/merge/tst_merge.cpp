// The merge on the letter's document alone, with no widget and no window system.
#include "kunden.h"
#include "letterformats.h"
#include "merge.h"
#include "rtfreader.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using lettertest::formatted;
using lettertest::formattedRtf;
using lettertest::letterRtf;

namespace {

// Five address lines joined by '\n', the form in which toPlainText() gives back paragraphs. It is
// written out here so that the address block test does not take its expected text from the
// customer data it checks.
const QString anschrift1 = QStringLiteral(
    "Herrn\nKonrad Haberl\nSoftware-Entwicklung & Vertrieb\nKastanienweg 12\nD-11111 Beispielheim");

// A letter read as the control reads it, and the control's members on it.
struct Letter {
    // The name before :: is looked up among namespaces and types only, so rtf::read still means
    // the function although the parameter is called rtf too.
    explicit Letter(const QByteArray& rtf) : read(rtf::read(rtf)), control(*read.body) { }
    QString text() const { return read.body->toPlainText(); }
    // Computed anew on each call, so a list taken before a merge stays as it was and can be
    // compared with one taken after it.
    QStringList formats() const { return formatted(*read.body); }

    // Must stay declared above control: members are initialised in the order of their declaration,
    // and control is built from *read.body.
    rtf::Letter read;
    merge::DocumentCursor control;
};

// The defaults, colour 0 and bold false, ask for no change of format, so the replacement keeps the
// look of the placeholder. The placeholder goes through fromLatin1, so a literal passed here has
// to be plain ASCII or Latin-1.
void replace(Letter& l, const char* placeholder, const QString& with, qint32 colour = 0,
             bool bold = false)
{
    merge::ReplacePlaceholder(l.control, QString::fromLatin1(placeholder), with, colour, bold);
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for its
// namesake, which then runs once for each row. Since the Q_OBJECT class stands in a .cpp file, the
// .moc include at the end of the file is needed to link it.
class TestMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void salutation_data();
    void salutation();
    void date_data();
    void date();

    void replacesEverywhere_data();
    void replacesEverywhere();
    void letterWithoutPlaceholder();
    void colourAndBoldWhenAskedFor();
    void addressBlockBecomesLines();
    void caretStaysAtItsNumber();
    void secondCallChangesNothing();
    void callsInTheirOrder();
};

// Pins both halves of the line: which forms of address get a personal greeting, and which part of
// the name goes into it. The name comes surname first.
void TestMerge::salutation_data()
{
    QTest::addColumn<QString>("anrede");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");

    QTest::newRow("entry 1") << "Herr"
                             << "Haberl Konrad"
                             << "Sehr geehrter Herr Haberl,";
    QTest::newRow("entry 2, small letters") << "frau"
                                            << "Meier Gertrud"
                                            << "Sehr geehrte Frau Meier,";
    // A form of address other than Herr, Herrn or Frau gives the general greeting, and the name is
    // then not used at all.
    QTest::newRow("entry 3, a firm") << "Firma"
                                     << "Schmitt Felix GmbH"
                                     << "Sehr geehrte Damen und Herren,";
    QTest::newRow("HERRN") << "HERRN"
                           << "Haberl Konrad"
                           << "Sehr geehrter Herr Haberl,";
    QTest::newRow("Herrn") << "Herrn"
                           << "Haberl Konrad"
                           << "Sehr geehrter Herr Haberl,";
    QTest::newRow("mixed case") << "fRaU"
                                << "Meier Gertrud"
                                << "Sehr geehrte Frau Meier,";
    // From here to the empty form of address, the whole text has to match: an extra blank, a
    // title, a full stop or no text at all leads to the general greeting. Only the case of the
    // letters is ignored.
    QTest::newRow("blank after the word") << "Herr "
                                          << "Haberl Konrad"
                                          << "Sehr geehrte Damen und Herren,";
    QTest::newRow("blank before the word") << " Frau"
                                           << "Meier Gertrud"
                                           << "Sehr geehrte Damen und Herren,";
    QTest::newRow("with a title") << "Herr Dr."
                                  << "Haberl Konrad"
                                  << "Sehr geehrte Damen und Herren,";
    QTest::newRow("with a full stop") << "Frau."
                                      << "Meier Gertrud"
                                      << "Sehr geehrte Damen und Herren,";
    QTest::newRow("empty form of address") << ""
                                           << "Haberl Konrad"
                                           << "Sehr geehrte Damen und Herren,";
    // The surname is the text before the first blank; with no blank in it the whole name is taken.
    QTest::newRow("name without a blank") << "Herr"
                                          << "Haberl"
                                          << "Sehr geehrter Herr Haberl,";
    // Cutting at the first blank means that of a surname in several words only the first arrives,
    // here "von".
    QTest::newRow("several blanks: the first word") << "Frau"
                                                    << "von Meier Gertrud"
                                                    << "Sehr geehrte Frau von,";
    QTest::newRow("a tab is no blank") << "Herr"
                                       << "Haberl\tKonrad"
                                       << "Sehr geehrter Herr Haberl\tKonrad,";
    // The first blank is at position 0, so nothing stands before it. The greeting stays personal
    // and keeps its own blank in front of the comma, as it does for the empty name below.
    QTest::newRow("leading blank: empty surname") << "Herr"
                                                  << " Haberl Konrad"
                                                  << "Sehr geehrter Herr ,";
    QTest::newRow("empty name") << "Frau"
                                << ""
                                << "Sehr geehrte Frau ,";
}

void TestMerge::salutation()
{
    QFETCH(QString, anrede);
    QFETCH(QString, name);
    QFETCH(QString, line);
    // A copy made before the call, so that a change to anrede through a reference would show in
    // the second comparison.
    const QString before = anrede;
    QCOMPARE(merge::GetSalutation(anrede, name), line);
    QCOMPARE(anrede, before); // the caller's text is not touched
}

// Day, month and year take two digits each, with leading zeros. The rows on both sides of the turn
// of the century show that only the last two digits of the year remain: 1999 gives 99, 2000 gives
// 00.
void TestMerge::date_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("text");
    QTest::newRow("5 March 2002") << QDate(2002, 3, 5) << "05.03.02";
    QTest::newRow("31 December 1999") << QDate(1999, 12, 31) << "31.12.99";
    QTest::newRow("1 January 2000") << QDate(2000, 1, 1) << "01.01.00";
    QTest::newRow("22 December 2026") << QDate(2026, 12, 22) << "22.12.26";
}

void TestMerge::date()
{
    QFETCH(QDate, day);
    QFETCH(QString, text);
    QCOMPARE(merge::formatDate(day), text);
}

// The expected letter is RTF as well and goes through the same reader as the input. A row can
// therefore state formats as control words instead of listing the property values that describe()
// prints.
void TestMerge::replacesEverywhere_data()
{
    QTest::addColumn<QByteArray>("letter");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QByteArray>("merged"); // the letter as it should be, text and formats

    // A match at 0 is a hit like any other; only a negative result of Find means that nothing was
    // found.
    QTest::newRow("at position 0") << letterRtf("#HEUTE# ist heute") << "#HEUTE#"
                                   << "05.03.02" << letterRtf("05.03.02 ist heute");
    // The first match is at 3 and the search goes on from 3 + 7 = 10. The eight characters put in
    // have moved the second placeholder from 10 to 11, so it is still found.
    QTest::newRow("two back to back") << letterRtf("Am #HEUTE##HEUTE#.") << "#HEUTE#"
                                      << "05.03.02" << letterRtf("Am 05.03.0205.03.02.");
    QTest::newRow("in small letters") << letterRtf("Am #heute# und #HeUtE#") << "#HEUTE#"
                                      << "05.03.02" << letterRtf("Am 05.03.02 und 05.03.02");
    QTest::newRow("inside a word") << letterRtf("Datum#HEUTE#wort") << "#HEUTE#"
                                   << "05.03.02" << letterRtf("Datum05.03.02wort");
    QTest::newRow("in several paragraphs")
        << letterRtf("#HEUTE#\\par Text\\par Bis #HEUTE#\\par") << "#HEUTE#"
        << "05.03.02" << letterRtf("05.03.02\\par Text\\par Bis 05.03.02\\par");
    // Each \'xx is four bytes in the RTF but one character in the document, so a position counted
    // in the RTF source would miss the placeholder here.
    QTest::newRow("umlauts around it") << letterRtf("Gr\\'fc\\'dfe #HEUTE# \\'e4") << "#HEUTE#"
                                       << "05.03.02" << letterRtf("Gr\\'fc\\'dfe 05.03.02 \\'e4");
    // The replacement takes the placeholder's formats, and nothing spills onto the text around it.
    QTest::newRow("bold") << letterRtf("Vor {\\b #HEUTE#} nach") << "#HEUTE#"
                          << "05.03.02" << letterRtf("Vor {\\b 05.03.02} nach");
    QTest::newRow("red") << letterRtf("Vor {\\cf1 #HEUTE#} nach") << "#HEUTE#"
                         << "05.03.02" << letterRtf("Vor {\\cf1 05.03.02} nach");
    QTest::newRow("italic and larger") << letterRtf("Vor {\\i\\fs32 #HEUTE#} nach") << "#HEUTE#"
                                       << "05.03.02" << letterRtf("Vor {\\i\\fs32 05.03.02} nach");
    // The bold ends in the middle of the placeholder, yet the whole replacement is expected bold:
    // the format at its start decides, not the one at its end.
    QTest::newRow("two formats: the first character's")
        << letterRtf("Vor {\\b #HEU}TE# nach") << "#HEUTE#"
        << "05.03.02" << letterRtf("Vor {\\b 05.03.02} nach");
    // The italic half leaves no trace, because the format of the first character covers the whole
    // replacement.
    QTest::newRow("across a change of format")
        << letterRtf("{\\b #BRIEF}{\\i ANREDE#} und") << "#BRIEFANREDE#"
        << "Sehr geehrte Frau Meier," << letterRtf("{\\b Sehr geehrte Frau Meier,} und");
    // Colour 0 means "leave the colour" and not black, and false means "leave the weight" and not
    // normal. Otherwise the red and the bold would be lost here.
    QTest::newRow("colour 0 and bold false take nothing away")
        << letterRtf("{\\b\\cf1 #HEUTE#}") << "#HEUTE#"
        << "05.03.02" << letterRtf("{\\b\\cf1 05.03.02}");
    QTest::newRow("centred paragraph, underlined")
        << letterRtf("\\qc Am {\\ul #HEUTE#}\\par\\ql Danach") << "#HEUTE#"
        << "05.03.02" << letterRtf("\\qc Am {\\ul 05.03.02}\\par\\ql Danach");
}

void TestMerge::replacesEverywhere()
{
    QFETCH(QByteArray, letter);
    QFETCH(QString, placeholder);
    QFETCH(QString, replacement);
    QFETCH(QByteArray, merged);

    Letter l(letter);
    merge::ReplacePlaceholder(l.control, placeholder, replacement, 0, false);
    QCOMPARE(l.formats(), formattedRtf(merged));
    // The last replacement must not stay selected, or the next text put in through the control
    // would overwrite it.
    QCOMPARE(l.control.SelLength(), 0);
}

void TestMerge::letterWithoutPlaceholder()
{
    Letter l(letterRtf("Ein Brief {\\b ohne} Platzhalter."));
    const QStringList before = l.formats();
    // Start 4 and length 5 select "Brief". A selection is set up so the test can see what a merge
    // without a match does to it: the start is kept and the length goes to 0.
    l.control.SelStart(4);
    l.control.SelLength(5);
    replace(l, "#HEUTE#", QStringLiteral("05.03.02"));
    QCOMPARE(l.formats(), before);
    QCOMPARE(l.control.SelStart(), 4); // the selection collapsed to its start
    QCOMPARE(l.control.SelLength(), 0);
}

void TestMerge::colourAndBoldWhenAskedFor()
{
    // Red (0x0000ff as 0x00BBGGRR) and bold laid over the placeholder's formats, italic kept.
    Letter l(letterRtf("Vor {\\i #HEUTE#} nach"));
    replace(l, "#HEUTE#", QStringLiteral("05.03.02"), 0x0000ff, true);
    // \cf1 is the red of the colour table in letterRtf(), whose entry 0 is the empty one before
    // the first semicolon. It has to be the same colour as 0x0000ff in the call.
    QCOMPARE(l.formats(), formattedRtf(letterRtf("Vor {\\i\\b\\cf1 05.03.02} nach")));
}

void TestMerge::addressBlockBecomesLines()
{
    // The first blank after \b0 only ends the control word; the second is text. That is why the
    // expected text continues with " Danach", blank included.
    Letter l(letterRtf("\\qc\\b #ANSCHRIFT#\\b0  Danach"));
    customers::Kunden kunden;
    kunden.fill();
    replace(l, "#ANSCHRIFT#", kunden(1).Anschrift);
    // toPlainText() gives '\n' for a line break inside a paragraph as well as for a new paragraph,
    // so this comparison cannot tell them apart. The comparison of formats below can, as it lists
    // each paragraph.
    QCOMPARE(l.text(), anschrift1 + QStringLiteral(" Danach"));
    // Five paragraphs, each centred and bold like the placeholder; the text behind the
    // placeholder goes on directly behind the town line.
    QCOMPARE(l.formats(), formattedRtf(letterRtf("\\qc\\b Herrn\\par Konrad Haberl\\par "
                                                 "Software-Entwicklung & Vertrieb\\par "
                                                 "Kastanienweg 12\\par D-11111 Beispielheim"
                                                 "\\b0  Danach")));
}

void TestMerge::caretStaysAtItsNumber()
{
    // One placeholder at 10, a replacement 20 characters longer, the caret at 100.
    QByteArray body = "0123456789#HEUTE#";
    // The 17 characters at the start grow by tens to 137, enough for a caret at 100 with ten
    // characters of text behind it.
    while (body.size() < 130)
        body += "abcdefghij";
    Letter l(letterRtf(body.constData()));
    const QString wordAtCaret = l.text().mid(100, 10);
    l.control.SelStart(100);
    // 27 characters replace 7, so everything behind the placeholder moves by 20.
    replace(l, "#HEUTE#", QString(27, u'x'));
    QCOMPARE(l.control.SelStart(), 100);
    QCOMPARE(l.control.SelLength(), 0);
    // The caret keeps its number, not its place in the text: the word that stood at 100 is now at
    // 120.
    QCOMPARE(l.text().mid(120, 10), wordAtCaret);
}

void TestMerge::secondCallChangesNothing()
{
    Letter l(letterRtf("#ANSCHRIFT#\\par {\\b #HEUTE#}"));
    customers::Kunden kunden;
    kunden.fill();
    replace(l, "#ANSCHRIFT#", kunden(1).Anschrift);
    const QStringList once = l.formats();
    // The address put in contains no placeholder, so this call finds nothing. The bold #HEUTE# in
    // the second paragraph has to come through unchanged as well.
    replace(l, "#ANSCHRIFT#", kunden(1).Anschrift);
    QCOMPARE(l.formats(), once);
}

namespace {

// Notes every call of the control's members, and does them on a document.
class Recorder final : public merge::TextControl {
public:
    // The calls work on the caller's document itself, so it has to live as long as the recorder is
    // used.
    explicit Recorder(QTextDocument& document) : on_(document) { }
    int Find(const QString& text, int start) override
    {
        // The search runs before the note is made, so that the result can stand in the same entry
        // as the question.
        const int found = on_.Find(text, start);
        calls << QStringLiteral("Find %1 %2 = %3").arg(text).arg(start).arg(found);
        return found;
    }
    int SelStart() const override
    {
        // The question mark tells reading the caret from setting it, which is noted with a number.
        calls << QStringLiteral("SelStart?");
        return on_.SelStart();
    }
    void SelStart(int position) override
    {
        calls << QStringLiteral("SelStart %1").arg(position);
        on_.SelStart(position);
    }
    void SelLength(int length) override
    {
        calls << QStringLiteral("SelLength %1").arg(length);
        on_.SelLength(length);
    }
    void SelColor(qint32 colour) override
    {
        // The colour is noted in decimal, so 0xff appears as 255.
        calls << QStringLiteral("SelColor %1").arg(colour);
        on_.SelColor(colour);
    }
    void SelBold(bool bold) override
    {
        calls << QStringLiteral("SelBold %1").arg(bold);
        on_.SelBold(bold);
    }
    void SelText(const QString& text) override
    {
        calls << QStringLiteral("SelText %1").arg(text);
        on_.SelText(text);
    }
    // Both ends of the edit block are only noted and not passed on to on_. The text comes out
    // through the other members, and the test needs no more than their place in the order.
    void beginEdits() override { calls << QStringLiteral("begin"); }
    void endEdits() override { calls << QStringLiteral("end"); }

    // Mutable because reading the caret is const and still has to be noted. Public so that a test
    // can clear the list and compare it.
    mutable QStringList calls;

private:
    merge::DocumentCursor on_;
};

} // namespace

void TestMerge::callsInTheirOrder()
{
    // The caret read once; each match found from the placeholder's length behind the last one,
    // then coloured, made bold and replaced; the caret written back, nothing left selected.
    rtf::Letter letter = rtf::read(letterRtf("#HEUTE#x #HEUTE#"));
    Recorder control(*letter.body);
    // A caret other than 0 shows that the value written back is the one read at the start. This
    // call is noted too, hence the clear() after it.
    control.SelStart(3);
    control.calls.clear();
    merge::ReplacePlaceholder(control, QStringLiteral("#HEUTE#"), QStringLiteral("05.03.02"), 0xff,
                              true);
    // The first match is at 0, so the next search starts at 7. The eight characters put in and "x
    // " place the second match at 10, and the last search starts at 17. The caret is read before
    // "begin" and restored before "end".
    const QStringList expected = {"SelStart?",
                                  "begin",
                                  "Find #HEUTE# 0 = 0",
                                  "SelColor 255",
                                  "SelBold 1",
                                  "SelText 05.03.02",
                                  "Find #HEUTE# 7 = 10",
                                  "SelColor 255",
                                  "SelBold 1",
                                  "SelText 05.03.02",
                                  "Find #HEUTE# 17 = -1",
                                  "SelStart 3",
                                  "SelLength 0",
                                  "end"};
    QCOMPARE(control.calls, expected);

    // Colour 0 and bold false: neither member is called.
    letter = rtf::read(letterRtf("#HEUTE#"));
    // The first recorder was made for the body that letter held before, so the new letter needs a
    // recorder of its own.
    Recorder plain(*letter.body);
    merge::ReplacePlaceholder(plain, QStringLiteral("#HEUTE#"), QStringLiteral("05.03.02"), 0,
                              false);
    // filter() keeps the entries that contain the word, so an empty list means the member was not
    // called, whatever its argument.
    QCOMPARE(plain.calls.filter(QStringLiteral("SelColor")), QStringList());
    QCOMPARE(plain.calls.filter(QStringLiteral("SelBold")), QStringList());
}

// Starts the tests with a QCoreApplication, which needs no display. A test that creates a widget
// could not run under this main.
QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
