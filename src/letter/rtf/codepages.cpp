#include "codepages.h"

#include <QStringDecoder>

namespace rtf::codepage {
namespace {

// ICU knows most code pages under several names, and some of those names mean a different
// (IBM) table: "cp949" and "cp950" are not the Windows ones, "EUC-KR" lacks the Windows
// extension. These are the names that decode as Windows does.
const char *decoderName(int codePage)
{
    switch (codePage) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 852: return "IBM852";
    case 862: return "IBM862";
    case 866: return "IBM866";
    case 874: return "windows-874";
    case 932: return "windows-31j";
    case 936: return "windows-936";
    case 949: return "windows-949";
    case 950: return "windows-950";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1252: return "windows-1252";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 10000: return "macintosh";
    // ICU has no converters for the Mac CJK code pages; they are extensions of these.
    case 10001: return "Shift_JIS";
    case 10002: return "Big5";
    case 10003: return "EUC-KR";
    case 10008: return "GB2312";
    case 10006: return "x-mac-greek";
    case 10007: return "x-mac-cyrillic";
    case 10029: return "x-mac-ce";
    case 10081: return "x-mac-turkish";
    case 20127: return "US-ASCII";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28605: return "ISO-8859-15";
    case 54936: return "GB18030";
    case 65001: return "UTF-8";
    default: return nullptr; // e.g. 1361 (Johab): ICU as built for Debian has no converter
    }
}

LeadBytes makeLeadBytes(std::initializer_list<std::pair<int, int>> ranges)
{
    LeadBytes set;
    for (auto [from, to] : ranges)
        for (int b = from; b <= to; ++b)
            set.set(std::size_t(b));
    return set;
}

} // namespace

int fromCharset(int charset, int documentCodePage)
{
    switch (charset) {
    case 0: return 1252;
    case 2: return kSymbol;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return documentCodePage; // 0 (ANSI), 1 (default) and anything unknown
    }
}

const LeadBytes *leadBytes(int codePage)
{
    static const LeadBytes shiftJis = makeLeadBytes({{0x81, 0x9F}, {0xE0, 0xFC}});
    static const LeadBytes wide = makeLeadBytes({{0x81, 0xFE}});
    static const LeadBytes johab = makeLeadBytes({{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}});
    switch (codePage) {
    case 932:
    case 10001: return &shiftJis;
    case 936:
    case 949:
    case 950:
    case 10002:
    case 10003:
    case 10008: return &wide;
    case 1361: return &johab;
    default: return nullptr;
    }
}

Decoders::Decoders() = default;
Decoders::~Decoders() = default;

QStringDecoder *Decoders::decoder(int codePage)
{
    auto it = m_decoders.find(codePage);
    if (it == m_decoders.end()) {
        std::unique_ptr<QStringDecoder> d;
        if (const char *name = decoderName(codePage)) {
            d = std::make_unique<QStringDecoder>(name);
            if (!d->isValid())
                d.reset();
        }
        it = m_decoders.emplace(codePage, std::move(d)).first;
    }
    return it->second.get();
}

void Decoders::decode(int codePage, QByteArrayView bytes, QString &out)
{
    if (codePage == kSymbol) {
        // Glyph numbers of symbol fonts live in the private use area at U+F000.
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            out += QChar(char16_t(b < 0x80 ? b : 0xF000 + b));
        }
        return;
    }
    QStringDecoder *d = decoder(codePage);
    // An unknown single-byte code page reads best as the usual one; a double-byte one would
    // only turn into wrong characters.
    if (!d && codePage != kDefault && !leadBytes(codePage))
        d = decoder(kDefault);
    if (!d) {
        for (char c : bytes)
            out += static_cast<unsigned char>(c) < 0x80 ? QLatin1Char(c) : QChar(QChar::ReplacementCharacter);
        return;
    }
    const qsizetype from = out.size();
    out += d->decode(bytes);
    // ICU keeps a lead byte without its trail byte for the next call and substitutes U+001A for
    // bytes it cannot map; neither belongs in a letter.
    d->resetState();
    if (const LeadBytes *lead = leadBytes(codePage)) {
        qsizetype i = 0;
        while (i < bytes.size())
            i += (*lead)[static_cast<unsigned char>(bytes[i])] ? 2 : 1;
        if (i > bytes.size())
            out += QChar(QChar::ReplacementCharacter);
    }
    for (qsizetype i = from; i < out.size(); ++i)
        if (out[i] == QChar(0x1A))
            out[i] = QChar(QChar::ReplacementCharacter);
}

} // namespace rtf::codepage
