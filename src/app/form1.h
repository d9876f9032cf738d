#pragma once

#include "controls.h"
#include "kunden.h"
#include "link.h"
#include "printing.h"
#include "richtextbox.h"

#include <QDate>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <functional>

// The program's one window.
class Form1 : public QWidget {
    Q_OBJECT
public:
    // What the window takes from the world around it. Each has the real thing as its default; tests
    // put stand-ins in.
    struct Environment {
        QString programFolder;                           // where Brief.rtf lies
        weblink::Opener opener = weblink::openInBrowser; // opens the publisher's address
        std::function<QDate()> today = [] { return QDate::currentDate(); };
        std::function<letter::PrinterDC()> printer = letter::currentPrinterDC;
        std::function<void(QWidget* owner, const QString& text)> report; // a message for the user
    };

    Form1();
    explicit Form1(Environment environment);

    // The controls, in the order the window creates them.
    QPushButton* cmdPrint;
    QPushButton* cmdReplace;
    DropDownList* cmbKunde;
    letter::RichTextBox* rtfPrint;
    std::array<QLabel*, 3> Label1;
    std::array<QLabel*, 2> lblCopyright;
    ClickLabel* lblURL;
    ClickLabel* Image3;
    QLabel* lblKunde;

    const customers::Kunden& kunden() const { return Kunden; }

private:
    void createControls();
    void wireEvents();
    void prepareWindow();
    void message(const QString& text);

    void Form_Load();
    void cmbKunde_Click();
    void cmdReplace_Click();
    void cmdPrint_Click();
    void lblURL_Click();
    void Image3_Click();

    void ReplacePlaceholder(QString placeholder, QString replacement, qint32 colour, bool bold);
    QString GetSalutation(QString anrede, QString name);
    void OpenURL(WId handle, QString address);

    Environment env_;
    customers::Kunden Kunden;
};

// The publisher's address as the link shows it, without a scheme.
extern const char* const publisherAddress;
