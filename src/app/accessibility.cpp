#include "accessibility.h"

#include "controls.h"
#include "form1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>

namespace accessibility {

namespace {

// A ClickLabel stands for a link: its text (or, for the logo, its accessible name) is what the
// screen reader reads, and the press action does what a left click does.
class ClickLabelAccessible : public QAccessibleWidget {
public:
    explicit ClickLabelAccessible(ClickLabel* label) : QAccessibleWidget(label, QAccessible::Link)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* label = static_cast<const ClickLabel*>(widget());
        switch (t) {
        case QAccessible::Name:
            return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        case QAccessible::Description:
            return label->accessibleDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            if (widget()->isEnabled())
                Q_EMIT static_cast<ClickLabel*>(widget())->Click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

void installFactory()
{
    QAccessible::installFactory(factory);
}

} // namespace

// Before any window exists, so that no ClickLabel ever gets the plain label's interface cached.
Q_COREAPP_STARTUP_FUNCTION(installFactory)

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ClickLabel"))
        if (auto* label = qobject_cast<ClickLabel*>(object))
            return new ClickLabelAccessible(label);
    // A plain widget shown as a window is only a "client" area to Qt; as a window (a frame on the
    // desktop's bus) the screen reader announces its title when it comes to the front.
    if (className == QLatin1String("Form1"))
        if (auto* form = qobject_cast<Form1*>(object))
            return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

void describe(Form1& form)
{
    form.setAccessibleDescription(QStringLiteral("Serienbriefe vorbereiten und drucken"));

    // On Linux Qt gives a combo box's current entry as its name and tells what the list is by the
    // label that names it as buddy, as the desktop's own toolkits do: "Kunde: Haberl Konrad".
    // The name is set as well for the readers that take it from there.
    form.lblKunde->setBuddy(form.cmbKunde);
    form.cmbKunde->setAccessibleName(QStringLiteral("Kunde"));
    form.cmbKunde->setAccessibleDescription(QStringLiteral(
        "Der Kunde, an den der Brief geht. Eine Auswahl lädt die Briefvorlage neu."));

    form.rtfPrint->setAccessibleName(QStringLiteral("Brief"));
    form.rtfPrint->setAccessibleDescription(
        QStringLiteral("Der Brief aus der Vorlage Brief.rtf. Die Tabulatortaste führt weiter zur "
                       "Kundenliste."));

    // The buttons and the banner labels are named by their captions already.
    form.cmdReplace->setAccessibleDescription(
        QStringLiteral("Setzt Anschrift, Briefanrede und Datum des gewählten Kunden in den Brief "
                       "ein."));
    form.cmdPrint->setAccessibleDescription(
        QStringLiteral("Druckt den Brief oder den markierten Teil auf dem Standarddrucker."));

    form.lblURL->setAccessibleDescription(
        QStringLiteral("Öffnet die Website des Herausgebers im Browser."));
    form.Image3->setAccessibleName(QStringLiteral("Logo von Tintenhof"));
    form.Image3->setAccessibleDescription(
        QStringLiteral("Öffnet die Website des Herausgebers im Browser."));
}

} // namespace accessibility
