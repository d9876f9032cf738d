#pragma once

// Splits RTF bytes into tokens. Knows nothing of what the words mean, except \bin, whose
// parameter says how many of the following bytes are data rather than RTF.

#include <QByteArrayView>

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

    explicit Tokenizer(QByteArrayView data) : m_data(data) { }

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

} // namespace rtf
