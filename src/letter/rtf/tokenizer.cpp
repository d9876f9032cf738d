#include "tokenizer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace rtf {
namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}


// Bytes that end a run of text. Line ends in the file mean nothing; NUL bytes are dropped too.
bool endsText(char c)
{
    return c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n' || c == '\0';
}

Token token(Token::Type type)
{
    Token t;
    t.type = type;
    return t;
}

} // namespace

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Token Tokenizer::next()
{
    while (m_pos < m_data.size()) {
        const char c = m_data[m_pos];
        switch (c) {
        case '{':
            ++m_pos;
            return token(Token::Type::GroupOpen);
        case '}':
            ++m_pos;
            return token(Token::Type::GroupClose);
        case '\\':
            return word();
        case '\r':
        case '\n':
        case '\0':
            ++m_pos;
            continue;
        default:
            return text();
        }
    }
    return token(Token::Type::End);
}

Token Tokenizer::word()
{
    ++m_pos; // the backslash
    Token t;
    if (m_pos >= m_data.size())
        return token(Token::Type::End);

    const char first = m_data[m_pos];
    if (!isLetter(first)) {
        ++m_pos;
        if (first == '\'') {
            // Takes two bytes whatever they are, except structure, so that a broken escape
            // still stands for exactly one character.
            int taken = 0;
            int value = 0;
            bool valid = true;
            while (taken < 2 && m_pos < m_data.size() && m_data[m_pos] != '\\' &&
                   m_data[m_pos] != '{' && m_data[m_pos] != '}') {
                const int v = hexValue(m_data[m_pos]);
                valid = valid && v >= 0;
                value = value * 16 + (v < 0 ? 0 : v);
                ++m_pos;
                ++taken;
            }
            if (taken == 2 && valid) {
                t.type = Token::Type::Hex;
                t.byte = std::uint8_t(value);
            } else {
                t.type = Token::Type::BadHex;
            }
            return t;
        }
        t.type = Token::Type::Symbol;
        t.symbol = first == '\r' ? '\n' : first;
        return t;
    }

    // A name longer than the format allows is consumed whole; it matches no known word.
    const qsizetype nameStart = m_pos;
    while (m_pos < m_data.size() && isLetter(m_data[m_pos]))
        ++m_pos;
    t.type = Token::Type::Word;
    // Longer is no word of the format: it keeps no name, so that it means nothing (and a group it
    // starts after \* is skipped), its number included.
    if (m_pos - nameStart <= kMaxWordLength)
        t.bytes = m_data.sliced(nameStart, m_pos - nameStart);

    bool negative = false;
    if (m_pos + 1 < m_data.size() && m_data[m_pos] == '-' && isDigit(m_data[m_pos + 1])) {
        negative = true;
        ++m_pos;
    }
    if (m_pos < m_data.size() && isDigit(m_data[m_pos])) {
        // Only the first digits count; the rest are consumed so they do not turn into text.
        std::int64_t value = 0;
        int digits = 0;
        while (m_pos < m_data.size() && isDigit(m_data[m_pos])) {
            if (digits < kMaxDigits)
                value = value * 10 + (m_data[m_pos] - '0');
            ++digits;
            ++m_pos;
        }
        if (negative)
            value = -value;
        // The range is symmetric: the builder negates parameters and takes their absolute values
        // (negative spacing means "exactly", negative heights mean upside-down pictures), and the
        // smallest int has no positive counterpart.
        t.hasParam = true;
        t.param = std::int32_t(std::clamp<std::int64_t>(value, -kMaxParam, kMaxParam));
    }
    if (m_pos < m_data.size() && m_data[m_pos] == ' ')
        ++m_pos;

    if (t.bytes == "bin") {
        const qsizetype left = m_data.size() - m_pos;
        qsizetype n = t.hasParam && t.param > 0 ? t.param : 0;
        if (n > left) {
            m_binaryCut = true;
            n = left;
        }
        t.type = Token::Type::Binary;
        t.bytes = m_data.sliced(m_pos, n);
        m_pos += n;
    }
    return t;
}

Token Tokenizer::text()
{
    const qsizetype start = m_pos;
    while (m_pos < m_data.size()) {
        const auto b = static_cast<unsigned char>(m_data[m_pos]);
        if (m_leadBytes && (*m_leadBytes)[b] && m_pos + 1 < m_data.size()) {
            const char trail = m_data[m_pos + 1];
            if (trail != '\r' && trail != '\n' && trail != '\0') {
                m_pos += 2;
                continue;
            }
        }
        if (endsText(char(b)))
            break;
        ++m_pos;
    }
    Token t;
    t.type = Token::Type::Text;
    t.bytes = m_data.sliced(start, m_pos - start);
    return t;
}

struct TokenFeed::Ahead {
    static constexpr std::size_t kBatch = 1024;
    static constexpr std::size_t kMaxBatches = 8; // ahead of the reader: some 300 KB of tokens

    struct Batch {
        std::vector<Token> tokens;
        std::vector<qsizetype> from;
        bool binaryCut = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch> ready;
    bool stop = false;
    std::thread thread;

    explicit Ahead(QByteArrayView data) : thread([this, data] { split(data); }) { }

    void split(QByteArrayView data)
    {
        Tokenizer tokenizer(data);
        for (bool end = false; !end;) {
            Batch batch;
            batch.tokens.reserve(kBatch);
            batch.from.reserve(kBatch);
            while (!end && batch.tokens.size() < kBatch) {
                batch.from.push_back(tokenizer.position());
                batch.tokens.push_back(tokenizer.next());
                end = batch.tokens.back().type == Token::Type::End;
            }
            batch.binaryCut = tokenizer.binaryCut();
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return stop || ready.size() < kMaxBatches; });
            if (stop)
                return;
            ready.push_back(std::move(batch));
            changed.notify_all();
        }
    }
};

TokenFeed::TokenFeed(QByteArrayView data, Mode mode) : m_data(data), m_here(data)
{
    if (mode == Mode::Ahead || (mode == Mode::Auto && data.size() >= kAheadFrom))
        m_ahead = std::make_unique<Ahead>(data);
}

TokenFeed::~TokenFeed()
{
    stopAhead();
}

void TokenFeed::stopAhead()
{
    if (!m_ahead)
        return;
    {
        const std::lock_guard lock(m_ahead->mutex);
        m_ahead->stop = true;
    }
    m_ahead->changed.notify_all();
    m_ahead->thread.join();
    m_ahead.reset();
}

void TokenFeed::take()
{
    std::unique_lock lock(m_ahead->mutex);
    m_ahead->changed.wait(lock, [this] { return !m_ahead->ready.empty(); });
    Ahead::Batch batch = std::move(m_ahead->ready.front());
    m_ahead->ready.pop_front();
    lock.unlock();
    m_ahead->changed.notify_all();
    m_batch = std::move(batch.tokens);
    m_from = std::move(batch.from);
    m_aheadCut = batch.binaryCut;
    m_next = 0;
}

Token TokenFeed::nextBatch()
{
    if (m_ended)
        return token(Token::Type::End);
    take();
    const Token t = m_batch[m_next++];
    m_ended = t.type == Token::Type::End;
    return t;
}

void TokenFeed::setLeadBytes(const LeadBytes* leadBytes)
{
    if (m_ahead && leadBytes) {
        // Split here, with the lead bytes, from where the next token begins.
        qsizetype from = m_data.size();
        if (!m_ended) {
            if (m_next == m_batch.size())
                take();
            from = m_from[m_next];
        }
        stopAhead();
        m_here = Tokenizer(m_data, from);
    }
    m_here.setLeadBytes(leadBytes);
}

} // namespace rtf
