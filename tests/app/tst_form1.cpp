/*
 * Drives a form-letter window end to end through Qt Test: start-up, layout and fonts, keyboard
 * focus, loading of the letter template, the clickable publisher link and closing. Test functions
 * build a Form1 from an environment that points it at a folder and replaces its message box and
 * link opener with callbacks writing into a shared recorder. The tests then act on the form's
 * public controls and compare the controls, the recorder and the global mouse pointer with
 * expected values. Before a test function or data row runs, the recorder is emptied and the
 * template in the shared folder rewritten, so changes made by one do not reach the next.
 */
#include "asordinaryuser.h"
#include "form1.h"
#include "screen.h"
#include "startup.h"
#include "testfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The smallest letter that still exercises the reader: a font table, a bold group, paragraph
// breaks and two characters written as code page 1252 escapes. The placeholders are ordinary text
// to the RTF reader.
const QByteArray templateRtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\f0\\fs22 "
                               "{\\b #ANSCHRIFT#}\\par Musterstadt, den #HEUTE#\\par "
                               "#BRIEFANREDE#\\par Gr\\'fc\\'dfe\\par}";
// What templateRtf must look like as plain text. Each \par becomes a newline, including the last
// one, and \'fc and \'df turn into ü and ß. Change the two constants together, since many tests
// compare against this one.
const QString templateText = QStringLiteral("#ANSCHRIFT#\nMusterstadt, den #HEUTE#\n"
                                            "#BRIEFANREDE#\nGrüße\n");

// Collects what the form would otherwise show or launch. The callbacks made by environment() hold
// a reference to it, so it has to outlive the form.
struct Recorder {
    QStringList messages;
    // One entry per call of the opener: the owner window's id and the complete address.
    QList<QPair<WId, QString>> opened;
    // Sampled inside the opener call, because by the time the click returns the form has already
    // put the pointer back.
    QList<Screen::MousePointer> pointerWhileOpening;
    // The answer the opener gives the form. It is read at the moment of the call, so a test may
    // change it up to the click.
    bool openerSucceeds = true;
};

// Builds the form's surroundings so that no dialog blocks the run and no browser starts. The
// report callback ignores the parent widget and keeps the text; the opener logs its call and then
// answers with openerSucceeds.
Form1::Environment environment(const QString& folder, Recorder& recorder)
{
    Form1::Environment env;
    env.programFolder = folder;
    env.report = [&recorder](QWidget*, const QString& text) { recorder.messages << text; };
    env.opener = [&recorder](WId owner, const QString& address) {
        recorder.opened.append({owner, address});
        recorder.pointerWhileOpening << Screen::mousePointer();
        return recorder.openerSucceeds;
    };
    return env;
}

// Plain text of the letter area, with paragraphs joined by newlines. Bold and fonts are dropped,
// so comparisons made through it cover wording alone.
QString shownText(const Form1& form)
{
    return form.rtfPrint->toPlainText();
}

} // namespace

class TestForm1 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void startUp();
    void window();
    void layout_data();
    void layout();
    void appearance_data();
    void appearance();
    void focusOrder();
    void pointers();

    void reloadDiscardsChanges();
    void templateChangedOnDisk();
    void templateFromProgramFolderNotCurrentDirectory();
    void templateReachedThroughLink();
    void templateThatCannotBeLoaded_data();
    void templateThatCannotBeLoaded();
    void damagedTemplateReadAsFarAsItGoes();

    void link_data();
    void link();
    void logoDoesWhatTheLabelDoes();
    void pointerBackWhenNothingOpens();

    void closingAsksNothing();
    void qtsOwnTextsInGerman();

private:
    // Shared by the tests that need an ordinary template; the tests about links and load failures
    // create folders of their own instead. It is removed with its contents when the test object is
    // destroyed.
    QTemporaryDir dir_;
    Recorder recorder_;
};

// Fonts have to be registered before the first form exists, because appearance() compares the
// family really in use and not just the requested name.
void TestForm1::initTestCase()
{
    startup::registerFonts();
    QVERIFY(dir_.isValid());
}

void TestForm1::init()
{
    recorder_ = Recorder{};
    write(dir_.filePath(QStringLiteral("Brief.rtf")), templateRtf);
}

void TestForm1::startUp()
{
    // Construction alone must fill the list, select the first customer and load the letter; the
    // checks down to show() run on a window that has not been displayed.
    Form1 form(environment(dir_.path(), recorder_));
    QStringList items;
    for (int i = 0; i < form.cmbKunde->count(); ++i)
        items << form.cmbKunde->itemText(i);
    QCOMPARE(items, (QStringList{"Haberl Konrad", "Meier Gertrud", "Schmitt Felix GmbH"}));
    QCOMPARE(form.cmbKunde->listIndex(), qint16(0));
    QVERIFY(!form.cmbKunde->isEditable());
    // The template is in place before the window is first shown; the initial content never is.
    QCOMPARE(shownText(form), templateText);
    QVERIFY(recorder_.messages.isEmpty());
    QCOMPARE(Screen::mousePointer(), Screen::MousePointer::Default);
    // A null override cursor means no wait cursor is left on Qt's stack after loading. The Screen
    // value and Qt's own state are checked separately because they could drift apart.
    QVERIFY(!QGuiApplication::overrideCursor());

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(QApplication::focusWidget(), form.rtfPrint);
}

void TestForm1::window()
{
    Form1 form(environment(dir_.path(), recorder_));
    QCOMPARE(form.windowTitle(), QStringLiteral("Rundbriefwerkstatt"));
    QCOMPARE(form.geometry(), QRect(119, 80, 591, 558));
    QVERIFY(!form.windowIcon().isNull());
    const QList<QSize> sizes = form.windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(32, 32)));
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);

    // Resizing leaves every control where it was.
    const QRect letterArea = form.rtfPrint->geometry();
    form.resize(900, 700);
    QCOMPARE(form.rtfPrint->geometry(), letterArea);
    form.resize(300, 200);
    QCOMPARE(form.rtfPrint->geometry(), letterArea);
}

// Positions are written in twips and converted to pixels in layout(). A row with an empty caption
// has its geometry checked but not its text.
void TestForm1::layout_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");

    QTest::newRow("cmdPrint") << "cmdPrint" << QRect(7035, 1365, 1695, 330) << "Drucken";
    QTest::newRow("cmdReplace") << "cmdReplace" << QRect(5040, 1365, 1800, 330)
                                << "Platzhalter ersetzen";
    QTest::newRow("cmbKunde") << "cmbKunde" << QRect(945, 1365, 3690, 315) << "Haberl Konrad";
    QTest::newRow("rtfPrint") << "rtfPrint" << QRect(105, 1890, 8625, 5580) << "";
    QTest::newRow("Label1(0)") << "Label1(0)" << QRect(210, 210, 8625, 330)
                               << "Tintenhof - Federkielsammlung";
    QTest::newRow("Label1(1)") << "Label1(1)" << QRect(210, 525, 8625, 225) << "Kniffkiste";
    QTest::newRow("Label1(2)") << "Label1(2)" << QRect(210, 840, 8625, 225) << "Rundbriefwerkstatt";
    QTest::newRow("lblCopyright(1)")
        << "lblCopyright(1)" << QRect(3360, 8025, 2325, 225) << "Federkielsammlung";
    QTest::newRow("lblURL") << "lblURL" << QRect(1680, 8025, 1590, 225) << publisherAddress;
    QTest::newRow("lblCopyright(0)") << "lblCopyright(0)" << QRect(1680, 7770, 4005, 225) << "";
    QTest::newRow("Image3") << "Image3" << QRect(210, 7770, 1320, 465) << "";
    QTest::newRow("lblKunde") << "lblKunde" << QRect(105, 1410, 750, 225) << "Kunde:";
}

// Maps the names used in the data tables to the form's widgets, with array members written as
// "Label1(0)". An unknown name gives a null pointer, which layout() catches with QVERIFY, so a new
// table row needs an entry here too.
static QWidget* controlNamed(const Form1& form, const QString& name)
{
    const QHash<QString, QWidget*> controls{{"cmdPrint", form.cmdPrint},
                                            {"cmdReplace", form.cmdReplace},
                                            {"cmbKunde", form.cmbKunde},
                                            {"rtfPrint", form.rtfPrint},
                                            {"Label1(0)", form.Label1[0]},
                                            {"Label1(1)", form.Label1[1]},
                                            {"Label1(2)", form.Label1[2]},
                                            {"lblCopyright(0)", form.lblCopyright[0]},
                                            {"lblCopyright(1)", form.lblCopyright[1]},
                                            {"lblURL", form.lblURL},
                                            {"Image3", form.Image3},
                                            {"lblKunde", form.lblKunde}};
    return controls.value(name);
}

void TestForm1::layout()
{
    QFETCH(QString, control);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);

    Form1 form(environment(dir_.path(), recorder_));
    QWidget* w = controlNamed(form, control);
    QVERIFY(w);
    // Fifteen twips make one pixel at 96 dpi. The table holds multiples of 15, so the integer
    // division loses nothing: cmdPrint at 7035, 1365 sized 1695 by 330 becomes 469, 91 sized 113
    // by 22.
    QCOMPARE(w->geometry(),
             QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
    if (caption.isEmpty())
        return;
    // The kind of control decides where its text is read from. Buttons must also not be the
    // default button, which would let Enter trigger them from elsewhere in the window.
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QCOMPARE(b->text(), caption);
        QVERIFY(!b->isDefault());
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        QCOMPARE(l->text(), caption);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        QCOMPARE(c->currentText(), caption);
    }
}

void TestForm1::appearance_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QColor>("colour"); // invalid: the default text colour
    QTest::addColumn<bool>("centred");

    // A default-constructed QColor is invalid, and appearance() takes that as the palette's normal
    // text colour. Naming black here would tie the rows to one desktop theme.
    const QColor standard;
    QTest::newRow("Label1(0)") << "Label1(0)"
                               << "Tahoma" << 11.25 << true << false << standard << true;
    QTest::newRow("Label1(1)") << "Label1(1)"
                               << "Tahoma" << 9.0 << true << false << standard << true;
    QTest::newRow("Label1(2) teal")
        << "Label1(2)"
        << "Tahoma" << 9.0 << true << true << QColor(0, 128, 128) << true;
    QTest::newRow("lblURL dark blue")
        << "lblURL"
        << "Tahoma" << 8.25 << true << true << QColor(0, 0, 128) << false;
    QTest::newRow("lblCopyright(0)")
        << "lblCopyright(0)"
        << "MS Sans Serif" << 8.25 << false << false << standard << false;
    QTest::newRow("lblKunde") << "lblKunde"
                              << "MS Sans Serif" << 8.25 << false << false << standard << false;
    QTest::newRow("cmdReplace") << "cmdReplace"
                                << "MS Sans Serif" << 8.25 << false << false << standard << false;
    QTest::newRow("cmbKunde") << "cmbKunde"
                              << "MS Sans Serif" << 8.25 << false << false << standard << false;
}

// Family and weight are taken from the resolved font, so a silent substitution fails the test.
// Size and underline are taken from the font as requested. The centred column counts for labels
// alone; for the button and the combo box it is not looked at.
void TestForm1::appearance()
{
    QFETCH(QString, control);
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    QFETCH(QColor, colour);
    QFETCH(bool, centred);

    Form1 form(environment(dir_.path(), recorder_));
    QWidget* w = controlNamed(form, control);
    // The font actually used, not just the one asked for.
    const QFontInfo used(w->font());
    QCOMPARE(used.family(), family);
    QCOMPARE(w->font().pointSizeF(), points);
    QCOMPARE(used.bold(), bold);
    QCOMPARE(w->font().underline(), underline);
    // The application's palette for this widget's class serves as the reference, so a control
    // without a colour of its own passes under any theme.
    const QColor defaultText = QApplication::palette(w).color(QPalette::WindowText);
    QCOMPARE(w->palette().color(QPalette::WindowText), colour.isValid() ? colour : defaultText);
    if (auto* l = qobject_cast<QLabel*>(w)) {
        QVERIFY(l->autoFillBackground()); // labels are opaque
        QCOMPARE(l->textFormat(), Qt::PlainText);
        QCOMPARE(bool(l->alignment() & Qt::AlignHCenter), centred);
    }
}

void TestForm1::focusOrder()
{
    Form1 form(environment(dir_.path(), recorder_));
    form.show();
    // Focus exists only in an active window; without this wait focusWidget() could still be null
    // when the Tab key is sent to it.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.rtfPrint);
    // Starting from the letter area, four Tabs lead through the list and both buttons and back to
    // the start. This also proves that Tab leaves the text area instead of being typed into it.
    const QList<QWidget*> expected{form.cmbKunde, form.cmdReplace, form.cmdPrint, form.rtfPrint};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Enter clicks the focused button, and no other: there is no default button.
    QSignalSpy replaceClicks(form.cmdReplace, &QPushButton::clicked);
    QSignalSpy printClicks(form.cmdPrint, &QPushButton::clicked);
    form.cmdReplace->setFocus();
    QTest::keyClick(form.cmdReplace, Qt::Key_Return);
    QCOMPARE(replaceClicks.size(), 1);
    form.rtfPrint->setFocus();
    QTest::keyClick(form.rtfPrint, Qt::Key_Return);
    // The spies keep counting, so an unchanged 1 means that Return in the letter area clicked
    // nothing.
    QCOMPARE(replaceClicks.size(), 1);
    QCOMPARE(printClicks.size(), 0);

    // The casts give the braced list a single element type, without which the loop could not
    // deduce it.
    for (QLabel* l : {form.Label1[0], form.lblKunde, static_cast<QLabel*>(form.lblURL),
                      static_cast<QLabel*>(form.Image3)})
        QCOMPARE(l->focusPolicy(), Qt::NoFocus);
}

void TestForm1::pointers()
{
    Form1 form(environment(dir_.path(), recorder_));
    // Qt reports BitmapCursor for a cursor made from a picture, so this tells the form's own
    // pointer image from the built-in shapes. The 32 by 32 check below then looks at the picture
    // itself.
    QCOMPARE(form.lblURL->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(form.Image3->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(form.lblURL->cursor().pixmap().size(), QSize(32, 32));
    QCOMPARE(form.lblKunde->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(form.Label1[0]->cursor().shape(), Qt::ArrowCursor);
    // The logo is shown at its own size, not stretched.
    QCOMPARE(form.Image3->pixmap().size(), QSize(88, 31));
    QVERIFY(!form.Image3->hasScaledContents());
}

void TestForm1::reloadDiscardsChanges()
{
    Form1 form(environment(dir_.path(), recorder_));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // A typed edit and a merge-like replacement are both gone after the next selection.
    form.rtfPrint->SelStart(0);
    QTest::keyClicks(form.rtfPrint, QStringLiteral("Notiz "));
    form.rtfPrint->Find(QStringLiteral("#HEUTE#"), 0);
    form.rtfPrint->SelText(QStringLiteral("01.01.00"));
    // Makes sure the letter really differs beforehand; otherwise the final comparison would also
    // pass if the edits had had no effect.
    QVERIFY(shownText(form) != templateText);

    form.cmbKunde->setFocus();
    // The Down key moves the selection from entry 0 to entry 1, so the reload is reached the way a
    // user reaches it and not through setListIndex().
    QTest::keyClick(form.cmbKunde, Qt::Key_Down);
    QCOMPARE(form.cmbKunde->listIndex(), qint16(1));
    QCOMPARE(shownText(form), templateText);
    QVERIFY(recorder_.messages.isEmpty());
}

void TestForm1::templateChangedOnDisk()
{
    Form1 form(environment(dir_.path(), recorder_));
    // Written after the form has loaded the old text. The new wording can appear only if a
    // selection reads the file again instead of reusing what was loaded at start-up.
    write(dir_.filePath(QStringLiteral("Brief.rtf")), "{\\rtf1 Neue Fassung\\par}");
    form.cmbKunde->setListIndex(2);
    QCOMPARE(shownText(form), QStringLiteral("Neue Fassung\n"));
}

void TestForm1::templateFromProgramFolderNotCurrentDirectory()
{
    // The test program sits beside the program and its sample template in the build folder.
    QTemporaryDir elsewhere;
    // A decoy in the current directory: if the form looked there, its text would show up in the
    // letter area.
    write(elsewhere.filePath(QStringLiteral("Brief.rtf")), "{\\rtf1 Falsche Vorlage}");
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    Form1::Environment env = environment(QString(), recorder_);
    Form1 form(env);
    // Put back before the checks, because a failing QVERIFY leaves the function at once and would
    // strand later tests in a temporary folder that is being deleted.
    QDir::setCurrent(before);

    QVERIFY2(recorder_.messages.isEmpty(), qPrintable(recorder_.messages.join('\n')));
    QVERIFY(!shownText(form).contains(QStringLiteral("Falsche Vorlage")));
    QVERIFY(shownText(form).contains(QStringLiteral("#ANSCHRIFT#")));
}

void TestForm1::templateReachedThroughLink()
{
    // As installed: the program's folder holds a link to the template under etc, which is the
    // file an administrator edits.
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("etc")));
    const QString edited = folder.filePath(QStringLiteral("etc/Brief.rtf"));
    write(edited, templateRtf);
    // The link's target is relative and so resolves against the folder holding the link, wherever
    // the temporary folder happens to be.
    QVERIFY(
        QFile::link(QStringLiteral("etc/Brief.rtf"), folder.filePath(QStringLiteral("Brief.rtf"))));

    Form1 form(environment(folder.path(), recorder_));
    QVERIFY2(recorder_.messages.isEmpty(), qPrintable(recorder_.messages.join('\n')));
    QCOMPARE(shownText(form), templateText);

    // Changes the target and leaves the link alone; the next selection must follow the link again
    // and show the new text.
    write(edited, "{\\rtf1 Brief des Hauses\\par}");
    form.cmbKunde->setListIndex(1);
    QCOMPARE(shownText(form), QStringLiteral("Brief des Hauses\n"));
}

// The kind column selects how the folder is prepared, and the reason column is a fragment that the
// reported message must contain. Any kind containing "link" gets a symbolic link, so the wording
// of these values matters.
void TestForm1::templateThatCannotBeLoaded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "missing"
                             << "nicht vorhanden";
    QTest::newRow("a folder of that name") << "folder"
                                           << "Ordner";
    QTest::newRow("no read permission") << "unreadable"
                                        << "Berechtigung";
    QTest::newRow("a link to a file that is missing") << "dangling link"
                                                      << "nicht vorhanden";
    QTest::newRow("a link to a file without read permission") << "link to unreadable"
                                                              << "Berechtigung";
    QTest::newRow("a PDF") << "pdf"
                           << "kein RTF-Dokument";
    QTest::newRow("empty file") << "empty"
                                << "kein RTF-Dokument";
}

void TestForm1::templateThatCannotBeLoaded()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Brief.rtf"));
    // Both link rows get the folder and the link, but the target is written only for the
    // unreadable one. The dangling row matches no branch below, and neither does "missing", which
    // leaves the folder empty.
    if (kind.contains(u"link")) {
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("etc")));
        QVERIFY(QFile::link(QStringLiteral("etc/Brief.rtf"), path));
    }
    if (kind == u"folder")
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Brief.rtf")));
    else if (kind == u"unreadable" || kind == u"link to unreadable") {
        write(path, templateRtf); // through the link to its target
        // Write permission alone makes reading fail while the file still exists, which must be
        // reported differently from a missing file.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else if (kind == u"pdf")
        write(path, "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n");
    else if (kind == u"empty")
        write(path, QByteArray());

    // Comes after the folder is prepared and stays in scope for both loads. The unreadable rows
    // depend on a user for whom permission bits count, which they do not for root.
    AsOrdinaryUser asOrdinaryUser;
    Form1 form(environment(folder.path(), recorder_));

    // Exactly one message per failed load. It has to name the path in the program folder, which
    // for the link rows is the link and not its target.
    QCOMPARE(recorder_.messages.size(), 1);
    const QString& message = recorder_.messages.first();
    QVERIFY2(message.contains(path), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY(shownText(form).isEmpty());
    // A failed load leaves an empty letter area that can still be typed in.
    QVERIFY(form.rtfPrint->isEnabled() && !form.rtfPrint->isReadOnly());
    QCOMPARE(Screen::mousePointer(), Screen::MousePointer::Default);
    QVERIFY(!QGuiApplication::overrideCursor());

    // The program goes on: a template put in place is shown at the next selection.
    if (kind != u"folder") {
        // The folder row is skipped because a directory occupies the file's name. For the
        // unreadable rows this restores reading; its result is ignored because in the missing and
        // dangling rows there is no file yet to change.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        write(path, templateRtf);
        form.cmbKunde->setListIndex(1);
        QCOMPARE(shownText(form), templateText);
        // Still the one message from start-up: the successful load adds none.
        QCOMPARE(recorder_.messages.size(), 1);
    }
}

void TestForm1::damagedTemplateReadAsFarAsItGoes()
{
    // Both the bold group and the outer group lack their closing brace. The text read up to that
    // point is kept and nothing is reported; startsWith() leaves open how the end of the text
    // comes out.
    write(dir_.filePath(QStringLiteral("Brief.rtf")), "{\\rtf1 Hallo {\\b Welt");
    Form1 form(environment(dir_.path(), recorder_));
    QVERIFY(recorder_.messages.isEmpty());
    QVERIFY2(shownText(form).startsWith(QStringLiteral("Hallo Welt")), qPrintable(shownText(form)));
}

void TestForm1::link_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("opened");

    QTest::newRow("host name as delivered")
        << publisherAddress << QStringLiteral("http://") + publisherAddress;
    QTest::newRow("already http://") << "http://tintenhof.example/katalog"
                                     << "http://tintenhof.example/katalog";
    QTest::newRow("HTTP:// in capitals") << "HTTP://tintenhof.example"
                                         << "http://HTTP://tintenhof.example";
    QTest::newRow("another scheme") << "https://tintenhof.example"
                                    << "http://https://tintenhof.example";
    QTest::newRow("shorter than seven") << "http:/"
                                        << "http://http:/";
    QTest::newRow("empty") << ""
                           << "http://";
    QTest::newRow("blank in front is kept") << " tintenhof.example"
                                            << "http:// tintenhof.example";
}

void TestForm1::link()
{
    QFETCH(QString, caption);
    QFETCH(QString, opened);

    Form1 form(environment(dir_.path(), recorder_));
    // Set after construction, so the address has to be taken from the label at the time of the
    // click.
    form.lblURL->setText(caption);
    form.show();
    QTest::mouseClick(form.lblURL, Qt::LeftButton);

    QCOMPARE(recorder_.opened.size(), 1);
    // The opener must receive the form's own window as owner.
    QCOMPARE(recorder_.opened.first().first, form.winId());
    QCOMPARE(recorder_.opened.first().second, opened);
    // The hourglass has to be in place before the opener is called and gone once the click has
    // been handled, which the two checks further down confirm.
    QCOMPARE(recorder_.pointerWhileOpening.first(), Screen::MousePointer::Hourglass);
    QCOMPARE(form.lblURL->text(), caption); // the scheme went into a copy only
    QCOMPARE(Screen::mousePointer(), Screen::MousePointer::Default);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestForm1::logoDoesWhatTheLabelDoes()
{
    Form1 form(environment(dir_.path(), recorder_));
    form.show();
    QTest::mouseClick(form.lblURL, Qt::LeftButton);
    QTest::mouseClick(form.Image3, Qt::LeftButton);
    QCOMPARE(recorder_.opened.size(), 2);
    // Compares owner and address together, so the picture and the text label must lead to
    // identical calls.
    QCOMPARE(recorder_.opened[1], recorder_.opened[0]);

    // The banner and the other labels do nothing.
    for (QLabel* l : {form.Label1[0], form.Label1[1], form.Label1[2], form.lblKunde,
                      form.lblCopyright[0], form.lblCopyright[1]})
        QTest::mouseClick(l, Qt::LeftButton);
    QCOMPARE(recorder_.opened.size(), 2);
}

void TestForm1::pointerBackWhenNothingOpens()
{
    // Has to precede the click. The form must then restore the pointer just as it does after
    // success, and it stays silent about the failure.
    recorder_.openerSucceeds = false;
    Form1 form(environment(dir_.path(), recorder_));
    form.show();
    QTest::mouseClick(form.Image3, Qt::LeftButton);
    QCOMPARE(recorder_.opened.size(), 1);
    QCOMPARE(Screen::mousePointer(), Screen::MousePointer::Default);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(recorder_.messages.isEmpty());
}

void TestForm1::closingAsksNothing()
{
    // Allocated with new because WA_DeleteOnClose makes the form delete itself; a form on the
    // stack would be destroyed twice.
    auto* form = new Form1(environment(dir_.path(), recorder_));
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTest::keyClicks(form->rtfPrint, QStringLiteral("geaendert"));
    // QPointer turns null when the form is destroyed, which allows checking for the deletion
    // without touching freed memory.
    QPointer<Form1> watch(form);
    QVERIFY(form->close()); // nothing vetoes, nothing asks
    // The deletion is deferred to the event loop, so the macro keeps processing events until it
    // has happened or the timeout expires.
    QTRY_VERIFY(watch.isNull());
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            std::none_of(QApplication::topLevelWidgets().cbegin(),
                         QApplication::topLevelWidgets().cend(),
                         [](QWidget* w) { return w->isVisible(); }));
}

void TestForm1::qtsOwnTextsInGerman()
{
    // Must run before the menu and the message box are created, since they fetch their texts at
    // that point. The translators stay installed in the application afterwards; this is the last
    // test declared and so the last to run.
    startup::installGermanTranslations(*QCoreApplication::instance());
    Form1 form(environment(dir_.path(), recorder_));
    // createStandardContextMenu() hands the menu over to the caller, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(form.rtfPrint->createStandardContextMenu());
    QStringList entries;
    // Qt may append the shortcut to an entry's text after a tab. Cutting there turns
    // "&Kopieren\tCtrl+C" into "&Kopieren", and the mnemonic sign stays part of the comparison.
    for (const QAction* action : menu->actions())
        entries << action->text().section(u'\t', 0, 0);
    QVERIFY2(entries.contains(QStringLiteral("&Kopieren")), qPrintable(entries.join(u' ')));
    QVERIFY(entries.contains(QStringLiteral("Alles auswählen")));

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Abbrechen"));
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
