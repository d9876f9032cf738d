// Feeds arbitrary bytes to the RTF reader: it must neither crash, leak, hang nor blow up memory.
// The offscreen application it needs is set up in offscreen.cpp.
#include "builder.h"
#include "rtfreader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A long file's tokens are split on a thread of their own; every other input is read so.
    const auto tokens = size % 2 ? rtf::TokenFeed::Mode::Ahead : rtf::TokenFeed::Mode::Here;
    const rtf::Letter letter =
        rtf::read(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), {}, tokens);
    // Positions must stay countable: the merge walks the document by them.
    (void)letter.body->characterCount();
    (void)letter.body->toPlainText();
    return 0;
}
