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
// Symbol fonts: the bytes are glyph numbers, not characters of any code page. For the fonts
// whose glyphs have Unicode equivalents we map them (kSymbolFont, kWingdings); the others keep
// the glyph number in the private use area at U+F000, which the font renders under its name.
inline constexpr int kSymbol = 42;
inline constexpr int kSymbolFont = -42; // the font named "Symbol": Greek and mathematics
inline constexpr int kWingdings = -43;
inline constexpr int kDingbats =
    -44; // Webdings, Wingdings 2 and 3: every glyph in the private use area

inline bool isSymbol(int codePage)
{
    return codePage == kSymbol || codePage == kSymbolFont || codePage == kWingdings ||
           codePage == kDingbats;
}

// The code page a font's \fcharset stands for; `documentCodePage` for ANSI/default.
int fromCharset(int charset, int documentCodePage);

// The code page of a font: a symbol font by its name or charset, else its charset's.
int forFont(int charset, QStringView name, int documentCodePage);

// A glyph of a symbol font, by the number the file gives it (a byte, or U+F0xx from \u), as
// Unicode; `glyph` itself where the font has no Unicode equivalent for it.
char16_t symbolGlyph(int codePage, char16_t glyph);

// Lead bytes of a double-byte code page; null for single-byte ones.
const LeadBytes* leadBytes(int codePage);

// One decoder per code page, made on first use.
class Decoders {
public:
    Decoders();
    ~Decoders();
    // Appends the decoded bytes to `out`. Bytes the code page cannot map become U+FFFD.
    void decode(int codePage, QByteArrayView bytes, QString& out);

private:
    QStringDecoder* decoder(int codePage);
    std::unordered_map<int, std::unique_ptr<QStringDecoder>> m_decoders;
};

} // namespace rtf::codepage
