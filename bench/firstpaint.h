#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>

// Ends the program once the window has been exposed and painted for the first time, so that a
// start-up measured from outside runs from process start to the first picture on the screen.
// The moment that picture is done goes to standard output as "first-paint" and the monotonic
// clock's nanoseconds: the rest of that round of the event loop, taking the window down and the
// process's exit come after it, and are no part of the start a user waits for.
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
            // Handled here and now: the window paints and hands its picture to the window system
            // while it handles its first expose, so the moment after is the first paint's end.
            watched->removeEventFilter(this);
            watched->event(event);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("first-paint %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
    bool armed_ = false;
};
