#include "codepages.h"

#include <QStringDecoder>

namespace rtf::codepage {
namespace {

// ICU knows most code pages under several names, and some of those names mean a different
// (IBM) table: "cp949" and "cp950" are not the Windows ones, "EUC-KR" lacks the Windows
// extension. These are the names that decode as Windows does.
const char* decoderName(int codePage)
{
    switch (codePage) {
    case 437:
        return "IBM437";
    case 720:
        return "ibm-720";
    case 737:
        return "IBM737";
    case 775:
        return "IBM775";
    case 850:
        return "IBM850";
    case 852:
        return "IBM852";
    case 855:
        return "IBM855";
    case 857:
        return "IBM857";
    case 860:
        return "IBM860";
    case 861:
        return "IBM861";
    case 862:
        return "IBM862";
    case 863:
        return "IBM863";
    case 864:
        return "IBM864";
    case 865:
        return "IBM865";
    case 866:
        return "IBM866";
    case 869:
        return "IBM869";
    case 874:
        return "windows-874";
    case 932:
        return "windows-31j";
    case 936:
        return "windows-936";
    case 949:
        return "windows-949";
    case 950:
        return "windows-950";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1252:
        return "windows-1252";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 10000:
        return "macintosh";
    // ICU has no converters for the Mac CJK code pages; they are extensions of these.
    case 10001:
        return "Shift_JIS";
    case 10002:
        return "Big5";
    case 10003:
        return "EUC-KR";
    case 10008:
        return "GB2312";
    case 10006:
        return "x-mac-greek";
    case 10007:
        return "x-mac-cyrillic";
    case 10029:
        return "x-mac-centraleurroman";
    case 10081:
        return "x-mac-turkish";
    // ICU has no converters for these; each differs from the one named in a few letters only,
    // which is better than reading the text as Windows Latin.
    case 10010: // Romanian
    case 10079: // Icelandic
    case 10082:
        return "macintosh"; // Croatian
    case 10017:
        return "x-mac-cyrillic"; // Ukrainian
    case 20127:
        return "US-ASCII";
    case 28591:
        return "ISO-8859-1";
    case 28592:
        return "ISO-8859-2";
    case 28605:
        return "ISO-8859-15";
    case 54936:
        return "GB18030";
    case 65001:
        return "UTF-8";
    default:
        return nullptr; // e.g. 1361 (Johab): ICU as built for Debian has no converter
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

// The Symbol font's glyphs from 0x20 on, as Unicode; 0 where it has none (0x7F-0x9F, 0xF0).
// This is a font's glyph list, not a code page: the font draws these shapes at these numbers.
constexpr char16_t kSymbolGlyphs[0xFF - 0x20] = {
    // 0x20
    0x0020,
    0x0021,
    0x2200,
    0x0023,
    0x2203,
    0x0025,
    0x0026,
    0x220B,
    0x0028,
    0x0029,
    0x2217,
    0x002B,
    0x002C,
    0x2212,
    0x002E,
    0x002F,
    // 0x30
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    // 0x40
    0x2245,
    0x0391,
    0x0392,
    0x03A7,
    0x0394,
    0x0395,
    0x03A6,
    0x0393,
    0x0397,
    0x0399,
    0x03D1,
    0x039A,
    0x039B,
    0x039C,
    0x039D,
    0x039F,
    // 0x50
    0x03A0,
    0x0398,
    0x03A1,
    0x03A3,
    0x03A4,
    0x03A5,
    0x03C2,
    0x03A9,
    0x039E,
    0x03A8,
    0x0396,
    0x005B,
    0x2234,
    0x005D,
    0x22A5,
    0x005F,
    // 0x60
    0x203E,
    0x03B1,
    0x03B2,
    0x03C7,
    0x03B4,
    0x03B5,
    0x03C6,
    0x03B3,
    0x03B7,
    0x03B9,
    0x03D5,
    0x03BA,
    0x03BB,
    0x03BC,
    0x03BD,
    0x03BF,
    // 0x70
    0x03C0,
    0x03B8,
    0x03C1,
    0x03C3,
    0x03C4,
    0x03C5,
    0x03D6,
    0x03C9,
    0x03BE,
    0x03C8,
    0x03B6,
    0x007B,
    0x007C,
    0x007D,
    0x223C,
    0,
    // 0x80
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0x90
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0xA0
    0x20AC,
    0x03D2,
    0x2032,
    0x2264,
    0x2044,
    0x221E,
    0x0192,
    0x2663,
    0x2666,
    0x2665,
    0x2660,
    0x2194,
    0x2190,
    0x2191,
    0x2192,
    0x2193,
    // 0xB0
    0x00B0,
    0x00B1,
    0x2033,
    0x2265,
    0x00D7,
    0x221D,
    0x2202,
    0x2022,
    0x00F7,
    0x2260,
    0x2261,
    0x2248,
    0x2026,
    0x23D0,
    0x23AF,
    0x21B5,
    // 0xC0
    0x2135,
    0x2111,
    0x211C,
    0x2118,
    0x2297,
    0x2295,
    0x2205,
    0x2229,
    0x222A,
    0x2283,
    0x2287,
    0x2284,
    0x2282,
    0x2286,
    0x2208,
    0x2209,
    // 0xD0
    0x2220,
    0x2207,
    0x00AE,
    0x00A9,
    0x2122,
    0x220F,
    0x221A,
    0x22C5,
    0x00AC,
    0x2227,
    0x2228,
    0x21D4,
    0x21D0,
    0x21D1,
    0x21D2,
    0x21D3,
    // 0xE0
    0x25CA,
    0x2329,
    0x00AE,
    0x00A9,
    0x2122,
    0x2211,
    0x239B,
    0x239C,
    0x239D,
    0x23A1,
    0x23A2,
    0x23A3,
    0x23A7,
    0x23A8,
    0x23A9,
    0x23AA,
    // 0xF0
    0,
    0x232A,
    0x222B,
    0x2320,
    0x23AE,
    0x2321,
    0x239E,
    0x239F,
    0x23A0,
    0x23A4,
    0x23A5,
    0x23A6,
    0x23AB,
    0x23AC,
    0x23AD,
};

// The Wingdings glyphs letters use as bullets and marks and that exist in Unicode's basic plane.
// The rest keep their private-use number and show in the font itself where it is installed.
char16_t wingdingsGlyph(std::uint8_t b)
{
    if (b >= 0x81 && b <= 0x8A)
        return char16_t(0x2460 + (b - 0x81)); // circled digits one to ten
    if (b >= 0x8C && b <= 0x95)
        return char16_t(0x2776 + (b - 0x8C)); // the same, negative
    if (b >= 0x5E && b <= 0x69)
        return char16_t(0x2648 + (b - 0x5E)); // the zodiac
    switch (b) {
    case 0x20:
        return 0x0020;
    case 0x22:
        return 0x2702; // scissors
    case 0x23:
        return 0x2701;
    case 0x28:
        return 0x260E; // telephone
    case 0x36:
        return 0x231B; // hourglass
    case 0x37:
        return 0x2328; // keyboard
    case 0x3F:
        return 0x270D; // writing hand
    case 0x41:
        return 0x270C;
    case 0x45:
        return 0x261C; // pointing hands
    case 0x46:
        return 0x261E;
    case 0x47:
        return 0x261D;
    case 0x48:
        return 0x261F;
    case 0x4A:
        return 0x263A; // smiling face
    case 0x4C:
        return 0x2639;
    case 0x4E:
        return 0x2620;
    case 0x52:
        return 0x263C;
    case 0x54:
        return 0x2744;
    case 0x56:
        return 0x271E;
    case 0x58:
        return 0x2720;
    case 0x59:
        return 0x2721;
    case 0x5A:
        return 0x262A;
    case 0x5B:
        return 0x262F;
    case 0x5D:
        return 0x2638;
    case 0x6C:
        return 0x25CF; // black circle
    case 0x6D:
        return 0x274D;
    case 0x6E:
        return 0x25A0; // black square
    case 0x6F:
        return 0x25A1;
    case 0x71:
        return 0x2751; // shadowed squares
    case 0x72:
        return 0x2752;
    case 0x75:
        return 0x25C6; // black diamond
    case 0x76:
        return 0x2756; // diamond minus white X
    case 0x7A:
        return 0x2318;
    case 0x7B:
        return 0x2740;
    case 0x7C:
        return 0x273F;
    case 0x7D:
        return 0x275D; // quotation marks
    case 0x7E:
        return 0x275E;
    case 0x80:
        return 0x24EA; // circled zero
    case 0x9E:
        return 0x00B7;
    case 0x9F:
        return 0x2022; // bullet
    case 0xA0:
        return 0x25AA;
    case 0xA1:
        return 0x25CB; // white circle
    case 0xA4:
        return 0x25C9;
    case 0xA5:
        return 0x25CE;
    case 0xA7:
        return 0x25AA; // small black square
    case 0xA8:
        return 0x25FB;
    case 0xAA:
        return 0x2726;
    case 0xAB:
        return 0x2605; // star
    case 0xAC:
        return 0x2736;
    case 0xAD:
        return 0x2734;
    case 0xAE:
        return 0x2739;
    case 0xAF:
        return 0x2735;
    case 0xB1:
        return 0x2316;
    case 0xB5:
        return 0x272A;
    case 0xB6:
        return 0x2730;
    case 0xD5:
        return 0x232B;
    case 0xD6:
        return 0x2326;
    case 0xD8:
        return 0x27A2; // arrowhead bullet
    case 0xE8:
        return 0x2794; // arrow bullet
    case 0xEF:
        return 0x21E6; // white arrows
    case 0xF0:
        return 0x21E8;
    case 0xF1:
        return 0x21E7;
    case 0xF2:
        return 0x21E9;
    case 0xF3:
        return 0x2B04;
    case 0xF4:
        return 0x21F3;
    case 0xFB:
        return 0x2717; // ballot x
    case 0xFC:
        return 0x2714; // check mark
    case 0xFD:
        return 0x2612; // ballot boxes
    case 0xFE:
        return 0x2611;
    default:
        return 0;
    }
}

} // namespace

int forFont(int charset, QStringView name, int documentCodePage)
{
    // Writers leave the charset of these at 0 often enough, yet they draw the same glyphs.
    if (name.compare(u"Symbol", Qt::CaseInsensitive) == 0)
        return kSymbolFont;
    if (name.compare(u"Wingdings", Qt::CaseInsensitive) == 0)
        return kWingdings;
    if (name.startsWith(u"Wingdings", Qt::CaseInsensitive) ||
        name.compare(u"Webdings", Qt::CaseInsensitive) == 0 ||
        name.compare(u"ZapfDingbats", Qt::CaseInsensitive) == 0)
        return kDingbats;
    if (charset == 2)
        return kSymbol;
    return fromCharset(charset, documentCodePage);
}

char16_t symbolGlyph(int codePage, char16_t glyph)
{
    // Glyph numbers come as bytes or, from \u, moved to U+F000 as Windows keeps them.
    const char16_t b = glyph >= 0xF000 && glyph <= 0xF0FF ? char16_t(glyph - 0xF000) : glyph;
    if (b > 0xFF)
        return glyph;
    char16_t mapped = 0;
    if (codePage == kSymbolFont && b >= 0x20 && b < 0xFF)
        mapped = kSymbolGlyphs[b - 0x20];
    else if (codePage == kWingdings)
        mapped = wingdingsGlyph(std::uint8_t(b));
    if (mapped)
        return mapped;
    // Control codes and spaces stay what they are; so does ASCII in a font that only says it
    // is a symbol font, as writers say so of text fonts too. The rest keeps the font's number.
    if (b <= 0x20 || (codePage == kSymbol && b < 0x80))
        return b;
    return char16_t(0xF000 + b);
}

int fromCharset(int charset, int documentCodePage)
{
    switch (charset) {
    case 0:
        return 1252;
    case 2:
        return kSymbol;
    case 77:
        return 10000;
    case 78:
        return 10001;
    case 79:
        return 10003;
    case 80:
        return 10008;
    case 81:
        return 10002;
    case 85:
        return 10006;
    case 86:
        return 10081;
    case 88:
        return 10029;
    case 89:
        return 10007;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 437;
    default:
        return documentCodePage; // 0 (ANSI), 1 (default) and anything unknown
    }
}

const LeadBytes* leadBytes(int codePage)
{
    static const LeadBytes shiftJis = makeLeadBytes({{0x81, 0x9F}, {0xE0, 0xFC}});
    static const LeadBytes wide = makeLeadBytes({{0x81, 0xFE}});
    static const LeadBytes johab = makeLeadBytes({{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}});
    switch (codePage) {
    case 932:
    case 10001:
        return &shiftJis;
    case 936:
    case 949:
    case 950:
    case 10002:
    case 10003:
    case 10008:
        return &wide;
    case 1361:
        return &johab;
    default:
        return nullptr;
    }
}

Decoders::Decoders() = default;
Decoders::~Decoders() = default;

QStringDecoder* Decoders::decoder(int codePage)
{
    auto it = m_decoders.find(codePage);
    if (it == m_decoders.end()) {
        std::unique_ptr<QStringDecoder> d;
        if (const char* name = decoderName(codePage)) {
            d = std::make_unique<QStringDecoder>(name);
            if (!d->isValid())
                d.reset();
        }
        it = m_decoders.emplace(codePage, std::move(d)).first;
    }
    return it->second.get();
}

void Decoders::decode(int codePage, QByteArrayView bytes, QString& out)
{
    if (isSymbol(codePage)) {
        for (char c : bytes)
            out += QChar(symbolGlyph(codePage, static_cast<unsigned char>(c)));
        return;
    }
    QStringDecoder* d = decoder(codePage);
    // An unknown single-byte code page reads best as the usual one; a double-byte one would
    // only turn into wrong characters.
    if (!d && codePage != kDefault && !leadBytes(codePage))
        d = decoder(kDefault);
    if (!d) {
        for (char c : bytes)
            out += static_cast<unsigned char>(c) < 0x80 ? QLatin1Char(c)
                                                        : QChar(QChar::ReplacementCharacter);
        return;
    }
    const qsizetype from = out.size();
    out += d->decode(bytes);
    // ICU keeps a lead byte without its trail byte for the next call and substitutes U+001A for
    // bytes it cannot map; neither belongs in a letter.
    d->resetState();
    if (const LeadBytes* lead = leadBytes(codePage)) {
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
