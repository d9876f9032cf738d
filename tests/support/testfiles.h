#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

// Puts bytes into a file, replacing what was there; fails the running test when it cannot.
inline void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
