// Tables as plain lines until they are built as QTextTable: a row becomes one paragraph with
// its cells separated by tabs, so a letter's text and placeholders survive. tables.cpp will
// replace this file and define Builder::tableWord() itself.
#include "builder.h"

namespace rtf {

void Builder::tableWord(Word id, int)
{
    GroupState &s = st();
    if (s.dest != Dest::Text)
        return;
    switch (id) {
    case Word::Cell:
    case Word::NestCell:
        // The tab goes in only if more text follows in the row, so rows do not end in one.
        ++s.sink->cellGap;
        break;
    case Word::Row:
    case Word::NestRow:
        s.sink->cellGap = 0;
        if (s.sink->hasContent)
            endParagraph(*s.sink, false);
        break;
    default:
        break;
    }
}

} // namespace rtf
