#include "rtfreader.h"

#include "builder.h"

namespace rtf {
namespace {

// The one place where what went wrong becomes the letter's outcome.
Outcome outcomeOf(Problems problems)
{
    return problems == NoProblem ? Outcome::Ok : Outcome::Damaged;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

} // namespace

Letter Builder::takeLetter()
{
    Letter letter;
    Sink *header = nullptr;
    Sink *footer = nullptr;
    for (const auto &s : m_sinks) {
        Sink *&best = s->story == Sink::Story::Header ? header : footer;
        if (s->story != Sink::Story::Body && (!best || s->rank < best->rank))
            best = s.get();
    }
    const auto release = [this](Sink *s) {
        std::unique_ptr<QTextDocument> doc;
        if (s) {
            // Default stops every \deftab, as word processors place them, not Qt's.
            QTextOption option = s->doc->defaultTextOption();
            option.setTabStopDistance(m_defaultTab / 15.0);
            s->doc->setDefaultTextOption(option);
            QTextCursor(s->doc.get()).endEditBlock();
            s->cursor = QTextCursor();
            doc = std::move(s->doc);
            doc->setUndoRedoEnabled(true);
        }
        return doc;
    };
    letter.body = release(m_sinks.front().get());
    letter.header = release(header);
    letter.footer = release(footer);
    letter.page = pageSetup();
    letter.title = m_title.trimmed();
    letter.author = m_author.trimmed();
    if (!letter.title.isEmpty())
        letter.body->setMetaInformation(QTextDocument::DocumentTitle, letter.title);
    letter.outcome = outcomeOf(m_problems);
    return letter;
}

Letter read(QByteArrayView data)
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
        letter.outcome = Outcome::NotRtf;
        return letter;
    }
    Builder builder(data);
    builder.run();
    return builder.takeLetter();
}

} // namespace rtf
