#pragma once

// The jobs of the tests that print on the real queue: others print on the same queue meanwhile, so
// a job is known by its title, which the PDF-writing queue also puts into its file's name.

#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cups/cups.h>

namespace printqueue {

// The state of the job of that title on the printer's queue: 0 when there is none.
inline int jobState(const QString& printer, const QString& title)
{
    cups_job_t* jobs = nullptr;
    const int count =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    int state = 0;
    for (int i = 0; i < count; ++i) {
        if (QString::fromUtf8(jobs[i].title) == title)
            state = jobs[i].state;
    }
    cupsFreeJobs(count, jobs);
    return state;
}

struct Collected {
    QString pdf;   // empty when nothing came out
    int state = 0; // the job's state when the waiting ended
    // The queue aborted or cancelled the job, rather than taking too long.
    bool givenUp() const { return state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_CANCELED; }
};

// Waits, within a bound, for the queue to finish the job of that title and for its one file to be
// written into `folder`.
inline Collected waitForPdf(const QString& printer, const QString& folder, const QString& title)
{
    QElapsedTimer waited;
    waited.start();
    int state = 0;
    while (waited.elapsed() < 120000) {
        state = jobState(printer, title);
        if (state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_CANCELED)
            return {{}, state};
        if (state == IPP_JSTATE_COMPLETED) {
            const QStringList files =
                QDir(folder).entryList({title + QStringLiteral("*.pdf")}, QDir::Files);
            if (files.size() == 1)
                return {QDir(folder).filePath(files.constFirst()), state};
        }
        QThread::msleep(100);
    }
    return {{}, state};
}

} // namespace printqueue
