// Text and its character formatting: bytes are collected while they come in a row and decoded
// together (so two-byte code pages work), and text is handed to the cursor in runs of one format.
#include "builder.h"

#include <algorithm>

#include <QFont>
#include <QHash>

using namespace Qt::StringLiterals;

namespace rtf {
namespace {

// The faces Debian ships with the metrics of the fonts letters are written in. Fontconfig knows
// most of these as aliases, but a face named in a list is looked up only by its own name: the list
// must name the twin itself. And a system with other look-alikes installed (Helvetica's) would
// otherwise break lines elsewhere than the faces the letters are measured against.
QString metricTwin(const QString& name)
{
    static const QHash<QString, QString> twins = {
        {u"calibri"_s, u"Carlito"_s},
        {u"cambria"_s, u"Caladea"_s},
        {u"arial"_s, u"Liberation Sans"_s},
        {u"helvetica"_s, u"Liberation Sans"_s},
        {u"arial narrow"_s, u"Liberation Sans Narrow"_s},
        {u"times new roman"_s, u"Liberation Serif"_s},
        {u"times"_s, u"Liberation Serif"_s},
        {u"courier new"_s, u"Liberation Mono"_s},
        {u"courier"_s, u"Liberation Mono"_s},
    };
    return twins.value(name.toLower());
}

} // namespace

// The font's own name first (a system that has it uses it), then its \falt alternative, then the
// face with its metrics; the style hint (charFormat) picks a face of its family where none exists.
QStringList Builder::fontFamilies(const FontEntry& font)
{
    // The Symbol font's glyphs are read as the characters they show, which a symbol face does not
    // map and Qt seeks in no other face: faces with those characters draw them.
    if (codepage::forFont(font.charset, font.name, 0) == codepage::kSymbolFont)
        return {u"OpenSymbol"_s, u"DejaVu Sans"_s};
    QStringList families{font.name};
    const QString alternative = font.alternative.trimmed();
    if (!alternative.isEmpty() && alternative.compare(font.name, Qt::CaseInsensitive) != 0)
        families << alternative;
    for (const QString& name : QStringList(families)) {
        const QString twin = metricTwin(name);
        if (!twin.isEmpty() && !families.contains(twin, Qt::CaseInsensitive))
            families << twin;
    }
    return families;
}

// The document's own default font, for text without a font of its own (a paragraph mark the
// reader gave no format): Qt's default is the application's font, which is the screen's, or none
// at all without a GUI. The letter's default font, else the serif face word processors give a
// file that names none.
QFont Builder::documentFont(const FontEntry* given, qreal points)
{
    FontEntry entry;
    if (given && !given->name.isEmpty())
        entry = *given;
    else
        entry = FontEntry{u"Times New Roman"_s, {}, QFont::Serif};
    QFont font;
    font.setFamilies(fontFamilies(entry));
    if (entry.family != QFont::AnyStyle)
        font.setStyleHint(entry.family);
    font.setPointSizeF(points);
    return font;
}

bool Builder::consumeFallback()
{
    if (m_skip <= 0)
        return false;
    --m_skip;
    return true;
}

void Builder::textBytes(QByteArrayView bytes)
{
    if (m_skip > 0) {
        const qsizetype n = std::min<qsizetype>(m_skip, bytes.size());
        m_skip -= int(n);
        bytes = bytes.sliced(n);
        if (bytes.isEmpty())
            return;
    }
    const int cp = codePage();
    if (!m_bytes.isEmpty() && cp != m_bytesCodePage)
        flushBytes();
    if (m_bytes.isEmpty() && !codepage::isSymbol(cp)) {
        // Plain ASCII means the same in every code page we decode (not in symbol fonts), so it
        // needs no decoder.
        qsizetype ascii = 0;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80)
            ++ascii;
        if (ascii > 0) {
            m_decoded.resize(ascii);
            QChar* out = m_decoded.data();
            for (qsizetype i = 0; i < ascii; ++i)
                out[i] = QLatin1Char(bytes[i]);
            emitText(m_decoded);
            bytes = bytes.sliced(ascii);
        }
        if (bytes.isEmpty())
            return;
    }
    m_bytesCodePage = cp;
    m_bytes.append(bytes);
}

void Builder::hexByte(std::uint8_t b)
{
    if (consumeFallback())
        return;
    const int cp = codePage();
    if (!m_bytes.isEmpty() && cp != m_bytesCodePage)
        flushBytes();
    m_bytesCodePage = cp;
    m_bytes.append(char(b));
}

void Builder::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    m_decoded.clear();
    m_decoders.decode(m_bytesCodePage, m_bytes, m_decoded);
    m_bytes.clear();
    emitText(m_decoded);
}

void Builder::flushSurrogate()
{
    if (m_highSurrogate) {
        m_highSurrogate = 0;
        const QChar bad(QChar::ReplacementCharacter);
        route(QStringView(&bad, 1));
    }
}

void Builder::emitText(QStringView text)
{
    flushSurrogate();
    route(text);
}

void Builder::emitChar(char32_t c)
{
    const char32_t u[1] = {c};
    emitText(QString::fromUcs4(u, 1));
}

void Builder::unicode(int value)
{
    // The parameter is a signed 16-bit number: writers put characters above U+7FFF as negatives.
    if (value < 0)
        value += 65536;
    char16_t c =
        value >= 0 && value <= 0xFFFF ? char16_t(value) : char16_t(QChar::ReplacementCharacter);
    m_skip = st().uc;
    // Symbol fonts' glyphs come as U+F0xx; where the font's glyph is a Unicode character, that
    // is what the letter shows.
    if (c >= 0xF000 && c <= 0xF0FF)
        if (const int cp = codePage(); codepage::isSymbol(cp))
            c = codepage::symbolGlyph(cp, c);
    if (QChar::isHighSurrogate(c)) {
        flushSurrogate();
        m_highSurrogate = c;
    } else if (QChar::isLowSurrogate(c)) {
        const char16_t pair[2] = {m_highSurrogate, c};
        if (m_highSurrogate) {
            m_highSurrogate = 0;
            route(QStringView(pair, 2));
        } else {
            const QChar bad(QChar::ReplacementCharacter);
            route(QStringView(&bad, 1));
        }
    } else {
        emitText(QStringView(&c, 1));
    }
}

void Builder::route(QStringView text)
{
    GroupState& s = st();
    switch (s.dest) {
    case Dest::Text:
        if (m_fromHtml)
            htmlText(text);
        else if (!s.chr.hidden)
            appendToSink(*s.sink, text);
        break;
    case Dest::HtmlTag:
        htmlTagText(text);
        break;
    case Dest::FontTable:
    case Dest::FontAlternative:
    case Dest::ColourTable:
    case Dest::Stylesheet:
    case Dest::Title:
    case Dest::Author:
        destinationText(text);
        break;
    case Dest::FieldInstruction:
        fieldInstructionText(text);
        break;
    case Dest::ListCapture:
        listCaptureText(text);
        break;
    case Dest::ShapeName:
    case Dest::ShapeValue:
        shapeText(text);
        break;
    case Dest::ListText:
        if (!s.chr.hidden)
            listText(text);
        break;
    case Dest::ListTable:
    case Dest::Picture: // escapes and symbols in picture data mean nothing
    case Dest::Discard:
    case Dest::Skip:
        break;
    }
}

void Builder::appendToSink(Sink& s, QStringView text)
{
    // Line ends reaching here came as \'0d or \'0a: writers mean a paragraph break by them.
    while (!text.isEmpty() && !spent()) {
        const qsizetype room = std::max<qsizetype>(kMaxParagraph - s.paragraphLength, 1);
        const auto isBreak = [](QChar c) {
            const char16_t u = c.unicode();
            return u <= u'\r' ? u == u'\r' || u == u'\n' : u == QChar::ParagraphSeparator;
        };
        const qsizetype limit = std::min(text.size(), room);
        qsizetype n = 0;
        while (n < limit && !isBreak(text[n]))
            ++n;
        if (n > 0 && !s.hasContent && n == text.size() && s.heldBlanks.size() < 64 &&
            (st().para.list > 0 || st().para.numbering > 0) &&
            std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' '; })) {
            // Blanks between a list paragraph's \pard and its {\listtext} indent the writer's
            // source, not the letter: the number comes first, or the blanks would push it
            // aside and show it twice (lists.cpp).
            s.heldBlanks += text;
            return;
        }
        if (n > 0) {
            startContent(s);
            const CharState& c = st().chr;
            if (!s.pending.isEmpty() && !(s.pendingChar == c))
                flushPending(s);
            s.pendingChar = c;
            s.pending.append(text.first(n));
            s.paragraphLength += n;
        }
        if (n == text.size() && s.paragraphLength < kMaxParagraph)
            break;
        endParagraph(s, false);
        if (n == text.size())
            break;
        // A paragraph that grew too long ends without taking a character with it.
        text = text.sliced(isBreak(text[n]) ? n + 1 : n);
    }
}

void Builder::flushPending(Sink& s)
{
    if (s.pending.isEmpty())
        return;
    spend(
        kFragmentCost); // the text is in hand, so it goes in even when that was the last of the budget
    // Laying out a run costs as much as many characters: a paragraph of thousands of runs takes
    // the layout minutes, so runs count toward the paragraph's length.
    s.paragraphLength += kRunWeight;
    s.cursor.insertText(s.pending, charFormat(s.pendingChar));
    s.pending.resize(0); // keeps its buffer for the next run: the runs of a letter are thousands
}

int Builder::codePage()
{
    const GroupState& s = st();
    const int font = s.dest == Dest::FontTable || s.dest == Dest::FontAlternative ? s.defining
                     : s.chr.font < 0 ? m_font.defaultFont
                                      : s.chr.font;
    if (m_font.version != m_font.cachedVersion ||
        m_documentCodePage != m_font.cachedDocumentCodePage) {
        m_font.cachedVersion = m_font.version;
        m_font.cachedDocumentCodePage = m_documentCodePage;
        m_font.codePages.clear();
        m_font.cachedFont = -2;
    }
    if (font == m_font.cachedFont)
        return m_font.cachedCodePage;
    // Runs take turns between a few fonts: each font's code page is worked out once.
    auto known = m_font.codePages.constFind(font);
    if (known == m_font.codePages.cend()) {
        int codePage = m_documentCodePage;
        if (const auto it = m_font.entries.constFind(font); it != m_font.entries.cend()) {
            // A symbol font draws its glyphs whatever code page it claims.
            const int byFont = codepage::forFont(it->charset, it->name, m_documentCodePage);
            codePage = it->codePage > 0 && !codepage::isSymbol(byFont) ? it->codePage : byFont;
        }
        known = m_font.codePages.insert(font, codePage);
    }
    m_font.cachedFont = font;
    m_font.cachedCodePage = *known;
    return m_font.cachedCodePage;
}

void Builder::characterWord(Word id, int param)
{
    GroupState& s = st();
    CharState& c = s.chr;
    const bool on = param != 0;
    s.cellChr = false;
    switch (id) {
    case Word::Plain:
        s.cellChr = s.dest == Dest::Text && (s.para.inTable || s.para.nesting > 0);
        c = s.cellChr ? cellCharacters() : CharState{};
        break;
    case Word::Bold:
        c.bold = on;
        break;
    case Word::Italic:
        c.italic = on;
        break;
    case Word::Underline:
    case Word::UnderlineThick:
    case Word::UnderlineWords:
        c.underline = on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline;
        break;
    case Word::UnderlineDouble: // Qt has no double underline; single is closest
        c.underline = on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline;
        break;
    case Word::UnderlineDotted:
        c.underline = on ? QTextCharFormat::DotLine : QTextCharFormat::NoUnderline;
        break;
    case Word::UnderlineDash:
        c.underline = on ? QTextCharFormat::DashUnderline : QTextCharFormat::NoUnderline;
        break;
    case Word::UnderlineWave:
        c.underline = on ? QTextCharFormat::WaveUnderline : QTextCharFormat::NoUnderline;
        break;
    case Word::UnderlineNone:
        c.underline = QTextCharFormat::NoUnderline;
        break;
    case Word::Strike:
    case Word::StrikeDouble:
        c.strike = on;
        break;
    case Word::Font:
        if (s.dest == Dest::FontTable)
            fontWord(Word::Font, param);
        else
            c.font = param;
        break;
    case Word::FontSize:
        c.halfPoints = param > 0 ? std::min(param, 3276) : 24;
        break;
    case Word::Colour:
        c.colour = param;
        break;
    case Word::Background:
    case Word::Highlight:
        c.background = param;
        break;
    case Word::Super:
        c.valign = Valign::Super;
        break;
    case Word::Sub:
        c.valign = Valign::Sub;
        break;
    case Word::NoSuperSub:
        c.valign = Valign::Normal;
        break;
    case Word::Up:
        c.valign = param > 0 ? Valign::Super : Valign::Normal;
        break;
    case Word::Down:
        c.valign = param > 0 ? Valign::Sub : Valign::Normal;
        break;
    case Word::Caps:
        c.caps = on;
        break;
    case Word::SmallCaps:
        c.smallCaps = on;
        break;
    case Word::Hidden:
        c.hidden = on;
        break;
    case Word::Expand: // quarter points
        c.expand = std::clamp(param, -6552, 6552) * 5;
        break;
    case Word::ExpandTwips:
        c.expand = std::clamp(param, -32760, 32760);
        break;
    case Word::Kerning:
        c.kerning = std::clamp(param, 0, 3276);
        break;
    case Word::CharScaleX:
        c.scaleX = param > 0 ? std::clamp(param, 1, 4000) : 100;
        break;
    case Word::CharStyle:
        if (s.dest == Dest::Stylesheet) {
            s.defining = param;
        } else if (const auto it = m_styles.constFind(param); it != m_styles.cend()) {
            c = it->chr;
        }
        break;
    case Word::StyleBasedOn:
        // Some writers name the parent right after the style's number and give only what differs
        // from it: a style that has set no formatting of its own yet starts from its parent's
        // (character and paragraph formatting apart). One that has (others write the parent
        // last) keeps what it set.
        if (s.dest == Dest::Stylesheet && param != s.defining) {
            if (const auto it = m_styles.constFind(param); it != m_styles.cend()) {
                if (c == CharState{})
                    c = it->chr;
                ParaState unset;
                unset.style = s.para.style;
                if (s.para == unset) {
                    s.para = it->para;
                    s.para.style = unset.style;
                }
            }
        }
        break;
    default:
        break;
    }
}

int Builder::keptSize(int halfPoints)
{
    std::vector<int>& sizes = m_fontSizes; // sorted
    const auto it = std::lower_bound(sizes.begin(), sizes.end(), halfPoints);
    if (it != sizes.end() && *it == halfPoints)
        return halfPoints;
    if (sizes.size() < kMaxFontSizes) {
        sizes.insert(it, halfPoints);
        return halfPoints;
    }
    if (it == sizes.end())
        return sizes.back();
    if (it == sizes.begin())
        return *it;
    return halfPoints - *(it - 1) <= *it - halfPoints ? *(it - 1) : *it;
}

const QTextCharFormat& Builder::charFormat(const CharState& c)
{
    CharFormats& known = m_charFormats;
    for (int i = 0; i < known.used; ++i)
        if (known.states[i] == c)
            return known.formats[i];
    QTextCharFormat f;
    const auto font = m_font.entries.constFind(c.font < 0 ? m_font.defaultFont : c.font);
    if (font != m_font.entries.cend() && !font->name.isEmpty()) {
        // Working the list out costs more than all the rest of a format, and the runs of a letter
        // mostly differ in bold or italic, not in their font: it is kept for the last font used.
        if (m_font.families.name != font->name ||
            m_font.families.alternative != font->alternative) {
            m_font.families.name = font->name;
            m_font.families.alternative = font->alternative;
            m_font.families.list = fontFamilies(*font);
        }
        f.setFontFamilies(m_font.families.list);
        if (font->family != QFont::AnyStyle)
            f.setFontStyleHint(font->family);
    }
    f.setFontPointSize(keptSize(c.halfPoints) / 2.0);
    if (c.bold)
        f.setFontWeight(QFont::Bold);
    if (c.italic)
        f.setFontItalic(true);
    if (c.underline != QTextCharFormat::NoUnderline)
        f.setUnderlineStyle(c.underline);
    if (c.strike)
        f.setFontStrikeOut(true);
    if (c.colour > 0 && c.colour < m_colours.size() && m_colours[c.colour].isValid())
        f.setForeground(m_colours[c.colour]);
    if (c.background > 0 && c.background < m_colours.size() && m_colours[c.background].isValid())
        f.setBackground(m_colours[c.background]);
    if (c.valign == Valign::Super)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (c.valign == Valign::Sub)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (c.expand != 0) {
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(c.expand / 15.0);
    }
    if (c.kerning >= 0)
        f.setFontKerning(c.kerning > 0 && c.halfPoints >= c.kerning);
    if (c.scaleX != 100)
        f.setFontStretch(c.scaleX);
    if (c.caps)
        f.setFontCapitalization(QFont::AllUppercase);
    else if (c.smallCaps)
        f.setFontCapitalization(QFont::SmallCaps);
    const int slot = known.next;
    known.next = (slot + 1) % CharFormats::kSize;
    known.used = std::max(known.used, slot + 1);
    known.states[slot] = c;
    known.formats[slot] = f;
    return known.formats[slot];
}

} // namespace rtf
