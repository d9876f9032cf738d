// Fields show their last result, as the writer stored it, with its formatting. Their instructions
// are read only to find a HYPERLINK's target, which becomes the result's anchor; no field is ever
// evaluated, so a template can never make the program open a file, fetch an address or run
// anything (INCLUDEPICTURE, INCLUDETEXT and the rest show their stored result only); a SYMBOL
// stored without a result shows the one character its instruction names. A link
// is only an href on the text: the letter control does not follow links. The results of page
// numbers (PAGE, NUMPAGES, SECTIONPAGES, \chpgn) keep their stored text and are marked, so the
// page layer can put each page's own number there; one stored without a result shows nothing, and
// its paragraph notes where it stands (prop::EmptyFields).
#include "builder.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>

namespace rtf {
namespace {

// Fields nested deeper than this are read like groups: their results still show.
constexpr std::size_t kMaxFields = 32;
// The part of an instruction that is read; a target is a few hundred characters at most.
constexpr qsizetype kMaxInstruction = 8192;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == QChar::Nbsp || c == QChar::LineSeparator;
}

// Splits an instruction into its words. A quoted argument may hold blanks, and in it a backslash
// takes the next character as it is (\\ is one backslash, \" a quote).
QStringList instructionWords(QStringView text)
{
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        QString word;
        if (text[i] == u'"') {
            ++i;
            while (i < n && text[i] != u'"') {
                if (text[i] == u'\\' && i + 1 < n)
                    ++i;
                word += text[i++];
            }
            ++i; // the closing quote
        } else {
            while (i < n && !isBlank(text[i]))
                word += text[i++];
        }
        words << word;
    }
    return words;
}

// The target of a HYPERLINK instruction, or nothing for every other field.
QString hyperlinkTarget(QStringView instruction)
{
    const QStringList words = instructionWords(instruction);
    if (words.isEmpty() || words.front().compare(u"HYPERLINK", Qt::CaseInsensitive) != 0)
        return {};
    QString address, location;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString& w = words[i];
        const bool isSwitch = w.size() == 2 && w[0] == u'\\';
        if (!isSwitch) {
            if (address.isEmpty())
                address = w;
            continue;
        }
        // \l place in the document, \o tooltip, \t target frame, \* format: each takes an argument.
        const QChar name = w[1].toLower();
        if (name == u'l' || name == u'o' || name == u't' || name == u'*') {
            if (i + 1 < words.size()) {
                ++i;
                if (name == u'l')
                    location = words[i];
            }
        }
    }
    if (!location.isEmpty())
        return address + u'#' + location;
    return address;
}

// The page field an instruction names, or 0.
FieldKind pageField(QStringView instruction)
{
    const QStringList words = instructionWords(instruction);
    if (words.isEmpty())
        return {};
    const QString& name = words.front();
    if (name.compare(u"PAGE", Qt::CaseInsensitive) == 0)
        return FieldKind::Page;
    if (name.compare(u"NUMPAGES", Qt::CaseInsensitive) == 0)
        return FieldKind::NumPages;
    if (name.compare(u"SECTIONPAGES", Qt::CaseInsensitive) == 0)
        return FieldKind::SectionPages;
    return {};
}

// The character a SYMBOL instruction names, and its \\f font: a byte of the font's code page
// (a glyph number in a symbol font), or with \\u a Unicode character. Nothing for other fields,
// and for Shift-JIS (\\j), which no code page here reads as one number.
std::pair<QString, QString> symbolOf(QStringView instruction)
{
    const QStringList words = instructionWords(instruction);
    if (words.size() < 2 || words.front().compare(u"SYMBOL", Qt::CaseInsensitive) != 0)
        return {};
    bool ok = false;
    const int number = words[1].toInt(&ok, 0); // decimal, or hexadecimal after 0x
    if (!ok || number <= 0 || number > 0xFFFF)
        return {};
    QString font;
    bool unicode = false;
    for (qsizetype i = 2; i < words.size(); ++i) {
        const QString& w = words[i];
        if (w.size() != 2 || w[0] != u'\\')
            continue;
        const QChar name = w[1].toLower();
        if (name == u'j')
            return {};
        if (name == u'u')
            unicode = true;
        if ((name == u'f' || name == u's') && i + 1 < words.size()) {
            ++i;
            if (name == u'f')
                font = words[i];
        }
    }
    const int symbolPage = codepage::forFont(0, font, 0);
    char16_t c = char16_t(number);
    if (codepage::isSymbol(symbolPage) && (c <= 0xFF || (c >= 0xF000 && c <= 0xF0FF)))
        c = codepage::symbolGlyph(symbolPage, c);
    else if (!unicode && c > 0xFF)
        return {};
    else if (!unicode && c >= 0x80)
        return {QStringDecoder("windows-1252").decode(QByteArray(1, char(c))), font};
    if (c < 0x20)
        return {};
    return {QString(QChar(c)), font};
}

} // namespace

void Builder::markField(Sink& s, int start, FieldKind kind)
{
    flushPending(s);
    const int end = s.cursor.position();
    if (end <= start)
        return;
    QTextCharFormat field;
    field.setProperty(prop::Field, int(kind));
    QTextCursor c(s.cursor.document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.mergeCharFormat(field);
}

void Builder::fieldWord(Word id, int)
{
    GroupState& s = st();
    const std::size_t depth = m_stack.size();
    switch (id) {
    case Word::Field:
        if (m_overflow > 0 || m_fields.size() >= kMaxFields ||
            (!m_fields.empty() && m_fields.back().depth == depth))
            break;
        m_fields.push_back(FieldState{});
        m_fields.back().depth = depth;
        m_fields.back().outer = s.dest;
        break;
    case Word::FieldInstruction:
        if (m_fields.empty() || m_overflow > 0 ||
            (s.dest != Dest::Text && s.dest != Dest::Discard && s.dest != Dest::FieldInstruction)) {
            s.dest = Dest::Skip;
            break;
        }
        if (m_fields.back().instructionDepth == 0 && !m_fields.back().resultSeen)
            m_fields.back().instructionDepth = depth;
        s.dest = Dest::FieldInstruction;
        break;
    case Word::FieldResult: {
        if (m_fields.empty())
            break; // a result without a field: its text shows where it is
        FieldState& f = m_fields.back();
        if (f.instructionDepth != 0 && f.instructionDepth < depth) {
            // The instruction was not in a group of its own: it ends where the result begins.
            f.instructionDepth = 0;
            s.dest = f.outer;
        }
        if (f.resultSeen)
            break;
        f.resultSeen = true;
        f.href = hyperlinkTarget(f.instruction);
        f.page = pageField(f.instruction);
        std::tie(f.symbol, f.symbolFont) = symbolOf(f.instruction);
        f.instruction = QString();
        if ((!f.href.isEmpty() || f.page != FieldKind{} || !f.symbol.isEmpty()) &&
            s.dest == Dest::Text) {
            // A page number or a symbol may begin its paragraph, which may go into a table cell
            // or a frame: its place is known once the paragraph has begun.
            if (f.page != FieldKind{} || !f.symbol.isEmpty())
                startContent(*s.sink);
            flushPending(*s.sink);
            f.resultSink = s.sink;
            f.resultStart = s.sink->cursor.position();
        }
        break;
    }
    case Word::PageNumber: {
        // The page's number where it stands; no stored result, so the first page's.
        if (s.dest != Dest::Text)
            break;
        const bool inPageField =
            std::any_of(m_fields.begin(), m_fields.end(),
                        [](const FieldState& f) { return f.page == FieldKind::Page; });
        if (inPageField)
            break; // the field's stored result is the number already
        Sink& sink = *s.sink;
        flushPending(sink);
        startContent(sink);
        const int start = sink.cursor.position();
        emitText(u"1");
        markField(sink, start, FieldKind::Page);
        break;
    }
    default:
        break;
    }
}

void Builder::instructionDestination(Word id)
{
    switch (id) {
    case Word::UnicodeAlternative:
        break; // its text is the instruction
    default:
        // Objects, shapes, footnotes, tables and the like hold nothing an instruction needs, and
        // nothing in an instruction may show; \ud repeats what \upr already gave.
        st().dest = Dest::Skip;
        break;
    }
}

void Builder::fieldInstructionText(QStringView text)
{
    // The innermost field whose instruction is open: text of a result nested in an instruction
    // belongs to the instruction around it.
    for (auto it = m_fields.rbegin(); it != m_fields.rend(); ++it) {
        if (it->instructionDepth == 0)
            continue;
        const qsizetype room = kMaxInstruction - it->instruction.size();
        if (room > 0)
            it->instruction += text.first(std::min(room, text.size()));
        return;
    }
}

void Builder::closeFields(std::size_t depth)
{
    while (!m_fields.empty()) {
        FieldState& f = m_fields.back();
        if (f.instructionDepth >= depth)
            f.instructionDepth = 0;
        if (f.depth < depth)
            break;
        if (!f.resultSeen) {
            f.page = pageField(f.instruction);
            std::tie(f.symbol, f.symbolFont) = symbolOf(f.instruction);
        }
        if (f.resultSink)
            flushPending(*f.resultSink);
        if (!f.symbol.isEmpty() && f.depth == m_stack.size() && st().dest == Dest::Text &&
            (!f.resultSink || f.resultSink->cursor.position() <= f.resultStart)) {
            // A symbol stored without its result: the character it names is what it shows, in
            // its font where the glyph has no Unicode equivalent.
            Sink& sink = *st().sink;
            startContent(sink);
            flushPending(sink);
            QTextCharFormat format = charFormat(st().chr);
            const char16_t c = f.symbol.front().unicode();
            if (c >= 0xF000 && c <= 0xF0FF && !f.symbolFont.isEmpty())
                format.setFontFamilies({f.symbolFont});
            sink.cursor.insertText(f.symbol, format);
        }
        if (f.page != FieldKind{} && f.depth == m_stack.size() && st().dest == Dest::Text &&
            (!f.resultSink || f.resultSink->cursor.position() <= f.resultStart)) {
            // A page number stored without its result (the writer left it to be worked out):
            // nothing shows in the letter, but the paragraph keeps where it stands, so the page
            // layer can print each page's number there.
            Sink& sink = *st().sink;
            flushPending(sink);
            const QTextBlock block = sink.cursor.block();
            QTextBlockFormat format = block.blockFormat();
            QList<int> fields = format.property(prop::EmptyFields).value<QList<int>>();
            fields << sink.cursor.position() - block.position() << int(f.page);
            format.setProperty(prop::EmptyFields, QVariant::fromValue(fields));
            sink.cursor.setBlockFormat(format);
            f.resultSink = nullptr;
        }
        if (f.resultSink && f.page != FieldKind{})
            markField(*f.resultSink, f.resultStart, f.page);
        if (f.resultSink && !f.href.isEmpty()) {
            // The result becomes the link with its own formatting; parts already linked by a
            // field inside it keep their own target.
            Sink& s = *f.resultSink;
            flushPending(s);
            const int start = f.resultStart;
            const int end = s.cursor.position();
            // Inside a table the cursor writes into the table's own scratch document.
            QTextDocument* doc = s.cursor.document();
            QList<std::pair<int, int>> unlinked;
            for (QTextBlock b = doc->findBlock(start); b.isValid() && b.position() < end;
                 b = b.next()) {
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    const QTextFragment fragment = it.fragment();
                    const int from = std::max(fragment.position(), start);
                    const int to = std::min(fragment.position() + fragment.length(), end);
                    if (from < to && !fragment.charFormat().isAnchor())
                        unlinked.append({from, to});
                }
            }
            QTextCharFormat link;
            link.setAnchor(true);
            link.setAnchorHref(f.href);
            QTextCursor c(doc);
            for (const auto& [from, to] : std::as_const(unlinked)) {
                c.setPosition(from);
                c.setPosition(to, QTextCursor::KeepAnchor);
                c.mergeCharFormat(link);
            }
        }
        m_fields.pop_back();
    }
}

} // namespace rtf
