#include "builder.h"

#include <algorithm>

namespace rtf {

Builder::Builder(QByteArrayView data, TokenFeed::Mode tokens)
    : m_tokenizer(data, tokens), m_budget(kFixedBudget + kBudgetPerByte * qint64(data.size()))
{
    m_stack.reserve(64);
    m_stack.emplace_back();
    m_stack.back().sink = newSink(Sink::Story::Body);
}

Builder::~Builder() = default;

void Builder::run()
{
    for (;;) {
        // Only text needs to know about two-byte characters; skipped groups may hold anything.
        const Dest dest = st().dest;
        if (m_tokenizer.mayBeText()) {
            m_tokenizer.setLeadBytes(dest == Dest::Skip || dest == Dest::Picture
                                         ? nullptr
                                         : codepage::leadBytes(codePage()));
        }

        // Over budget, the file ends here: what was read is shown, as with a file cut short.
        const Token t = spent() ? Token{} : m_tokenizer.next();
        switch (t.type) {
        case Token::Type::End:
            flushBytes();
            flushSurrogate();
            if (m_stack.size() > 1 || m_overflow > 0)
                m_problems |= Truncated;
            if (m_tokenizer.binaryCut())
                m_problems |= BinaryCut;
            // A cut picture shows as far as its data goes, a cut link as far as its text goes.
            closePictures(1);
            closeFields(1);
            // Stories still open when the file ended keep the formatting they had; the innermost
            // group using a story has its latest formatting. A cut shape is placed with what it
            // has, once its own text is finished and before the text around it is.
            {
                std::vector<const Sink*> shapeSinks;
                for (const ShapeState& shape : m_objects.shapes)
                    if (shape.content)
                        shapeSinks.push_back(shape.content.get());
                const auto inShape = [&](const Sink* s) {
                    return std::find(shapeSinks.begin(), shapeSinks.end(), s) != shapeSinks.end();
                };
                for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
                    if (inShape(it->sink))
                        finishStory(*it->sink, it->para);
                closeShapes(1);
                for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
                    if (!inShape(it->sink))
                        finishStory(*it->sink, it->para);
            }
            return;
        case Token::Type::GroupOpen:
            if (m_closed)
                m_problems |= TrailingText;
            openGroup();
            continue;
        case Token::Type::GroupClose:
            closeGroup();
            continue;
        default:
            break;
        }

        if (dest == Dest::Skip || m_junk || m_overflowSkip)
            continue;
        if (m_closed) {
            // Writers pad files with line ends, blanks and NULs after the last brace.
            if (t.type == Token::Type::Text &&
                std::all_of(t.bytes.begin(), t.bytes.end(), [](char c) {
                    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
                }))
                continue;
            m_problems |= TrailingText; // read on: what follows is most likely the letter's rest
            // unless it is binary: control bytes are no letter's text, and nothing after them is.
            if (t.type == Token::Type::Text &&
                std::any_of(t.bytes.begin(), t.bytes.end(), [](char c) {
                    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f';
                })) {
                m_junk = true;
                continue;
            }
        }

        if (dest == Dest::Picture && t.type != Token::Type::Word && t.type != Token::Type::Symbol) {
            pictureData(t);
            continue;
        }

        const bool starred = std::exchange(m_star, false);
        switch (t.type) {
        case Token::Type::Text:
            textBytes(t.bytes);
            break;
        case Token::Type::Hex:
            hexByte(t.byte);
            break;
        case Token::Type::BadHex:
            consumeFallback();
            break;
        case Token::Type::Binary:
            // Picture data outside a picture means nothing to a letter.
            flushBytes();
            m_skip = 0;
            break;
        case Token::Type::Symbol:
            flushBytes();
            if (!consumeFallback())
                symbol(t.symbol);
            break;
        case Token::Type::Word:
            flushBytes();
            word(t, starred);
            break;
        default:
            break;
        }
    }
}

bool Builder::spend(qint64 bytes)
{
    if (spent() || bytes > m_budget) {
        m_problems |= OverBudget;
        return false;
    }
    m_budget -= bytes;
    return true;
}

void Builder::openGroup()
{
    flushBytes();
    flushSurrogate();
    m_skip = 0;
    m_star = false;
    // Deeper groups are still counted so their braces balance, but they share their parent's
    // state: a file nested this deep is broken or hostile, and either way must not cost memory.
    if (m_stack.size() > kMaxDepth) {
        ++m_overflow;
        return;
    }
    m_stack.push_back(m_stack.back());
}

void Builder::closeGroup()
{
    flushBytes();
    flushSurrogate();
    m_skip = 0;
    m_star = false;
    if (m_overflow > 0) {
        if (m_overflowSkip == m_overflow)
            m_overflowSkip = 0;
        --m_overflow;
        return;
    }
    if (m_stack.size() <= 1) {
        m_problems |= ExtraClose;
        return;
    }
    const GroupState& closing = m_stack.back();
    const GroupState& parent = m_stack[m_stack.size() - 2];
    closePictures(m_stack.size());
    closeFields(m_stack.size());
    // A story's last paragraph takes the formatting in force when its group ends.
    if (closing.sink != parent.sink || m_stack.size() == 2)
        finishStory(*closing.sink, closing.para);
    closeShapes(m_stack.size()); // a shape is placed once its text or picture is complete
    const bool tagsEnd = closing.dest == Dest::HtmlTag && parent.dest != Dest::HtmlTag;
    if (!m_savedDocuments.empty() && m_savedDocuments.back().depth == m_stack.size())
        restoreNestedDocument();
    if (m_stack.size() == 2)
        m_documentChar = closing.chr;
    const bool sheetEnds = closing.dest == Dest::Stylesheet && parent.dest != Dest::Stylesheet;
    m_stack.pop_back();
    // Text before the first \pard is in the Normal style too.
    if (sheetEnds && st().para == ParaState{})
        st().para = plainParagraph();
    if (tagsEnd)
        htmlTagsEnd(); // what the tags make (breaks, spaces) goes where the group was
    if (m_stack.size() == 1)
        m_closed = true;
}

void Builder::word(const Token& t, bool starred)
{
    const ControlWord* cw = findControlWord(t.bytes);
    if (cw && cw->id == Word::Unicode) {
        m_skip = 0;
    } else if (consumeFallback()) {
        return;
    }
    if (!cw) {
        // An unknown starred destination is meant to be skipped; an unknown word is ignored.
        if (starred)
            st().dest = Dest::Skip;
        return;
    }
    // By the word's kind: a flag (and a destination, a symbol) means the same whatever number
    // follows it; a toggle is off at 0 and on at any other number or none; a value without a
    // number says nothing, but where the format gives the word one (`defaultParam`).
    int param = cw->defaultParam;
    switch (cw->kind) {
    case Kind::Flag:
    case Kind::Destination:
    case Kind::Symbol:
        break;
    case Kind::Toggle:
        param = t.hasParam && t.param == 0 ? 0 : 1;
        break;
    case Kind::Value:
        if (!t.hasParam && cw->defaultParam == 0)
            return;
        param = t.hasParam ? t.param : cw->defaultParam;
        break;
    }
    dispatch(*cw, param);
}

void Builder::dispatch(const ControlWord& cw, int param)
{
    // In HTML wrapped in RTF, breaks inside \htmlrtf belong to the RTF-only rendering; outside
    // it they are line ends of the HTML source, which show as a space.
    if (m_fromHtml && st().dest == Dest::Text &&
        ((cw.area == Area::Paragraph &&
          (cw.id == Word::Par || cw.id == Word::Line || cw.id == Word::Page)) ||
         cw.area == Area::Table || cw.area == Area::Border)) {
        if (!st().htmlRtf && cw.area == Area::Paragraph)
            emitChar(u' ');
        return;
    }
    // Groups nested too deep to have a state of their own cannot be a destination without
    // turning their parent into one; they are skipped instead.
    if (m_overflow > 0 && cw.area == Area::Destination) {
        m_overflowSkip = m_overflow;
        return;
    }
    switch (cw.area) {
    case Area::Document:
        documentWord(cw.id, param);
        break;
    case Area::Character:
        characterWord(cw.id, param);
        break;
    case Area::Paragraph:
        paragraphWord(cw.id, param);
        break;
    case Area::Section:
        sectionWord(cw.id, param);
        break;
    case Area::Font:
        fontWord(cw.id, param);
        break;
    case Area::Colour:
        colourWord(cw.id, param);
        break;
    case Area::Table:
        tableWord(cw.id, param);
        break;
    case Area::Border:
        borderWord(cw.id, param);
        break;
    case Area::List:
        listWord(cw.id, param);
        break;
    case Area::Picture:
        if (cw.id == Word::ShapePicture)
            shapePicture();
        pictureWord(cw.id, param);
        break;
    case Area::Field:
        fieldWord(cw.id, param);
        break;
    case Area::Frame:
        frameWord(cw.id, param);
        break;
    case Area::Shape:
        // Shapes' groups are destinations: inside an instruction, or too deep, they are skipped.
        if (cw.kind == Kind::Destination &&
            (st().dest == Dest::FieldInstruction || m_overflow > 0)) {
            if (m_overflow > 0)
                m_overflowSkip = m_overflow;
            else
                st().dest = Dest::Skip;
            break;
        }
        shapeWord(cw.id, param);
        break;
    case Area::Destination:
        // Inside a field's instruction every group is instruction or nothing (fields.cpp).
        if (st().dest == Dest::FieldInstruction)
            instructionDestination(cw.id);
        else
            beginDestination(cw.id);
        break;
    case Area::Text:
        emitChar(char32_t(param));
        break;
    }
}

void Builder::documentWord(Word id, int param)
{
    switch (id) {
    case Word::Ansi:
        m_documentCodePage = 1252;
        break;
    case Word::Mac:
        m_documentCodePage = 10000;
        break;
    case Word::Pc:
        m_documentCodePage = 437;
        break;
    case Word::Pca:
        m_documentCodePage = 850;
        break;
    case Word::AnsiCodePage:
        // Some writers put \ansicpg0, meaning no particular one.
        m_documentCodePage = param > 0 ? param : codepage::kDefault;
        break;
    case Word::DefaultFont:
        m_font.defaultFont = param;
        break;
    case Word::DefaultTab:
        m_defaultTab = param > 0 ? std::min(param, 31680) : 720;
        m_lastParaValid = false;
        break;
    case Word::UnicodeSkip:
        st().uc = std::clamp(param, 0, 255);
        break;
    case Word::Unicode:
        unicode(param);
        break;
    case Word::FootnoteMark:
        // In the body it stands for the number of the footnote that follows.
        emitText(QString::number(m_footnotes + 1));
        markFootnote();
        break;
    case Word::Rtf:
        // A whole document pasted into this one: its own tables hold until its group ends.
        if (m_stack.size() > 2)
            nestedDocument();
        break;
    case Word::FromHtml:
        m_fromHtml = param != 0;
        break;
    case Word::HtmlRtf:
        st().htmlRtf = param != 0;
        break;
    default:
        break;
    }
}

void Builder::symbol(char c)
{
    switch (c) {
    case '\\':
    case '{':
    case '}': {
        const QChar ch = QLatin1Char(c);
        emitText(QStringView(&ch, 1));
        break;
    }
    case '~':
        emitChar(0x00A0);
        break;
    case '-':
        emitChar(0x00AD);
        break;
    case '_':
        emitChar(0x2011);
        break;
    case '\n':
        paragraphWord(Word::Par, 0);
        break;
    case '\t':
        paragraphWord(Word::Tab, 0);
        break;
    case '*':
        m_star = true;
        break;
    default:
        break; // \: \| and the like: index and formula marks
    }
}

} // namespace rtf
