#include "form1.h"

#include "accessibility.h"
#include "merge.h"
#include "screen.h"
#include "startup.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>

const char* const publisherAddress = "tintenhof.example";

namespace {

// Layout values are in twips, 15 to a pixel at 96 dots per inch.
constexpr int twips(int value)
{
    return value / 15;
}

void place(QWidget* control, int left, int top, int width, int height)
{
    control->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

QFont makeFont(const char* family, qreal points, bool bold = false, bool underline = false)
{
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setUnderline(underline);
    return f;
}

QLabel* label(QWidget* parent, const char* caption)
{
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setTextFormat(Qt::PlainText); // an ampersand is a character, not an access key
    l->setAutoFillBackground(true);
    return l;
}

void setTextColour(QWidget* control, const QColor& colour)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, colour);
    control->setPalette(palette);
}

// The hand's fingertip in hand.ico is where the pointer points.
const QCursor& handPointer()
{
    static const QCursor hand(QPixmap(QStringLiteral(":/hand.ico")), 7, 0);
    return hand;
}

QPushButton* button(QWidget* parent, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    // No default button: Enter clicks the button that has the focus, and only that one.
    b->setAutoDefault(true);
    b->setDefault(false);
    return b;
}

} // namespace

Form1::Form1() : Form1(Environment{}) { }

Form1::Form1(Environment environment) : env_(std::move(environment))
{
    if (env_.programFolder.isEmpty())
        env_.programFolder = QCoreApplication::applicationDirPath();
    createControls();
    wireEvents();
    prepareWindow();
    Form_Load();
}

void Form1::prepareWindow()
{
    // Done before the template is loaded, which waits for a long letter still being read: the
    // widgets' style now; the engines of the fonts the window's texts are drawn in when the letter
    // is loaded, and their glyphs while it is still being read. Each would otherwise come between
    // the letter and its first picture. Its window on the screen is made when it is shown: one
    // made before would take the hourglass of the loading, and the cursor theme read for it costs
    // more than the window.
    ensurePolished(); // and its children
    QList<std::pair<QFont, QString>> texts;
    for (const QWidget* widget : findChildren<QWidget*>()) {
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            text = button->text();
        texts.append({widget->font(), text});
    }
    rtfPrint->prepareWhileReading(std::move(texts));
}

void Form1::createControls()
{
    setWindowTitle(QStringLiteral("Rundbriefwerkstatt"));
    setWindowIcon(QIcon(QStringLiteral(":/icon.ico")));
    setFont(startup::windowFont());
    setGeometry(twips(1785), twips(1200), twips(8865), twips(8370));

    cmdPrint = button(this, "Drucken");
    place(cmdPrint, 7035, 1365, 1695, 330);
    cmdReplace = button(this, "Platzhalter ersetzen");
    place(cmdReplace, 5040, 1365, 1800, 330);
    cmbKunde = new DropDownList(this);
    place(cmbKunde, 945, 1365, 3690, 315);
    rtfPrint = new letter::RichTextBox(this);
    place(rtfPrint, 105, 1890, 8625, 5580);

    Label1[0] = label(this, "Tintenhof - Federkielsammlung");
    place(Label1[0], 210, 210, 8625, 330);
    Label1[0]->setFont(makeFont("Tahoma", 11.25, true));
    Label1[1] = label(this, "Kniffkiste");
    place(Label1[1], 210, 525, 8625, 225);
    Label1[1]->setFont(makeFont("Tahoma", 9, true));
    Label1[2] = label(this, "Rundbriefwerkstatt");
    place(Label1[2], 210, 840, 8625, 225);
    Label1[2]->setFont(makeFont("Tahoma", 9, true, true));
    setTextColour(Label1[2], QColor(0, 128, 128));
    for (QLabel* banner : Label1)
        banner->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    lblCopyright[1] = label(this, "Federkielsammlung");
    place(lblCopyright[1], 3360, 8025, 2325, 225);

    lblURL = new ClickLabel(QString::fromLatin1(publisherAddress), this);
    lblURL->setTextFormat(Qt::PlainText);
    lblURL->setAutoFillBackground(true);
    place(lblURL, 1680, 8025, 1590, 225);
    lblURL->setFont(makeFont("Tahoma", 8.25, true, true));
    setTextColour(lblURL, QColor(0, 0, 128));
    lblURL->setCursor(handPointer());

    lblCopyright[0] = label(this, "© 2026 Tintenhof. Alle Rechte vorbehalten.");
    place(lblCopyright[0], 1680, 7770, 4005, 225);

    Image3 = new ClickLabel(this);
    place(Image3, 210, 7770, 1320, 465);
    Image3->setPixmap(QPixmap(QStringLiteral(":/logo.gif"))); // the first frame, shown still
    Image3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image3->setScaledContents(false);
    Image3->setCursor(handPointer());

    lblKunde = label(this, "Kunde:");
    place(lblKunde, 105, 1410, 750, 225);

    for (QLabel* l : {Label1[0], Label1[1], Label1[2], lblCopyright[0], lblCopyright[1],
                      static_cast<QLabel*>(lblURL), static_cast<QLabel*>(Image3), lblKunde})
        l->setFocusPolicy(Qt::NoFocus);
    cmdPrint->setFocusPolicy(Qt::StrongFocus);
    cmdReplace->setFocusPolicy(Qt::StrongFocus);
    cmbKunde->setFocusPolicy(Qt::StrongFocus);
    rtfPrint->setTabChangesFocus(true);

    setTabOrder(rtfPrint, cmbKunde);
    setTabOrder(cmbKunde, cmdReplace);
    setTabOrder(cmdReplace, cmdPrint);
    rtfPrint->setFocus();
    accessibility::describe(*this);
}

void Form1::wireEvents()
{
    connect(cmbKunde, &DropDownList::Click, this, &Form1::cmbKunde_Click);
    connect(cmdReplace, &QPushButton::clicked, this, &Form1::cmdReplace_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &Form1::cmdPrint_Click);
    connect(lblURL, &ClickLabel::Click, this, &Form1::lblURL_Click);
    connect(Image3, &ClickLabel::Click, this, &Form1::Image3_Click);
}

void Form1::message(const QString& text)
{
    if (env_.report)
        env_.report(this, text);
    else
        QMessageBox::warning(this, windowTitle(), text);
}

void Form1::Form_Load()
{
    Kunden.fill();
    for (int entry = customers::Kunden::First; entry <= customers::Kunden::Last; ++entry)
        cmbKunde->addItem(Kunden(entry).Name);
    cmbKunde->setListIndex(0);
}

void Form1::cmbKunde_Click()
{
    Screen::setMousePointer(Screen::MousePointer::Hourglass);
    const QString path = env_.programFolder + QStringLiteral("/Brief.rtf");
    const letter::LoadResult loaded = rtfPrint->LoadFile(path);
    // Put the pointer back before any message, so the user is not left with the hourglass.
    Screen::setMousePointer(Screen::MousePointer::Default);
    if (!loaded)
        message(QStringLiteral("Die Briefvorlage konnte nicht geladen werden:\n%1\n\n%2\n\n"
                               "Legen Sie eine Briefvorlage im RTF-Format unter diesem Namen ab "
                               "und wählen Sie den Kunden erneut.")
                    .arg(path, loaded.reason));
}

void Form1::cmdReplace_Click()
{
    const qint16 p = cmbKunde->listIndex();
    const customers::TKunde& kunde = Kunden(p + 1);
    ReplacePlaceholder(QStringLiteral("#ANSCHRIFT#"), kunde.Anschrift, 0, false);
    ReplacePlaceholder(QStringLiteral("#BRIEFANREDE#"), GetSalutation(kunde.Anrede, kunde.Name), 0,
                       false);
    ReplacePlaceholder(QStringLiteral("#HEUTE#"), merge::formatDate(env_.today()), 0, false);
}

void Form1::cmdPrint_Click()
{
    const letter::PrintResult printed = rtfPrint->SelPrint(env_.printer());
    if (!printed.ok)
        message(printed.message);
}

void Form1::lblURL_Click()
{
    OpenURL(winId(), lblURL->text());
}

void Form1::Image3_Click()
{
    lblURL_Click();
}

void Form1::ReplacePlaceholder(QString placeholder, QString replacement, qint32 colour, bool bold)
{
    merge::ReplacePlaceholder(*rtfPrint, std::move(placeholder), std::move(replacement), colour,
                              bold);
}

QString Form1::GetSalutation(QString anrede, QString name)
{
    return merge::GetSalutation(std::move(anrede), std::move(name));
}

void Form1::OpenURL(WId handle, QString address)
{
    Screen::setMousePointer(Screen::MousePointer::Hourglass);
    env_.opener(handle, weblink::withScheme(std::move(address)));
    Screen::setMousePointer(Screen::MousePointer::Default);
}
