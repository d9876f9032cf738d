#pragma once

#include <QTest>
#include <QtGlobal>

// Skips the running test for a reason that lies outside the program (no print server, no corpus
// beside the checkout), so that ctest counts it as skipped rather than passed. Under CI, where
// everything the tests need is set up, the same reason fails the test: a machine that lacks it
// must not end green there.
#define RBW_SKIP_OUTSIDE_CI(why)                                                                   \
    do {                                                                                           \
        if (qEnvironmentVariableIsSet("CI"))                                                       \
            QFAIL(why);                                                                            \
        QSKIP(why);                                                                                \
    } while (false)
