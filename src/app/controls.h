#pragma once

#include <QComboBox>
#include <QLabel>

// A label that reports a click of the left button released over it.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// A drop-down list the user can only choose from. Click follows every choice the user makes and
// every setting of the selected position by the program, before setListIndex returns.
class DropDownList : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownList(QWidget* parent = nullptr);

    // The selected position, -1 when nothing is selected.
    qint16 listIndex() const { return qint16(currentIndex()); }
    void setListIndex(int index);

Q_SIGNALS:
    void Click();
};
