#pragma once

// Splits RTF bytes into tokens. Knows nothing of what the words mean, except \bin, whose
// parameter says how many of the following bytes are data rather than RTF.

#include <QByteArrayView>

#include <memory>
#include <vector>

#include <bitset>
#include <cstdint>

namespace rtf {

struct Token {
    enum class Type : std::uint8_t {
        End,
        GroupOpen,
        GroupClose,
        Word,   // `name` (letters only), `param` if `hasParam`
        Symbol, // backslash and one non-letter: `symbol`; a line end after a backslash is '\n'
        Hex,    // \'hh: `byte`
        BadHex, // \' not followed by two hex digits: stands for one (unknown) character
        Text,   // plain bytes, without line ends: `bytes`
        Binary, // the data of a \bin: `bytes`
    };
    Type type = Type::End;
    bool hasParam = false;
    char symbol = 0;
    std::uint8_t byte = 0;
    std::int32_t param = 0;
    QByteArrayView bytes; // the name of a Word, the run of Text, the data of Binary
};

// Bytes that start a two-byte character in the current code page. While set, the byte after a
// lead byte belongs to the character even when it looks like '\\', '{' or '}'.
using LeadBytes = std::bitset<256>;

class Tokenizer {
public:
    static constexpr int kMaxWordLength = 32;
    static constexpr int kMaxDigits = 10;
    // Parameters beyond it are read as it, on either side of zero.
    static constexpr std::int32_t kMaxParam = 2147483647;

    explicit Tokenizer(QByteArrayView data, qsizetype from = 0) : m_data(data), m_pos(from) { }

    Token next();

    void setLeadBytes(const LeadBytes* leadBytes) { m_leadBytes = leadBytes; }
    // Whether the next token may be text, the only kind the lead bytes are for.
    bool mayBeText() const
    {
        if (m_pos >= m_data.size())
            return false;
        const char c = m_data[m_pos];
        return c != '\\' && c != '{' && c != '}';
    }
    bool atEnd() const { return m_pos >= m_data.size(); }
    // Where the next token, or what is skipped before it, begins.
    qsizetype position() const { return m_pos; }
    // A \bin claimed more bytes than the file has left.
    bool binaryCut() const { return m_binaryCut; }

private:
    Token word();
    Token text();

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    const LeadBytes* m_leadBytes = nullptr;
    bool m_binaryCut = false;
};

// The value of a hex digit, or -1 for anything else.
int hexValue(char c);

// The tokens of a file, for the reader. A long file is split on a thread of its own, ahead of the
// reader, which takes the tokens in batches and spends its own time on the document alone. Two-byte
// code pages need the reader's lead bytes for each run of text: once it gives some, the rest of the
// file is split as it goes, as a short file is.
class TokenFeed {
public:
    enum class Mode : std::uint8_t {
        Auto,  // ahead from kAheadFrom bytes on
        Here,  // as the reader goes
        Ahead, // on a thread of its own
    };
    static constexpr qsizetype kAheadFrom = 64 * 1024;

    explicit TokenFeed(QByteArrayView data, Mode mode = Mode::Auto);
    ~TokenFeed(); // stops the splitting thread, wherever it is
    TokenFeed(const TokenFeed&) = delete;
    TokenFeed& operator=(const TokenFeed&) = delete;

    Token next()
    {
        if (!m_ahead)
            return m_here.next();
        if (m_next < m_batch.size()) {
            const Token& t = m_batch[m_next++];
            m_ended = t.type == Token::Type::End;
            return t;
        }
        return nextBatch();
    }
    // Whether the next token may be text: with the thread, whether it is.
    bool mayBeText()
    {
        if (!m_ahead)
            return m_here.mayBeText();
        if (m_next < m_batch.size())
            return m_batch[m_next].type == Token::Type::Text;
        return !m_ended && (take(), m_batch[m_next].type == Token::Type::Text);
    }
    void setLeadBytes(const LeadBytes* leadBytes);
    bool binaryCut() const { return m_ahead ? m_aheadCut : m_here.binaryCut(); }

private:
    struct Ahead;
    void take(); // the next batch, waiting for it
    Token nextBatch();
    void stopAhead();

    QByteArrayView m_data;
    Tokenizer m_here;
    std::unique_ptr<Ahead> m_ahead; // null: split here
    std::vector<Token> m_batch;
    std::vector<qsizetype> m_from; // each token's position() before it
    std::size_t m_next = 0;
    bool m_ended = false; // the End token was handed out
    bool m_aheadCut = false;
};

} // namespace rtf
