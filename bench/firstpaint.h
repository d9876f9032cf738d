#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

// Ends the program once the window has been exposed and painted for the first time, so that a
// start-up measured from outside runs from process start to the first picture on the screen.
class QuitAfterFirstPaint : public QObject {
public:
    explicit QuitAfterFirstPaint(QWidget& window) : window_(window)
    {
        window_.winId(); // makes the native window, whose expose event is the one that counts
        window_.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !armed_ && window_.windowHandle()->isExposed()) {
            armed_ = true;
            // The expose is handled (and the window painted and flushed) before the event loop
            // comes back to this zero timer.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
    bool armed_ = false;
};
