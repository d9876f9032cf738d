// Sections and the page. A letter has one page format: the document's, or its first section's
// where that sets one.
#include "builder.h"

#include <algorithm>

namespace rtf {

void Builder::sectionWord(Word id, int param)
{
    const bool first = m_section == 0;
    PageSetup &doc = m_documentPage;
    PageSetup &sect = m_firstSectionPage;
    // Up to some 18 metres: more than any paper, and far enough from overflowing that the page
    // layer can add margins and paper sizes together.
    const int twips = std::clamp(param, 0, 1 << 20);
    switch (id) {
    case Word::Sect:
        if (st().dest == Dest::Text) {
            Sink &s = *st().sink;
            if (s.hasContent)
                endParagraph(s, false);
            if (s.story == Sink::Story::Body)
                s.sectionPending = true;
        }
        ++m_section;
        break;
    case Word::Sectd:
        m_sectionBreak = SectionBreak::Page;
        break;
    case Word::BreakNone:
        m_sectionBreak = SectionBreak::None;
        break;
    case Word::BreakPage:
        m_sectionBreak = SectionBreak::Page;
        break;
    case Word::PaperWidth:
        doc.paperWidth = twips;
        break;
    case Word::PaperHeight:
        doc.paperHeight = twips;
        break;
    case Word::MarginLeft:
        doc.marginLeft = twips;
        break;
    case Word::MarginRight:
        doc.marginRight = twips;
        break;
    case Word::MarginTop:
        doc.marginTop = twips;
        break;
    case Word::MarginBottom:
        doc.marginBottom = twips;
        break;
    case Word::Landscape:
        doc.landscape = true;
        break;
    default:
        if (!first || st().dest != Dest::Text)
            break; // later sections, and page styles in ignored tables, do not set the letter's page
        switch (id) {
        case Word::SectPaperWidth:
            sect.paperWidth = twips;
            break;
        case Word::SectPaperHeight:
            sect.paperHeight = twips;
            break;
        case Word::SectMarginLeft:
            sect.marginLeft = twips;
            break;
        case Word::SectMarginRight:
            sect.marginRight = twips;
            break;
        case Word::SectMarginTop:
            sect.marginTop = twips;
            break;
        case Word::SectMarginBottom:
            sect.marginBottom = twips;
            break;
        case Word::SectLandscape:
            sect.landscape = true;
            break;
        default:
            break;
        }
        break;
    }
}

PageSetup Builder::pageSetup() const
{
    const PageSetup &d = m_documentPage;
    const PageSetup &s = m_firstSectionPage;
    const auto pick = [](int section, int document) { return section ? section : document; };
    return PageSetup{
        pick(s.paperWidth, d.paperWidth),   pick(s.paperHeight, d.paperHeight),
        pick(s.marginLeft, d.marginLeft),   pick(s.marginRight, d.marginRight),
        pick(s.marginTop, d.marginTop),     pick(s.marginBottom, d.marginBottom),
        s.landscape || d.landscape,
    };
}

} // namespace rtf
