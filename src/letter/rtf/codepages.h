#pragma once

// Code pages for \'hh escapes and 8-bit text. Decoding goes through Qt's ICU-backed
// QStringDecoder by name; nothing here is a decoding table of our own.

#include "tokenizer.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <unordered_map>

class QStringDecoder;

namespace rtf::codepage {

inline constexpr int kDefault = 1252;
// Symbol fonts: the bytes are glyph numbers, not characters of any code page.
inline constexpr int kSymbol = 42;

// The code page a font's \fcharset stands for; `documentCodePage` for ANSI/default.
int fromCharset(int charset, int documentCodePage);

// Lead bytes of a double-byte code page; null for single-byte ones.
const LeadBytes *leadBytes(int codePage);

// One decoder per code page, made on first use.
class Decoders
{
public:
    Decoders();
    ~Decoders();
    // Appends the decoded bytes to `out`. Bytes the code page cannot map become U+FFFD.
    void decode(int codePage, QByteArrayView bytes, QString &out);

private:
    QStringDecoder *decoder(int codePage);
    std::unordered_map<int, std::unique_ptr<QStringDecoder>> m_decoders;
};

} // namespace rtf::codepage
