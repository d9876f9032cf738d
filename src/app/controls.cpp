#include "controls.h"

#include <QMouseEvent>

void ClickLabel::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        Q_EMIT Click();
}

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // activated comes for the user's choices only (mouse, keys, wheel); the program's own settings
    // raise Click in setListIndex.
    connect(this, &QComboBox::activated, this, &DropDownList::Click);
}

void DropDownList::setListIndex(int index)
{
    setCurrentIndex(index);
    Q_EMIT Click();
}
