#include "rtfreader.h"

#include "builder.h"

#include <algorithm>

namespace rtf {
namespace {

// The one place where what went wrong becomes the letter's outcome.
Outcome outcomeOf(Problems problems)
{
    return problems == NoProblem ? Outcome::Ok : Outcome::Damaged;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

} // namespace

Letter Builder::takeLetter()
{
    Letter letter;
    Sink& body = *m_sinks.front();
    placeStories(*body.doc); // stories.cpp: after the body, in its document
    QTextCursor(body.doc.get()).endEditBlock();
    body.cursor = QTextCursor();
    // Default stops every \deftab, as word processors place them, not Qt's.
    QTextOption option = body.doc->defaultTextOption();
    option.setTabStopDistance(m_defaultTab / 15.0);
    body.doc->setDefaultTextOption(option);
    // What a paragraph mark without a format of its own shows in: the document group's
    // formatting, as it ends.
    const CharState& mark = m_stack.size() >= 2 ? m_stack[1].chr : m_documentChar;
    const auto font = m_font.entries.constFind(mark.font < 0 ? m_font.defaultFont : mark.font);
    body.doc->setDefaultFont(
        documentFont(font != m_font.entries.cend() ? &*font : nullptr, mark.halfPoints / 2.0));
    letter.body = std::move(body.doc);
    letter.body->setUndoRedoEnabled(true);
    letter.page = pageSetup();
    letter.sections = sections();
    // A \sect at the very end starts no page: the section after it has neither text nor stories.
    const int last = int(letter.sections.size()) - 1;
    const bool storiesInLast = std::any_of(m_sinks.begin(), m_sinks.end(), [&](const auto& s) {
        return s->story != Sink::Story::Body && s->section == last;
    });
    if (body.sectionPending && last > 0 && !storiesInLast)
        letter.sections.pop_back();
    letter.facingPages = m_pages.facingPages;
    letter.mirrorMargins = m_pages.mirrorMargins;
    letter.title = m_title.trimmed();
    letter.author = m_author.trimmed();
    if (!letter.title.isEmpty())
        letter.body->setMetaInformation(QTextDocument::DocumentTitle, letter.title);
    letter.outcome = outcomeOf(m_problems);
    return letter;
}

Letter read(QByteArrayView data, const OpeningFormats& opening)
{
    return read(data, opening, TokenFeed::Mode::Auto);
}

Letter read(QByteArrayView data, const OpeningFormats& opening, TokenFeed::Mode tokens)
{
    qsizetype start = 0;
    while (start < data.size() && isSpace(data[start]))
        ++start;
    data = data.sliced(start);
    // Some writers (hand-edited or pretty-printed files) put a line break between the brace and
    // the header word; word processors read those too.
    qsizetype header = 1;
    while (header < data.size() && isSpace(data[header]))
        ++header;
    if (!data.startsWith('{') || !data.sliced(header).startsWith("\\rtf")) {
        Letter letter;
        letter.body = std::make_unique<QTextDocument>();
        letter.body->setDefaultFont(Builder::documentFont(nullptr));
        letter.sections.emplace_back();
        letter.outcome = Outcome::NotRtf;
        return letter;
    }
    Builder builder(data, tokens);
    builder.onOpening(opening);
    builder.run();
    return builder.takeLetter();
}

} // namespace rtf
