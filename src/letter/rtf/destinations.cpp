// Groups whose text is not letter text: the font, colour and style tables, document info, and
// the many kinds of group a letter has no use for. Headers and footers are read like the body,
// into documents of their own (stories.cpp).
#include "builder.h"

#include <QStringDecoder>
#include <QTextDocumentFragment>
#include <QStringList>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace rtf {
Sink* Builder::newSink(Sink::Story story)
{
    m_sinks.push_back(makeSink(story));
    return m_sinks.back().get();
}

std::unique_ptr<Sink> Builder::makeSink(Sink::Story story)
{
    spend(kStoryCost); // the story is made either way; the reading ends if that was too much
    auto sink = std::make_unique<Sink>();
    sink->doc = std::make_unique<QTextDocument>();
    // Building is not an edit the user could undo; and no layout exists yet, so none is kept
    // up to date while text goes in.
    sink->doc->setUndoRedoEnabled(false);
    sink->cursor = QTextCursor(sink->doc.get());
    // One edit block for the whole build: outside one, every insertion makes Qt work out the
    // cursor's place in its paragraph again, which costs the square of a paragraph's length.
    sink->cursor.beginEditBlock();
    sink->story = story;
    // Headers and footers become frames of the body (stories.cpp), and every page lays them out
    // again: they count a level more, so that their tables nest at most two deep (16 KB of
    // tables nested in a header printed in 2.4 s on 53 pages, 1.2 s so).
    sink->depth = story == Sink::Story::Header || story == Sink::Story::Footer ? 2 : 0;
    sink->blockFormatted = true; // the document's first block has no format of ours yet
    return sink;
}

void Builder::resetSink(Sink& s)
{
    QTextCursor(s.doc.get()).endEditBlock();
    s.doc->clear();
    s.cursor = QTextCursor(s.doc.get());
    s.cursor.beginEditBlock();
    s.pending.clear();
    s.pendingChar = CharState{};
    s.paragraph() = Paragraph{};
    s.sectionPending = false;
    s.sectionStart = 0;
    s.tables.clear();
    s.open = OpenFrame{};
}

void Builder::beginDestination(Word id)
{
    GroupState& s = st();
    switch (id) {
    case Word::FontTable:
        s.dest = Dest::FontTable;
        s.defining = -1;
        break;
    case Word::ColourTable:
        // A document has one; a second (a nested document's) replaces it rather than adding to it.
        s.dest = Dest::ColourTable;
        m_colours.clear();
        m_charFormats.clear();
        m_red = m_green = m_blue = -1;
        break;
    case Word::Stylesheet:
        // Each style's words set the formatting of its own group, starting from nothing.
        s.dest = Dest::Stylesheet;
        s.chr = CharState{};
        s.para = ParaState{};
        s.defining = 0;
        break;
    case Word::Info:
        s.dest = Dest::Discard;
        break;
    case Word::Title:
        s.dest = Dest::Title;
        m_title.clear();
        break;
    case Word::Author:
        s.dest = Dest::Author;
        m_author.clear();
        break;
    case Word::Header:
    case Word::HeaderLeft:
    case Word::HeaderRight:
    case Word::HeaderFirst:
    case Word::Footer:
    case Word::FooterLeft:
    case Word::FooterRight:
    case Word::FooterFirst:
        beginStory(id); // stories.cpp
        break;
    case Word::Object:
    case Word::UnicodeAlternative:
        s.dest = Dest::Discard;
        break;
    case Word::Result:
    case Word::UnicodeVersion:
        // The part of a discarded group that a reader without the rest shows.
        if (s.dest == Dest::Discard)
            s.dest = Dest::Text;
        break;
    case Word::FallbackText:
        break; // the text stays where it is
    case Word::Footnote:
        footnoteAnchor();
        ++m_footnotes;
        s.dest = Dest::Skip;
        break;
    case Word::HtmlTag:
        // Without \fromhtml the tags are a mail program's leftovers and mean nothing.
        s.dest = m_fromHtml && s.dest == Dest::Text ? Dest::HtmlTag : Dest::Skip;
        break;
    case Word::FontAlternative:
        s.dest = s.dest == Dest::FontTable ? Dest::FontAlternative : Dest::Skip;
        break;
    case Word::Ignorable:
    default:
        s.dest = Dest::Skip;
        break;
    }
}

void Builder::fontWord(Word id, int param)
{
    GroupState& s = st();
    if (s.dest != Dest::FontTable)
        return;
    switch (id) {
    case Word::Font: {
        s.defining = param;
        if (m_font.entries.contains(param) || spend(kEntryCost))
            m_font.entries[param] = FontEntry{};
        break;
    }
    case Word::FontCharset:
        if (const auto it = m_font.entries.find(s.defining); it != m_font.entries.end())
            it->charset = param;
        break;
    case Word::FontCodePage:
        if (const auto it = m_font.entries.find(s.defining); it != m_font.entries.end())
            it->codePage = param;
        break;
    case Word::FontFamily:
        if (const auto it = m_font.entries.find(s.defining); it != m_font.entries.end())
            it->family = QFont::StyleHint(std::clamp(param, 0, int(QFont::Fantasy)));
        break;
    default:
        break;
    }
    ++m_font.version;
    m_charFormats.clear();
}

void Builder::colourWord(Word id, int param)
{
    if (st().dest != Dest::ColourTable)
        return;
    const int v = std::clamp(param, 0, 255);
    switch (id) {
    case Word::Red:
        m_red = v;
        break;
    case Word::Green:
        m_green = v;
        break;
    case Word::Blue:
        m_blue = v;
        break;
    default:
        break;
    }
}

void Builder::destinationText(QStringView text)
{
    GroupState& s = st();
    switch (s.dest) {
    case Dest::FontTable: {
        const auto it = m_font.entries.find(s.defining);
        if (it == m_font.entries.end() || it->named)
            return; // a stray ';' or text after the name
        const qsizetype end = text.indexOf(u';');
        it->name += end < 0 ? text : text.first(end);
        if (end >= 0) {
            it->name = it->name.trimmed();
            it->named = true;
            ++m_font.version;
            m_charFormats.clear();
        }
        break;
    }
    case Dest::FontAlternative:
        if (const auto it = m_font.entries.find(s.defining);
            it != m_font.entries.end() && it->alternative.size() < 256) {
            it->alternative += text.first(std::min<qsizetype>(text.size(), 256));
            ++m_font.version;
            m_charFormats.clear();
        }
        break;
    case Dest::ColourTable:
        // Each ';' ends an entry; one without any component is "auto", usually the first.
        for (QChar c : text) {
            if (c != u';')
                continue;
            if (!spend(sizeof(QColor)))
                return;
            if (m_red < 0 && m_green < 0 && m_blue < 0)
                m_colours.append(QColor());
            else
                m_colours.append(
                    QColor(std::max(m_red, 0), std::max(m_green, 0), std::max(m_blue, 0)));
            m_red = m_green = m_blue = -1;
            m_charFormats.clear();
            m_lastParaValid = false;
        }
        break;
    case Dest::Stylesheet:
        if (text.contains(u';') && (m_styles.contains(s.defining) || spend(kEntryCost)))
            m_styles.insert(s.defining, StyleEntry{s.chr, s.para});
        break;
    case Dest::Title:
        m_title += text;
        break;
    case Dest::Author:
        m_author += text;
        break;
    default:
        break;
    }
}

// Footnotes: the body shows the footnote's number where it is anchored. Writers put it there
// themselves with \chftn; a footnote without one gets it anyway, as word processors number it.
void Builder::markFootnote()
{
    if (st().dest != Dest::Text)
        return;
    Sink& s = *st().sink;
    m_markSink = &s;
    m_markEnd = s.cursor.position() + int(s.pending.size());
}

void Builder::footnoteAnchor()
{
    GroupState& g = st(); // the footnote's group, still in its parent's state
    if (g.dest != Dest::Text || g.sink->story != Sink::Story::Body)
        return;
    Sink& s = *g.sink;
    if (m_markSink == &s && m_markEnd == s.cursor.position() + int(s.pending.size()))
        return;
    const Valign valign = std::exchange(g.chr.valign, Valign::Super);
    emitText(QString::number(m_footnotes + 1));
    g.chr.valign = valign;
}

// A document inside the document ({\rtf1 ...} pasted whole): its font, colour and style tables
// and code page apply to its own text only. Only a few levels are kept; deeper ones share them.
void Builder::nestedDocument()
{
    constexpr std::size_t kMaxNested = 8;
    if (m_savedDocuments.size() >= kMaxNested ||
        (!m_savedDocuments.empty() && m_savedDocuments.back().depth == m_stack.size()))
        return;
    // The saved tables are shared until the nested document's own entries change them; then
    // they are a copy.
    if (!spend((m_font.entries.size() + m_styles.size()) * kEntryCost +
               m_colours.size() * qint64(sizeof(QColor))))
        return;
    m_savedDocuments.push_back(SavedDocument{m_stack.size(), m_font.entries, m_colours, m_styles,
                                             m_font.defaultFont, m_documentCodePage});
}

void Builder::restoreNestedDocument()
{
    SavedDocument& d = m_savedDocuments.back();
    m_font.entries = std::move(d.fonts);
    m_colours = std::move(d.colours);
    m_styles = std::move(d.styles);
    m_font.defaultFont = d.defaultFont;
    m_documentCodePage = d.documentCodePage;
    m_savedDocuments.pop_back();
    ++m_font.version;
    m_charFormats.clear();
}

// HTML wrapped in RTF (\fromhtml), as mail programs store messages: the letter shows what the
// HTML shows. Text inside \htmlrtf is the RTF-only rendering and is dropped; \htmltag groups
// hold the HTML's tags, which are read for the breaks and spaces they make. A tag may be split
// over several groups with plain text (an attribute's value) between them.
namespace {

constexpr qsizetype kMaxTag = 64 * 1024; // longer is no tag, and must not cost memory

QString htmlEntity(QStringView name)
{
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.size() > 1 && (name[1] == u'x' || name[1] == u'X')
                              ? name.sliced(2).toUInt(&ok, 16)
                              : name.sliced(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(QChar::ReplacementCharacter));
        // HTML reads these as Windows Latin, as the pages that use them mean them.
        if (code >= 0x80 && code <= 0x9F) {
            const char byte = char(code);
            return QStringDecoder("windows-1252").decode(QByteArrayView(&byte, 1));
        }
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    // Named ones as Qt's own HTML reader knows them. A name is made of letters and digits only,
    // so what goes to the reader is the entity and nothing else; each is worked out once per
    // thread, as the reader runs on more than one.
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), [](QChar c) {
            return c.unicode() < 0x80 && c.isLetterOrNumber();
        }))
        return {};
    thread_local QHash<QString, QString> known;
    const QString key = name.toString();
    if (const auto it = known.constFind(key); it != known.cend())
        return *it;
    const QString entity = u'&' + key + u';';
    QString decoded = QTextDocumentFragment::fromHtml(entity).toRawText();
    if (decoded == entity || decoded.isEmpty())
        decoded = QString();
    if (known.size() < 1024)
        known.insert(key, decoded);
    return decoded;
}

// Entities decoded; whitespace as in the HTML source, so the caller decides about it.
QString decodeHtml(QStringView text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            const qsizetype end = text.indexOf(u';', i + 1);
            if (end > i + 1 && end - i <= 10) {
                const QString e = htmlEntity(text.sliced(i + 1, end - i - 1));
                if (!e.isNull()) {
                    out += e;
                    i = end;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

bool isBlock(QStringView name)
{
    static const QStringList blocks = {
        u"p"_s,  u"div"_s, u"tr"_s, u"li"_s, u"table"_s,      u"ul"_s,      u"ol"_s,
        u"h1"_s, u"h2"_s,  u"h3"_s, u"h4"_s, u"h5"_s,         u"h6"_s,      u"pre"_s,
        u"hr"_s, u"dl"_s,  u"dt"_s, u"dd"_s, u"blockquote"_s, u"address"_s, u"center"_s};
    return blocks.contains(name);
}

} // namespace

void Builder::htmlText(QStringView text)
{
    const GroupState& s = st();
    if (s.htmlRtf || s.chr.hidden)
        return;
    if (m_htmlInTag) {
        if (m_htmlTag.size() + text.size() <= kMaxTag)
            m_htmlTag += text;
        return;
    }
    if (m_htmlHiddenUntil.isEmpty())
        appendToSink(*s.sink, text);
}

void Builder::htmlTagText(QStringView text)
{
    if (m_htmlTag.size() + text.size() <= kMaxTag)
        m_htmlTag += text;
}

void Builder::htmlTagsEnd()
{
    GroupState& g = st();
    const QString tags = std::exchange(m_htmlTag, QString());
    m_htmlInTag = false;
    const auto put = [&](QStringView text) {
        if (g.dest == Dest::Text && m_htmlHiddenUntil.isEmpty() && !text.isEmpty())
            appendToSink(*g.sink, text);
    };
    qsizetype i = 0;
    while (i < tags.size()) {
        if (tags[i] != u'<') {
            qsizetype j = tags.indexOf(u'<', i);
            if (j < 0)
                j = tags.size();
            // Text between tags: entities count, the source's own line ends and indents do not.
            const QString text = decodeHtml(QStringView(tags).sliced(i, j - i));
            if (!text.trimmed().isEmpty() || text.contains(QChar::Nbsp))
                put(QString(text).replace(u'\r', u' ').replace(u'\n', u' '));
            i = j;
            continue;
        }
        const qsizetype close = tags.indexOf(u'>', i);
        if (close < 0) {
            // The tag goes on in a later group; what comes between belongs to it.
            m_htmlTag = tags.sliced(i);
            m_htmlInTag = true;
            return;
        }
        QStringView inner = QStringView(tags).sliced(i + 1, close - i - 1).trimmed();
        i = close + 1;
        const bool closing = inner.startsWith(u'/');
        if (closing)
            inner = inner.sliced(1);
        qsizetype n = 0;
        while (n < inner.size() && inner[n].isLetterOrNumber())
            ++n;
        const QString name = inner.first(n).toString().toLower();
        if (name == u"head" || name == u"style" || name == u"script" || name == u"title") {
            if (!closing && m_htmlHiddenUntil.isEmpty())
                m_htmlHiddenUntil = name;
            else if (closing && m_htmlHiddenUntil == name)
                m_htmlHiddenUntil.clear();
            continue;
        }
        if (name == u"body") {
            m_htmlHiddenUntil.clear();
            continue;
        }
        if (!m_htmlHiddenUntil.isEmpty() || g.dest != Dest::Text)
            continue;
        Sink& s = *g.sink;
        if (name == u"br") {
            const QChar br = QChar::LineSeparator;
            put(QStringView(&br, 1));
        } else if (isBlock(name)) {
            if (s.hasContent)
                endParagraph(s, false);
        } else if ((name == u"td" || name == u"th") && !closing && s.hasContent) {
            put(u"\t");
        }
    }
}

} // namespace rtf
