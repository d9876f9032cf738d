// Sections and the page. Each \sect ends a section; the section words after it (\sectd first,
// which starts again from the document's defaults) describe the next one. The document's own
// page words (\paperw, \margl, ...) hold where a section sets nothing. The letter's page is its
// first section's.
#include "builder.h"

#include <algorithm>

namespace rtf {

void Builder::sectionWord(Word id, int param)
{
    PageSetup& doc = m_pages.document;
    // Margins and the like up to the largest paper, which keeps every sum and difference of them
    // the page layer makes far from overflowing.
    const int twips = std::clamp(param, 0, kMaxPaper);
    // Paper between 7 and 200 cm a side; a size of 0 is one the file leaves out.
    const int paper = param > 0 ? std::clamp(param, kMinPaper, kMaxPaper) : 0;
    m_lastParaValid = false; // paragraphs' tab stops go as far as the page's text
    switch (id) {
    case Word::Sect:
        if (st().dest == Dest::Text) {
            Sink& s = *st().sink;
            // The mark ends the paragraph. An empty one stays out, except right after a table
            // left with \pard: a table cannot end a section, so a paragraph after it holds the
            // mark and takes the room of its font.
            if (s.hasContent || (!s.tables.empty() && !st().para.inTable))
                endParagraph(s, false);
            if (s.story == Sink::Story::Body) {
                if (int(m_pages.sections.size()) < kMaxSections) {
                    // A section goes on with the one before's properties until \sectd.
                    s.sectionPending = true;
                    m_pages.sections.push_back(m_pages.sections.back());
                    ++m_section;
                } else if (m_sectionBreak == SectionBreak::Page && pageBreak()) {
                    s.breakBefore = true; // no section of its own: only the break
                }
            }
        }
        return;
    case Word::PaperWidth:
        doc.paperWidth = paper;
        return;
    case Word::PaperHeight:
        doc.paperHeight = paper;
        return;
    case Word::MarginLeft:
        doc.marginLeft = twips;
        return;
    case Word::MarginRight:
        doc.marginRight = twips;
        return;
    case Word::MarginTop:
        doc.marginTop = twips;
        return;
    case Word::MarginBottom:
        doc.marginBottom = twips;
        return;
    case Word::Landscape:
        doc.landscape = true;
        return;
    case Word::FacingPages:
        m_pages.facingPages = true;
        return;
    case Word::MirrorMargins:
        m_pages.mirrorMargins = true;
        return;
    case Word::HtmlAutoSpacing:
        m_pages.htmlSpacing = true;
        return;
    default:
        break;
    }
    // Page styles in ignored tables, and words in headers or shapes, do not set the section.
    if (st().dest != Dest::Text || st().sink->story != Sink::Story::Body)
        return;
    // Before the first \sectd the words are the document's: each \sectd starts from them.
    const auto apply = [&](auto&& set) {
        set(m_pages.sections[std::size_t(m_section)]);
        if (!m_pages.sectdSeen)
            set(m_pages.defaults);
    };
    // The sheet's size and turn and the columns a section asks for are its own even before the
    // first \sectd: the next \sectd starts from the document's paper again.
    const auto own = [&](auto&& set) { set(m_pages.sections[std::size_t(m_section)]); };
    switch (id) {
    case Word::Sectd:
        m_pages.sectdSeen = true;
        m_pages.sections[std::size_t(m_section)] = m_pages.defaults;
        break;
    case Word::BreakNone:
        apply([](SectionState& s) { s.section.breakBefore = Section::Break::None; });
        break;
    case Word::BreakPage:
        apply([](SectionState& s) { s.section.breakBefore = Section::Break::Page; });
        break;
    case Word::BreakColumn:
        apply([](SectionState& s) { s.section.breakBefore = Section::Break::Column; });
        break;
    case Word::BreakEven:
        apply([](SectionState& s) { s.section.breakBefore = Section::Break::Even; });
        break;
    case Word::BreakOdd:
        apply([](SectionState& s) { s.section.breakBefore = Section::Break::Odd; });
        break;
    case Word::SectPaperWidth:
        own([&](SectionState& s) { s.section.page.paperWidth = paper; });
        break;
    case Word::SectPaperHeight:
        own([&](SectionState& s) { s.section.page.paperHeight = paper; });
        break;
    case Word::SectMarginLeft:
        apply([&](SectionState& s) { s.section.page.marginLeft = twips; });
        break;
    case Word::SectMarginRight:
        apply([&](SectionState& s) { s.section.page.marginRight = twips; });
        break;
    case Word::SectMarginTop:
        apply([&](SectionState& s) { s.section.page.marginTop = twips; });
        break;
    case Word::SectMarginBottom:
        apply([&](SectionState& s) { s.section.page.marginBottom = twips; });
        break;
    case Word::SectLandscape:
        own([](SectionState& s) { s.section.page.landscape = true; });
        break;
    case Word::HeaderY:
        apply([&](SectionState& s) { s.section.headerY = twips; });
        break;
    case Word::FooterY:
        apply([&](SectionState& s) { s.section.footerY = twips; });
        break;
    case Word::Columns:
        own([&](SectionState& s) { s.section.columns = std::clamp(param, 1, 16); });
        break;
    case Word::ColumnSpace:
        own([&](SectionState& s) { s.section.columnSpace = std::clamp(param, 0, 31680); });
        break;
    case Word::ColumnNumber:
        own([&](SectionState& s) { s.column = std::clamp(param, 1, 16); });
        break;
    case Word::ColumnWidth:
    case Word::ColumnSpaceRight:
        own([&](SectionState& s) {
            if (s.column < 1)
                return;
            auto& widths = s.section.columnWidths;
            if (int(widths.size()) < s.column)
                widths.resize(std::size_t(s.column), {0, 0});
            auto& [width, space] = widths[std::size_t(s.column - 1)];
            (id == Word::ColumnWidth ? width : space) = twips;
        });
        break;
    case Word::TitlePage:
        apply([&](SectionState& s) { s.section.titlePage = param != 0; });
        break;
    case Word::PageNumberRestart:
        apply([](SectionState& s) { s.restart = true; });
        break;
    case Word::PageNumberStart:
        apply([&](SectionState& s) { s.pageStart = std::clamp(param, 1, kMaxPageNumber); });
        break;
    case Word::Gutter:
        // The document's gutter: every section's unless it has its own.
        m_pages.defaults.section.gutter = twips;
        for (SectionState& s : m_pages.sections)
            if (s.section.gutter == 0)
                s.section.gutter = twips;
        break;
    case Word::SectGutter:
        apply([&](SectionState& s) { s.section.gutter = twips; });
        break;
    case Word::GutterRight:
        // The document's, as its gutter is: every section's.
        m_pages.defaults.section.gutterRight = true;
        for (SectionState& s : m_pages.sections)
            s.section.gutterRight = true;
        break;
    default:
        break;
    }
    // The section being read decides whether the paragraph that begins it starts a new page.
    const Section::Break b = m_pages.sections[std::size_t(m_section)].section.breakBefore;
    m_sectionBreak = b == Section::Break::None || b == Section::Break::Column ? SectionBreak::None
                                                                              : SectionBreak::Page;
}

PageSetup Builder::effectivePage(const PageSetup& s) const
{
    const PageSetup& d = m_pages.document;
    const auto pick = [](int section, int document) { return section ? section : document; };
    return PageSetup{
        pick(s.paperWidth, d.paperWidth), pick(s.paperHeight, d.paperHeight),
        pick(s.marginLeft, d.marginLeft), pick(s.marginRight, d.marginRight),
        pick(s.marginTop, d.marginTop),   pick(s.marginBottom, d.marginBottom),
        s.landscape || d.landscape,
    };
}

PageSetup Builder::pageSetup() const
{
    return effectivePage(m_pages.sections.front().section.page);
}

std::vector<Section> Builder::sections() const
{
    std::vector<Section> out;
    out.reserve(m_pages.sections.size());
    for (const SectionState& s : m_pages.sections) {
        Section section = s.section;
        section.page = effectivePage(section.page);
        section.pageNumberStart = s.restart ? s.pageStart : 0;
        out.push_back(section);
    }
    return out;
}

} // namespace rtf
