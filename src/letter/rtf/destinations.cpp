// Groups whose text is not letter text: the font, colour and style tables, document info, and
// the many kinds of group a letter has no use for. Headers and footers are read like the body,
// into documents of their own.
#include "builder.h"

namespace rtf {
namespace {

// Several headers (all pages, left, right, first page) may come; the letter shows one, the one
// for most pages.
int headerRank(Word id)
{
    switch (id) {
    case Word::Header:
    case Word::Footer:
        return 0;
    case Word::HeaderRight:
    case Word::FooterRight:
        return 1;
    case Word::HeaderLeft:
    case Word::FooterLeft:
        return 2;
    default:
        return 3;
    }
}

} // namespace

Sink *Builder::newSink(Sink::Story story, int rank)
{
    auto sink = std::make_unique<Sink>();
    sink->doc = std::make_unique<QTextDocument>();
    // Building is not an edit the user could undo; and no layout exists yet, so none is kept
    // up to date while text goes in.
    sink->doc->setUndoRedoEnabled(false);
    sink->cursor = QTextCursor(sink->doc.get());
    sink->story = story;
    sink->rank = rank;
    sink->blockFormatted = true; // the document's first block has no format of ours yet
    m_sinks.push_back(std::move(sink));
    return m_sinks.back().get();
}

void Builder::beginDestination(Word id)
{
    GroupState &s = st();
    switch (id) {
    case Word::FontTable:
        s.dest = Dest::FontTable;
        s.defining = -1;
        break;
    case Word::ColourTable:
        s.dest = Dest::ColourTable;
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
    case Word::FooterFirst: {
        if (s.dest != Dest::Text || s.sink->story != Sink::Story::Body) {
            s.dest = Dest::Skip;
            break;
        }
        const bool header = id == Word::Header || id == Word::HeaderLeft || id == Word::HeaderRight
                            || id == Word::HeaderFirst;
        s.sink = newSink(header ? Sink::Story::Header : Sink::Story::Footer, headerRank(id));
        s.para = ParaState{};
        break;
    }
    case Word::Object:
    case Word::Shape:
    case Word::UnicodeAlternative:
        s.dest = Dest::Discard;
        break;
    case Word::Result:
    case Word::ShapeText:
    case Word::UnicodeVersion:
        // The part of a discarded group that a reader without the rest shows.
        if (s.dest == Dest::Discard)
            s.dest = Dest::Text;
        break;
    case Word::Field:
    case Word::FieldResult:
    case Word::FallbackText:
        break; // the text stays where it is: fields show their last result
    case Word::FieldInstruction:
    case Word::Picture:
        s.dest = Dest::Skip; // fields.cpp and pictures.cpp will read these
        break;
    case Word::Footnote:
        ++m_footnotes;
        s.dest = Dest::Skip;
        break;
    case Word::Ignorable:
    default:
        s.dest = Dest::Skip;
        break;
    }
}

void Builder::fontWord(Word id, int param)
{
    GroupState &s = st();
    if (s.dest != Dest::FontTable)
        return;
    switch (id) {
    case Word::Font: {
        s.defining = param;
        m_fonts[param] = FontEntry{};
        break;
    }
    case Word::FontCharset:
        if (const auto it = m_fonts.find(s.defining); it != m_fonts.end())
            it->charset = param;
        break;
    case Word::FontCodePage:
        if (const auto it = m_fonts.find(s.defining); it != m_fonts.end())
            it->codePage = param;
        break;
    default:
        break;
    }
    ++m_fontsVersion;
    m_lastCharValid = false;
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
    GroupState &s = st();
    switch (s.dest) {
    case Dest::FontTable: {
        const auto it = m_fonts.find(s.defining);
        if (it == m_fonts.end() || it->named)
            return; // a stray ';' or text after the name
        const qsizetype end = text.indexOf(u';');
        it->name += end < 0 ? text : text.first(end);
        if (end >= 0) {
            it->name = it->name.trimmed();
            it->named = true;
            ++m_fontsVersion;
            m_lastCharValid = false;
        }
        break;
    }
    case Dest::ColourTable:
        // Each ';' ends an entry; one without any component is "auto", usually the first.
        for (QChar c : text) {
            if (c != u';')
                continue;
            if (m_red < 0 && m_green < 0 && m_blue < 0)
                m_colours.append(QColor());
            else
                m_colours.append(QColor(std::max(m_red, 0), std::max(m_green, 0), std::max(m_blue, 0)));
            m_red = m_green = m_blue = -1;
            m_lastCharValid = false;
        }
        break;
    case Dest::Stylesheet:
        if (text.contains(u';'))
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

} // namespace rtf
