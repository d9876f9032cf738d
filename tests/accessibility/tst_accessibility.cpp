/*
 * Builds the real form, or a letter box alone, and checks what its accessibility interfaces report
 * against what the widgets themselves hold. The form gets an environment whose messages, opened
 * addresses and printer requests land in one shared recorder, so a test can press links and
 * buttons and then count the effects. The template is copied once into a temporary folder that
 * serves as the program folder, and the recorder is emptied before every test. Table-driven tests
 * name their controls by string, since their rows are built before a form exists. The letter tests
 * write small RTF files of their own and compare offsets between the interface and the box.
 */
#include "accessibility.h"
#include "form1.h"
#include "richtextbox.h"
#include "testfiles.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextFrame>
#include <QTextDocument>

// What a screen reader finds in the window, and that the window can be worked with the keyboard
// alone. The tree is read through Qt's accessibility interfaces, the same ones the desktop's
// accessibility bus is fed from.

namespace {

// Collects what the form would otherwise send outside: message texts, addresses to open, and how
// often a printer was asked for.
struct Recorder {
    QStringList messages;
    QStringList opened;
    int printerAsked = 0;
};

// The callbacks hold a reference to the recorder, so it must live longer than any form built from
// this environment. The tests pass the fixture's member and keep their forms local, which keeps
// that order.
Form1::Environment environment(const QString& folder, Recorder& recorder)
{
    Form1::Environment env;
    env.programFolder = folder;
    env.report = [&recorder](QWidget*, const QString& text) { recorder.messages << text; };
    // Answers that the address was taken, without starting a browser.
    env.opener = [&recorder](WId, const QString& address) {
        recorder.opened << address;
        return true;
    };
    // The count goes up before a default-constructed PrinterDC is handed back, so a press on the
    // print button can be checked without choosing a real printer.
    env.printer = [&recorder] {
        ++recorder.printerAsked;
        return letter::PrinterDC();
    };
    return env;
}

// Turns the name in a data row into the widget of one particular form. An unknown name gives a
// null pointer, which callers have to check before use.
QWidget* control(Form1& form, const QString& name)
{
    const QHash<QString, QWidget*> controls{
        {QStringLiteral("rtfPrint"), form.rtfPrint},
        {QStringLiteral("cmbKunde"), form.cmbKunde},
        {QStringLiteral("cmdReplace"), form.cmdReplace},
        {QStringLiteral("cmdPrint"), form.cmdPrint},
        {QStringLiteral("lblURL"), form.lblURL},
        {QStringLiteral("Image3"), form.Image3},
        {QStringLiteral("lblKunde"), form.lblKunde},
        {QStringLiteral("Label1(0)"), form.Label1[0]},
        {QStringLiteral("Label1(1)"), form.Label1[1]},
        {QStringLiteral("Label1(2)"), form.Label1[2]},
        {QStringLiteral("lblCopyright(0)"), form.lblCopyright[0]},
        {QStringLiteral("lblCopyright(1)"), form.lblCopyright[1]},
    };
    return controls.value(name);
}

// Lists the objects behind the direct children, in the order the interface gives them. A child
// without a QObject behind it would stand in the list as null, so the size still equals the child
// count.
QList<QObject*> treeChildren(QAccessibleInterface* iface)
{
    QList<QObject*> objects;
    for (int i = 0; i < iface->childCount(); ++i)
        objects << iface->child(i)->object();
    return objects;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once for each row
// of the matching _data function. The folder and the recorder are shared by all of them.
class TestAccessibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void window();
    void controls_data();
    void controls();
    void everyControlIsInTheTree();
    void listNamedKunde();
    void linksPressed_data();
    void linksPressed();

    void keyboardAlone();
    void listByArrowKeys_data();
    void listByArrowKeys();
    void buttonsByKey_data();
    void buttonsByKey();
    void letterTextAsRead_data();
    void letterTextAsRead();
    void storiesAreObjectsOfTheirOwn();

private:
    QTemporaryDir dir_;
    Recorder recorder_;
};

void TestAccessibility::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, since a form would have no
    // template in its program folder.
    QVERIFY(dir_.isValid());
    QVERIFY(QFile::copy(QStringLiteral(RBW_SOURCE_DIR "/resources/Brief.rtf"),
                        dir_.filePath(QStringLiteral("Brief.rtf"))));
}

void TestAccessibility::init()
{
    // Runs before each data row as well, so counts start from zero every time. Assigning to the
    // member keeps its address, on which the callbacks of environment() depend.
    recorder_ = Recorder{};
}

void TestAccessibility::window()
{
    Form1 form(environment(dir_.path(), recorder_));
    // The form is not shown in this test, so role, name and description have to be in place once
    // it is constructed.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&form);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Window);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Rundbriefwerkstatt"));
    QVERIFY(!iface->text(QAccessible::Description).isEmpty());
}

void TestAccessibility::controls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<bool>("focusable");
    // Compared with the names of all the label objects joined by "|", so a second label on a
    // control would make its row fail as well.
    QTest::addColumn<QString>("labelledBy");

    QTest::newRow("letter") << "rtfPrint"
                            << "Brief" << QAccessible::EditableText << true << "";
    // The list's name is its current entry; what it is comes from its label (see
    // accessibility.cpp).
    QTest::newRow("list") << "cmbKunde"
                          << "Haberl Konrad" << QAccessible::ComboBox << true << "Kunde:";
    QTest::newRow("replace") << "cmdReplace"
                             << "Platzhalter ersetzen" << QAccessible::Button << true << "";
    QTest::newRow("print") << "cmdPrint"
                           << "Drucken" << QAccessible::Button << true << "";
    // The links take no keyboard focus, here and in the logo row; linksPressed reaches them
    // through the accessibility action instead.
    QTest::newRow("link") << "lblURL"
                          << "tintenhof.example" << QAccessible::Link << false << "";
    QTest::newRow("logo") << "Image3"
                          << "Logo von Tintenhof" << QAccessible::Link << false << "";
    QTest::newRow("list caption") << "lblKunde"
                                  << "Kunde:" << QAccessible::StaticText << false << "";
    QTest::newRow("banner") << "Label1(0)"
                            << "Tintenhof - Federkielsammlung" << QAccessible::StaticText << false
                            << "";
    QTest::newRow("banner 2") << "Label1(1)"
                              << "Kniffkiste" << QAccessible::StaticText << false << "";
    QTest::newRow("banner 3") << "Label1(2)"
                              << "Rundbriefwerkstatt" << QAccessible::StaticText << false << "";
    QTest::newRow("copyright") << "lblCopyright(0)"
                               << "© 2026 Tintenhof. Alle Rechte vorbehalten."
                               << QAccessible::StaticText << false << "";
    QTest::newRow("collection") << "lblCopyright(1)"
                                << "Federkielsammlung" << QAccessible::StaticText << false << "";
}

void TestAccessibility::controls()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    QFETCH(bool, focusable);
    QFETCH(QString, labelledBy);

    Form1 form(environment(dir_.path(), recorder_));
    form.show();
    // The check for the invisible state further down only holds once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The fetched string has the same name as the helper and hides it, hence the leading "::".
    QWidget* widget = ::control(form, control);
    QVERIFY(widget);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface && iface->isValid());
    QCOMPARE(iface->role(), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    // The state's flags are bit-fields of an integer type; the conversion gives QCOMPARE two
    // values of the same type.
    QCOMPARE(bool(iface->state().focusable), focusable);
    QVERIFY(!iface->state().invisible);
    // Every listed control must hang directly under the form, with no container between them in
    // the tree.
    QCOMPARE(iface->parent()->object(), &form);
    QStringList labels;
    // Asks for the objects that act as labels of this control; the first half of each pair is the
    // label's interface.
    for (const auto& relation : iface->relations(QAccessible::Label))
        labels << relation.first->text(QAccessible::Name);
    QCOMPARE(labels.join(QLatin1Char('|')), labelledBy);
}

void TestAccessibility::everyControlIsInTheTree()
{
    Form1 form(environment(dir_.path(), recorder_));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&form);
    const QList<QObject*> inTree = treeChildren(iface);
    // Widgets deeper down, such as the letter box's viewport, belong to their own parent's part of
    // the tree and are left out.
    const QList<QWidget*> widgets = form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Together with the containment check below, equal sizes prove that the two lists match
    // exactly: with n different widgets all found among n entries, no entry is left over or
    // doubled.
    QCOMPARE(inTree.size(), widgets.size());
    for (QWidget* w : widgets) {
        QVERIFY2(inTree.contains(w), w->metaObject()->className());
        const QAccessibleInterface* child = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(!child->text(QAccessible::Name).isEmpty(), w->metaObject()->className());
    }
}

void TestAccessibility::listNamedKunde()
{
    Form1 form(environment(dir_.path(), recorder_));
    QCOMPARE(form.cmbKunde->accessibleName(), QStringLiteral("Kunde"));
    // The widget's own accessible name stays "Kunde" while the interface reports the chosen entry.
    // It is fetched before the choice changes, so it has to answer from the current state and not
    // from a value kept earlier.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form.cmbKunde);
    // A new choice is what the reader says next.
    form.cmbKunde->setListIndex(2);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Schmitt Felix GmbH"));
    QCOMPARE(list->text(QAccessible::Value), QStringLiteral("Schmitt Felix GmbH"));
}

void TestAccessibility::linksPressed_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("address") << "lblURL";
    QTest::newRow("logo") << "Image3";
}

void TestAccessibility::linksPressed()
{
    QFETCH(QString, control);
    Form1 form(environment(dir_.path(), recorder_));
    // The cast gives null for a widget of another class, which the next check turns into a plain
    // failure.
    auto* link = qobject_cast<ClickLabel*>(::control(form, control));
    QVERIFY(link);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(link);
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QVERIFY(iface->state().linked);
    QVERIFY(!iface->text(QAccessible::Description).isEmpty());

    // The spy has to be connected before the action is carried out, or the click would go
    // uncounted.
    QSignalSpy clicks(link, &ClickLabel::Click);
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicks.size(), 1);
    // The logo and the address label must lead to the same place, opened exactly once per press.
    // The address arrives with its scheme in front, although the label shows it without.
    QCOMPARE(recorder_.opened, QStringList{QStringLiteral("http://tintenhof.example")});
}

void TestAccessibility::keyboardAlone()
{
    // From the start to a printed letter without the mouse: Tab through the controls in their
    // order, the arrow key to choose, Space to press.
    Form1 form(environment(dir_.path(), recorder_));
    form.show();
    // Waits for an active window, not merely an exposed one: the application has no focus widget
    // until its window is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.rtfPrint);
    const QString shown = form.rtfPrint->toPlainText();
    // Proves that the placeholder is there to begin with; otherwise its absence after the
    // replacement would say nothing.
    QVERIFY(shown.contains(QStringLiteral("#ANSCHRIFT#")));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Tab has to leave the letter, although it is editable text, instead of typing a tab character
    // into it.
    QCOMPARE(QApplication::focusWidget(), form.cmbKunde);
    QTest::keyClick(form.cmbKunde, Qt::Key_Down);
    // QCOMPARE needs both sides to have the same type, so the expected value is a qint16 like the
    // index.
    QCOMPARE(form.cmbKunde->listIndex(), qint16(1));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.cmdReplace);
    QTest::keyClick(form.cmdReplace, Qt::Key_Space);
    QVERIFY(!form.rtfPrint->toPlainText().contains(QStringLiteral("#ANSCHRIFT#")));
    // Index 1 is the second customer, so finding this name shows that the arrow key's choice
    // reached the letter and not just the list.
    QVERIFY(form.rtfPrint->toPlainText().contains(QStringLiteral("Gertrud Meier")));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.cmdPrint);
    QTest::keyClick(form.cmdPrint, Qt::Key_Space);
    QCOMPARE(recorder_.printerAsked, 1);

    // From the last control Tab wraps round to the letter, which closes the circle of four;
    // Shift+Tab then goes one step back across the same seam.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.rtfPrint);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form.cmdPrint);
}

void TestAccessibility::listByArrowKeys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("index");
    QTest::newRow("down") << QList<int>{Qt::Key_Down} << 1;
    QTest::newRow("down twice") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 2;
    // The list has three entries, 0 to 2. The third Down finds the choice at 2 already and must
    // stay there instead of wrapping to 0.
    QTest::newRow("past the end") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down} << 2;
    QTest::newRow("down and up") << QList<int>{Qt::Key_Down, Qt::Key_Up} << 0;
    QTest::newRow("before the start") << QList<int>{Qt::Key_Up} << 0;
    QTest::newRow("end") << QList<int>{Qt::Key_End} << 2;
    QTest::newRow("end and home") << QList<int>{Qt::Key_End, Qt::Key_Home} << 0;
}

void TestAccessibility::listByArrowKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, index);
    Form1 form(environment(dir_.path(), recorder_));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The letter has the focus when the window opens, so the list is given it directly instead of
    // by Tab.
    form.cmbKunde->setFocus();
    // Each choice reloads the template, so a letter changed by hand is the template again after.
    form.rtfPrint->setPlainText(QStringLiteral("von Hand geändert"));
    for (int key : keys)
        QTest::keyClick(form.cmbKunde, Qt::Key(key));
    QCOMPARE(int(form.cmbKunde->listIndex()), index);
    // The customers are counted from 1 and the list from 0: list index 2 belongs to customer 3.
    QCOMPARE(form.cmbKunde->currentText(), form.kunden()(index + 1).Name);
    // Only a single Up at the first entry changes no choice, so the text typed by hand survives.
    // Down and then Up also ends at 0, but passes through two choices and so brings the template
    // back.
    const bool moved = !(keys == QList<int>{Qt::Key_Up});
    QCOMPARE(form.rtfPrint->toPlainText().contains(QStringLiteral("#ANSCHRIFT#")), moved);
    // Moving through the customers must not raise a message.
    QVERIFY(recorder_.messages.isEmpty());
}

void TestAccessibility::buttonsByKey_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("replace") << "cmdReplace";
    QTest::newRow("print") << "cmdPrint";
}

void TestAccessibility::buttonsByKey()
{
    // Space presses the focused button, the desktop's key for it; Return is for a default button,
    // which this window has none of.
    QFETCH(QString, control);
    Form1 form(environment(dir_.path(), recorder_));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Both rows name push buttons; the clicked signal watched below needs that type.
    auto* button = qobject_cast<QPushButton*>(::control(form, control));
    button->setFocus();
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::keyClick(button, Qt::Key_Space);
    // Exactly one click: pressing and releasing Space must not count twice.
    QCOMPARE(clicked.size(), 1);
}

// What a screen reader gets of the letter: the text the user sees, with no noncharacter where a
// table begins or ends, and offsets that are the letter area's own positions.
void TestAccessibility::letterTextAsRead_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("begins");
    QTest::addColumn<QStringList>("words");

    // One row of two cells, whose right edges lie at 3000 and 6000 twips. It is reused with the
    // table as the very first thing in the letter and with a paragraph before it.
    const QByteArray row = "\\trowd\\cellx3000\\cellx6000 Tintenhof\\cell Musterstadt\\cell\\row ";
    QTest::newRow("letterhead a table")
        << QByteArray("{\\rtf1\\ansi " + row + "\\pard Sehr geehrte Frau Meier,\\par}")
        << QStringLiteral("Tintenhof\n")
        << QStringList{QStringLiteral("Tintenhof"), QStringLiteral("Musterstadt"),
                       QStringLiteral("Meier")};
    QTest::newRow("table amid the letter")
        << QByteArray("{\\rtf1\\ansi Oben\\par " + row + "\\pard Unten\\par}")
        << QStringLiteral("Oben\n")
        << QStringList{QStringLiteral("Oben"), QStringLiteral("Musterstadt"),
                       QStringLiteral("Unten")};
    // The inner table's cell is closed by \nestcell, and its row description follows the text, as
    // RTF writes nested tables. The outer cell holds nothing else, so two table beginnings fall
    // together here.
    QTest::newRow("table inside a table")
        << QByteArray(
               "{\\rtf1\\ansi \\trowd\\cellx6000 {\\pard\\intbl\\itap2 Innen\\nestcell"
               "{\\*\\nesttableprops\\trowd\\cellx3000\\nestrow}}\\cell\\row \\pard Danach\\par}")
        << QString() << QStringList{QStringLiteral("Innen"), QStringLiteral("Danach")};
}

void TestAccessibility::letterTextAsRead()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, begins); // what is read first, up to the first mark
    QFETCH(QStringList, words);

    const QString file = dir_.filePath(QStringLiteral("tabelle.rtf"));
    write(file, rtf);
    // The box is never shown: text, offsets and selection have to work without a window on screen.
    letter::RichTextBox box;
    box.LoadFile(file);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(iface);
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text);

    // One character for each of the letter area's, so every offset is one of its positions.
    QCOMPARE(text->characterCount(), box.document()->characterCount() - 1);
    const QString read = text->text(0, text->characterCount());
    QCOMPARE(read.size(), text->characterCount());
    // The text interface and the plain value are two ways to the same letter, and both must be
    // free of marks.
    for (const QString& all : {read, iface->text(QAccessible::Value)}) {
        // The first two are the characters Qt puts into a document where a frame or table begins
        // and ends; the others are its paragraph and line separators. A reader should get an
        // ordinary line feed for a break, as the expected beginnings show.
        for (const char16_t mark : {u'\xfdd0', u'\xfdd1', u'\x2029', u'\x2028'})
            QVERIFY2(!all.contains(QChar(mark)),
                     qPrintable(QStringLiteral("U+%1 in %2").arg(int(mark), 4, 16).arg(all)));
    }
    QVERIFY2(read.startsWith(begins), qPrintable(read));

    for (const QString& word : words) {
        // The position comes from the box's own search, and the same number is then used as an
        // offset in the interface. If the two counts drifted apart, at a table's edge for example,
        // the text read there would be another.
        const int at = box.Find(word, 0);
        QVERIFY2(at >= 0, qPrintable(word));
        QCOMPARE(text->text(at, at + int(word.size())), word);
        // Starts at -1, which is no valid offset, so a call that leaves the bounds unset fails the
        // comparison.
        int start = -1;
        int end = -1;
        // Asked from the second character, so the interface has to look back for the word's start
        // and not simply return the offset it was given.
        QCOMPARE(text->textAtOffset(at + 1, QAccessible::WordBoundary, &start, &end), word);
        QCOMPARE(start, at);
        QCOMPARE(end, at + int(word.size()));
        // The caret a screen reader sets is the letter area's selection.
        text->setSelection(0, at, at + int(word.size()));
        QCOMPARE(box.SelStart(), at);
        QCOMPARE(box.SelLength(), int(word.size()));
        // The selection is made from front to back, so the caret ends up behind the word's last
        // character.
        QCOMPARE(text->cursorPosition(), at + int(word.size()));
    }
}

// A letter's headers, footers and text boxes are read where they stand, each as an object of its
// own with its role and text; the letter area's own text is the body, in order.
void TestAccessibility::storiesAreObjectsOfTheirOwn()
{
    const QString file = dir_.filePath(QStringLiteral("kopf.rtf"));
    // The body runs in this order: "Anfang", the anchor of the text box, the positioned paragraph
    // "Am Rand", and "Ende". The \pard before "Ende" resets the positioning, so the last paragraph
    // is ordinary text again.
    write(file, "{\\rtf1\\ansi{\\header Kopf der Seite\\par}{\\footer Seite unten\\par}"
                "\\pard Anfang\\par{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright2000"
                "\\shpbottom1000{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt Im Feld\\par}}}"
                "\\pard\\posx6000\\posy3000\\absw2500 Am Rand\\par\\pard "
                "Ende\\par}");
    letter::RichTextBox box;
    // The box needs a size and has to be shown, because the children's rectangles are compared
    // with the visible area further down.
    box.resize(575, 372);
    box.LoadFile(file);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(iface);
    const QString body = iface->text(QAccessible::Value);
    QVERIFY2(body.startsWith(QStringLiteral("Anfang")), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("Ende")), qPrintable(body));
    for (const QString& story : {QStringLiteral("Kopf der Seite"), QStringLiteral("Seite unten"),
                                 QStringLiteral("Im Feld")})
        QVERIFY2(!body.contains(story), qPrintable(body));
    // The value and the text interface must be equally long, since offsets found in the value are
    // used below as offsets in the interface.
    QCOMPARE(iface->textInterface()->characterCount(), int(body.size()));
    // The box reads as one object character where it stands; past it, offsets still reach the
    // letter area's own text and selection.
    QCOMPARE(body.count(QChar::ObjectReplacementCharacter), 1);
    QVERIFY2(body.indexOf(QChar::ObjectReplacementCharacter) < body.indexOf(u"Ende"),
             qPrintable(body));
    QAccessibleTextInterface* text = iface->textInterface();
    // Lies behind the text box's object character, so an offset that left that character out would
    // come out one too small.
    const int ende = int(body.indexOf(u"Ende"));
    QCOMPARE(text->text(ende, ende + 4), QStringLiteral("Ende"));
    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(ende + 1, QAccessible::WordBoundary, &start, &end),
             QStringLiteral("Ende"));
    QCOMPARE(start, ende);
    text->setSelection(0, ende, ende + 4);
    // Read back through the box and not the interface, to show that the selection really was made
    // in the letter.
    QCOMPARE(box.SelText(), QStringLiteral("Ende"));
    QCOMPARE(text->cursorPosition(), ende + 4);
    QCOMPARE(box.SelStart(), box.Find(QStringLiteral("Ende"), 0));

    QStringList seen;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        QVERIFY(child);
        // The box may have children that are no part of the letter; the stories are those with a
        // text frame behind them.
        if (!qobject_cast<QTextFrame*>(child->object()))
            continue;
        // Looking a child up must give back the index it was fetched with, or a reader could not
        // step from one story to its neighbour.
        QCOMPARE(iface->indexOfChild(child), i);
        QCOMPARE(child->parent()->object(), &box);
        // An empty rectangle would leave the story without a place on the screen.
        QVERIFY(!child->rect().isEmpty());
        // A child's rectangle is in screen coordinates, so the viewport's is moved there before
        // the two are compared. The footer alone may lie outside, as the foot of the page can be
        // below the part in view.
        QVERIFY(box.viewport()
                    ->rect()
                    .translated(box.viewport()->mapToGlobal(QPoint()))
                    .intersects(child->rect()) ||
                child->text(QAccessible::Name) == QStringLiteral("Fußzeile"));
        // Gives entries such as "Kopfzeile:Kopf der Seite"; trimming drops any paragraph break
        // left at the story's end.
        seen << child->text(QAccessible::Name) + u':' + child->text(QAccessible::Value).trimmed();
    }
    // Looks for entries and not for a fixed list, so the order in which the stories appear is left
    // open.
    QVERIFY2(seen.contains(QStringLiteral("Kopfzeile:Kopf der Seite")),
             qPrintable(seen.join(u'|')));
    QVERIFY2(seen.contains(QStringLiteral("Fußzeile:Seite unten")), qPrintable(seen.join(u'|')));
    QVERIFY2(seen.contains(QStringLiteral("Textfeld:Im Feld")), qPrintable(seen.join(u'|')));
    // A positioned frame is the body's own paragraph set apart on the page: read once, where it
    // is anchored, and no object of its own.
    QCOMPARE(body.count(QStringLiteral("Am Rand")), 1);
    QVERIFY2(body.indexOf(u"Am Rand") < body.indexOf(u"Ende"), qPrintable(body));
    // The constant view keeps the loop from detaching the list, which is joined again for the
    // failure message.
    for (const QString& s : std::as_const(seen))
        QVERIFY2(!s.contains(QStringLiteral("Am Rand")), qPrintable(seen.join(u'|')));
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code of the class, as that is declared in a source file and not in a header.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
