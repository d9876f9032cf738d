// Numbers and bullets of list paragraphs. Writers put each paragraph's number, as they show it,
// into \listtext (or the older \pntext), and word processors show exactly that; so do we, as the
// paragraph's leading text. Where a writer leaves it out, the number is made from the list's
// definition: \listtable and \listoverridetable for \ls paragraphs, {\*\pn ...} for old-style ones.
// Nothing of those tables is letter text: \leveltext in particular holds raw level bytes.
#include "builder.h"


namespace rtf {
namespace {

constexpr int kMaxLevels = 9;
constexpr qsizetype kMaxNumberText = 64; // characters kept of a \leveltext, \pntxtb or \listtext

QString roman(int n, bool upper)
{
    if (n <= 0 || n >= 4000)
        return QString::number(n);
    static constexpr std::pair<int, const char*> kDigits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"},
    };
    QString out;
    for (const auto& [value, digits] : kDigits)
        for (; n >= value; n -= value)
            out += QLatin1StringView(digits);
    return upper ? out.toUpper() : out;
}

// 1 a, 26 z, 27 aa, 28 bb: letters repeat, as word processors count.
QString letters(int n, bool upper)
{
    if (n <= 0 || n > 26 * 20)
        return QString::number(n);
    const QChar c = QChar((upper ? u'A' : u'a') + (n - 1) % 26);
    return QString((n - 1) / 26 + 1, c);
}

QString formatNumber(int n, int format)
{
    switch (format) {
    case 1:
        return roman(n, true);
    case 2:
        return roman(n, false);
    case 3:
        return letters(n, true);
    case 4:
        return letters(n, false);
    default:
        return QString::number(n);
    }
}

// Bullets come in symbol fonts, as characters of their private-use range (or, read in a text
// code page, as what those bytes are there). Shown in the paragraph's font they must be real ones.
QChar bulletChar(QChar c)
{
    switch (c.unicode()) {
    case 0xF0B7:
    case 0x00B7:
        return QChar(0x2022);
    case 0xF0A7:
    case 0x00A7:
        return QChar(0x25AA);
    case 0xF0D8:
        return QChar(0x27A2);
    case 0xF076:
        return QChar(0x2756);
    case 0xF0FC:
        return QChar(0x2714);
    case 0xF06F:
        return QChar(u'o');
    default:
        if (c.unicode() >= 0xF020 && c.unicode() <= 0xF0FF)
            return QChar(0x2022);
        return c;
    }
}

QString bulletText(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (c.unicode() >= 0x20)
            out += bulletChar(c);
    return out.isEmpty() ? QString(QChar(0x2022)) : out;
}

} // namespace

void Builder::listWord(Word id, int param)
{
    GroupState& g = st();
    const bool table = g.dest == Dest::ListTable;
    ListLevelDef* level = table && !m_list.defs.isEmpty() && !m_list.defs.back().levels.isEmpty()
                              ? &m_list.defs.back().levels.back()
                              : nullptr;
    PnDef* pn = table && g.para.numbering > 0 ? &m_list.pnDefs[g.para.numbering - 1] : nullptr;
    switch (id) {
    case Word::ListTable:
    case Word::ListOverrideTable:
        g.dest = Dest::ListTable;
        break;
    case Word::List:
        if (table) {
            m_list.definingOverride = false;
            if (m_list.defs.size() < kMaxLists)
                m_list.defs.append(ListDef{});
            else
                m_list.defs.back() = ListDef{};
        }
        break;
    case Word::ListLevel:
        if (table && !m_list.defs.isEmpty()) {
            QList<ListLevelDef>& levels = m_list.defs.back().levels;
            // Only nine levels count; more would only overwrite the last.
            if (levels.size() < kMaxLevels)
                levels.append(ListLevelDef{});
            else
                levels.back() = ListLevelDef{};
        }
        break;
    case Word::LevelFormat:
        if (level)
            level->format = param;
        break;
    case Word::LevelJustify:
        if (level)
            level->justify = std::clamp(param, 0, 2);
        break;
    case Word::LevelStart:
        if (level)
            level->start = std::clamp(param, 0, 32767);
        break;
    case Word::LevelFollow:
        if (level)
            level->follow = param;
        break;
    case Word::LevelText:
        if (level) {
            level->text.clear();
            m_list.capture = ListState::Capture::LevelText;
            g.dest = Dest::ListCapture;
        } else {
            g.dest = Dest::Skip;
        }
        break;
    case Word::LevelNumbers:
        g.dest = Dest::Skip;
        break;
    case Word::ListId:
        if (table) {
            if (m_list.definingOverride)
                m_list.overrideListId = param;
            else if (!m_list.defs.isEmpty())
                m_list.defs.back().id = param;
        }
        break;
    case Word::ListOverride:
        if (table) {
            m_list.definingOverride = true;
            m_list.overrideListId = 0;
        }
        break;
    case Word::ListNumber:
        if (table) {
            if (m_list.definingOverride &&
                (m_list.overrides.size() < 4 * kMaxLists || m_list.overrides.contains(param)))
                m_list.overrides.insert(param, m_list.overrideListId);
        } else {
            g.para.list = std::max(param, 0);
        }
        break;
    case Word::ListLevelNumber:
        g.para.listLevel = std::clamp(param, 0, kMaxLevels - 1);
        break;
    case Word::ListText:
        // Held until the paragraph's first text, which says where the paragraph goes (which table
        // cell, if any): the group's own \pard would say none. A number that comes after the
        // paragraph's text has begun just stays where it is.
        if (g.dest == Dest::Text && !g.sink->hasContent) {
            g.dest = Dest::ListText;
            g.sink->heldBlanks.clear();
            m_list.text.clear();
            m_list.textSeen = true;
            m_list.textAround = g.chr;
        }
        break;
    case Word::Numbering:
        beginNumbering(g);
        break;
    case Word::NumberingLevel:
        if (pn)
            pn->level = std::clamp(param, 0, 9);
        break;
    case Word::NumberingBullet:
        if (pn)
            pn->level = 10;
        break;
    case Word::NumberingContinue:
        if (pn)
            pn->level = 11;
        break;
    case Word::NumberingBody:
        if (pn)
            pn->level = 0;
        break;
    case Word::NumberingDecimal:
    case Word::NumberingUpperRoman:
    case Word::NumberingLowerRoman:
    case Word::NumberingUpperLetter:
    case Word::NumberingLowerLetter:
        if (pn)
            pn->format = int(id) - int(Word::NumberingDecimal);
        break;
    case Word::NumberingStart:
        if (pn)
            pn->start = std::clamp(param, 0, 32767);
        break;
    case Word::NumberingBefore:
    case Word::NumberingAfter:
        if (pn) {
            m_list.capture = id == Word::NumberingBefore ? ListState::Capture::PnBefore
                                                         : ListState::Capture::PnAfter;
            (id == Word::NumberingBefore ? pn->before : pn->after).clear();
            g.dest = Dest::ListCapture;
        } else {
            g.dest = Dest::Skip;
        }
        break;
    default:
        break;
    }
}

// {\*\pn ...}: an old-style list's definition, of the paragraph it stands in.
void Builder::beginNumbering(GroupState& g)
{
    if (g.dest != Dest::Text && g.dest != Dest::Stylesheet) {
        g.dest = Dest::Skip;
        return;
    }
    if (m_list.pnDefs.size() < kMaxLists)
        m_list.pnDefs.append(PnDef{});
    else
        m_list.pnDefs.back() = PnDef{};
    // The group's words describe the paragraph it stands in.
    g.para.numbering = int(m_list.pnDefs.size());
    if (m_stack.size() >= 2 && m_overflow == 0)
        m_stack[m_stack.size() - 2].para.numbering = int(m_list.pnDefs.size());
    g.dest = Dest::ListTable;
}

void Builder::listCaptureText(QStringView text)
{
    QString* into = nullptr;
    const int pn = st().para.numbering;
    switch (m_list.capture) {
    case ListState::Capture::LevelText:
        if (!m_list.defs.isEmpty() && !m_list.defs.back().levels.isEmpty())
            into = &m_list.defs.back().levels.back().text;
        break;
    case ListState::Capture::PnBefore:
    case ListState::Capture::PnAfter:
        if (pn > 0)
            into = m_list.capture == ListState::Capture::PnBefore ? &m_list.pnDefs[pn - 1].before
                                                                  : &m_list.pnDefs[pn - 1].after;
        break;
    }
    if (into)
        into->append(text.first(std::min(text.size(), kMaxNumberText - into->size())));
}

void Builder::listText(QStringView text)
{
    qsizetype room = kMaxNumberText;
    for (const ListRun& run : std::as_const(m_list.text))
        room -= run.text.size();
    text = text.first(std::min(text.size(), std::max<qsizetype>(room, 0)));
    if (text.isEmpty())
        return;
    QString shown;
    for (QChar c : text)
        shown += c.unicode() >= 0xF020 && c.unicode() <= 0xF0FF ? bulletChar(c) : c;
    // A number whose group only says \plain is printed as the paragraph's text around it, as
    // the writers that give it so mean it; one formatted on its own keeps that.
    const CharState& c = st().chr == CharState{} ? m_list.textAround : st().chr;
    if (!m_list.text.isEmpty() && m_list.text.back().chr == c)
        m_list.text.back().text += shown;
    else
        m_list.text.append(ListRun{shown, c});
}

void Builder::numberParagraph(Sink& s)
{
    // The number is counted even where the writer gave it, so that a later paragraph of the
    // list without one goes on from there.
    const QString generated = generatedNumber(st().para);
    QList<ListRun> runs;
    if (std::exchange(m_list.textSeen, false))
        runs = std::exchange(m_list.text, {});
    // A writer's number that did not survive its code page (a symbol font given a two-byte
    // charset, say) is worth less than the one the list's definition makes.
    const bool unreadable = std::any_of(runs.cbegin(), runs.cend(), [](const ListRun& r) {
        return r.text.contains(QChar(QChar::ReplacementCharacter));
    });
    if (unreadable && !generated.isEmpty())
        runs.clear();
    // LibreOffice writes a space before its numbers that it does not show itself.
    while (!runs.isEmpty() && runs.front().text.startsWith(u' ')) {
        runs.front().text.remove(0, 1);
        if (runs.front().text.isEmpty())
            runs.removeFirst();
    }
    if (runs.isEmpty() && !generated.isEmpty())
        runs.append(ListRun{generated, st().chr});
    for (const ListRun& run : std::as_const(runs)) {
        if (!s.pending.isEmpty() && !(s.pendingChar == run.chr))
            flushPending(s);
        s.pendingChar = run.chr;
        s.pending += run.text;
    }
    s.number = runs.isEmpty() ? Sink::AlignedNumber{} : alignedNumber(st().para, runs);
}

// A right-aligned number ends at the first line's indent, a centred one is centred on it: the line
// starts earlier by the number's width, or half of it. The width depends on the device's fonts,
// so the reader only says which characters are the number.
Sink::AlignedNumber Builder::alignedNumber(const ParaState& p, const QList<ListRun>& runs) const
{
    if (p.list <= 0)
        return {};
    const int id = m_list.overrides.value(p.list, -1);
    const auto def = std::find_if(m_list.defs.cbegin(), m_list.defs.cend(),
                                  [id](const ListDef& d) { return d.id == id; });
    if (id < 0 || def == m_list.defs.cend() || def->levels.isEmpty())
        return {};
    const int justify = def->levels[std::min(p.listLevel, int(def->levels.size()) - 1)].justify;
    if (justify == 0)
        return {};
    // The number up to the tab or the space that follows it; what follows is not aligned.
    QString number;
    for (const ListRun& run : runs)
        number += run.text;
    const qsizetype tab = number.indexOf(u'\t');
    if (tab >= 0)
        number.truncate(tab);
    while (number.endsWith(u' '))
        number.chop(1);
    return {justify, int(number.size())};
}

QString Builder::generatedNumber(const ParaState& p)
{
    if (p.list > 0) {
        const int id = m_list.overrides.value(p.list, -1);
        const auto def = std::find_if(m_list.defs.cbegin(), m_list.defs.cend(),
                                      [id](const ListDef& d) { return d.id == id; });
        if (id < 0 || def == m_list.defs.cend() || def->levels.isEmpty())
            return p.numbering > 0 ? numberingText(p) : QString();
        const int level = std::min(p.listLevel, int(def->levels.size()) - 1);
        const ListLevelDef& l = def->levels[level];
        // Per list, the number last shown on each level; [kMaxLevels] marks the levels begun.
        if (!m_list.counters.contains(p.list) && m_list.counters.size() >= 4 * kMaxLists)
            return {};
        std::array<int, kMaxLevels + 1>& counters = m_list.counters[p.list];
        int& begun = counters[kMaxLevels];
        counters[level] = (begun & (1 << level)) ? counters[level] + 1 : l.start;
        begun = (begun | (1 << level)) & ((2 << level) - 1); // a deeper level starts again
        // The first character is the text's length (a ';' ends it); characters 0-8 stand for
        // levels' numbers.
        const int length =
            l.text.isEmpty() ? 0 : std::min<int>(l.text.front().unicode(), int(l.text.size()) - 1);
        const QStringView body = QStringView(l.text).sliced(l.text.isEmpty() ? 0 : 1, length);
        QString text;
        if (l.format == 23) {
            // A bullet's text that holds a level's number is a number's pattern left in by the
            // writer: a bullet level counts nothing, so it shows the plain bullet.
            const bool pattern = std::any_of(body.begin(), body.end(),
                                             [](QChar c) { return c.unicode() < kMaxLevels; });
            text = pattern ? QString(QChar(0x2022)) : bulletText(body.toString());
        } else {
            for (QChar c : body) {
                if (c.unicode() < kMaxLevels) {
                    const int n = c.unicode();
                    if (n < def->levels.size() && l.format != 255) {
                        const int value = (begun & (1 << n)) ? counters[n] : def->levels[n].start;
                        text += formatNumber(value, def->levels[n].format);
                    }
                } else if (c.unicode() >= 0x20) {
                    text += c;
                }
            }
        }
        if (text.isEmpty())
            return {};
        return l.follow == 1 ? text + u' ' : l.follow == 2 ? text : text + u'\t';
    }
    return numberingText(p);
}

QString Builder::numberingText(const ParaState& p)
{
    if (p.numbering > 0 && p.numbering <= m_list.pnDefs.size()) {
        const PnDef& d = m_list.pnDefs[p.numbering - 1];
        if (d.level == 11)
            return {};
        if (d.level == 10)
            return bulletText(d.before + d.after) + u'\t';
        m_list.pnCounter =
            m_list.pnCounter > 0 && m_list.lastPn == d ? m_list.pnCounter + 1 : d.start;
        m_list.lastPn = d;
        return d.before + formatNumber(m_list.pnCounter, d.format) + d.after + u'\t';
    }
    return {};
}

} // namespace rtf
