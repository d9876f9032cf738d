// Headers and footers. Each section may have a header and a footer for all pages, for the first
// page (\titlepg), and for left and right pages (\facingp). Each is read into a document of its
// own, one per section, kind and variant: a later group for the same one replaces the earlier,
// in the same document, so repeating a header costs nothing. When the letter is handed over they
// become frames after the body, in the one document the letter area searches and merges.
//
// Only what the file has is written: a section without a header of its own shows the one of the
// section before, and that is left to the page layer.
#include "builder.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace rtf {
namespace {

StoryVariant variantOf(Word id)
{
    switch (id) {
    case Word::HeaderFirst:
    case Word::FooterFirst:
        return StoryVariant::First;
    case Word::HeaderLeft:
    case Word::FooterLeft:
        return StoryVariant::Left;
    case Word::HeaderRight:
    case Word::FooterRight:
        return StoryVariant::Right;
    default:
        return StoryVariant::Default;
    }
}

} // namespace

void Builder::beginStory(Word id)
{
    GroupState& g = st();
    // Headers belong to the body's sections; one inside a header, a shape or a skipped group is
    // a writer's mistake and shows nowhere.
    if (g.dest != Dest::Text || g.sink->story != Sink::Story::Body) {
        g.dest = Dest::Skip;
        return;
    }
    const bool header = id == Word::Header || id == Word::HeaderLeft || id == Word::HeaderRight ||
                        id == Word::HeaderFirst;
    const Sink::Story story = header ? Sink::Story::Header : Sink::Story::Footer;
    const StoryVariant variant = variantOf(id);
    // Each story is a document: a file with sections past any letter's count shares the last
    // stories kept rather than making thousands.
    const int section = std::min(m_section, kMaxStorySections - 1);
    const auto same = [&](const std::unique_ptr<Sink>& s) {
        return s->story == story && s->variant == variant && s->section == section;
    };
    Sink* sink = nullptr;
    if (const auto it = std::find_if(m_sinks.begin(), m_sinks.end(), same); it != m_sinks.end()) {
        sink = it->get();
        resetSink(*sink);
    } else {
        sink = newSink(story);
        sink->section = section;
        sink->variant = variant;
    }
    g.sink = sink;
    g.para = ParaState{};
}

void Builder::placeStories(QTextDocument& body)
{
    std::vector<Sink*> stories;
    for (const auto& s : m_sinks)
        if (s->story == Sink::Story::Header || s->story == Sink::Story::Footer)
            stories.push_back(s.get());
    // In the order the page layer looks for them: by section, headers first, by variant.
    std::stable_sort(stories.begin(), stories.end(), [](const Sink* a, const Sink* b) {
        return std::tuple(a->section, a->story, a->variant) <
               std::tuple(b->section, b->story, b->variant);
    });
    for (Sink* s : stories) {
        QTextCursor(s->doc.get()).endEditBlock();
        s->cursor = QTextCursor();
        QTextFrameFormat f;
        f.setProperty(prop::StoryKind,
                      int(s->story == Sink::Story::Header ? StoryKind::Header : StoryKind::Footer));
        f.setProperty(prop::StoryVariant, int(s->variant));
        f.setProperty(prop::StorySection, s->section);
        // On screen: a light box at the letter's end, after the body, so the body keeps its positions.
        f.setBorder(1);
        f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        f.setBorderBrush(QColor(0xD8, 0xD8, 0xD8));
        f.setPadding(4);
        f.setTopMargin(8);
        QTextCursor end(&body);
        end.movePosition(QTextCursor::End);
        QTextFrame* frame = end.insertFrame(f);
        copyInto(frame, s->doc.get(), &body);
    }
}

} // namespace rtf
