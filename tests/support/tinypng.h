#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// The smallest picture a test letter needs: a PNG of 2 x 2 red pixels, as Qt writes it.
inline QByteArray tinyPng()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
