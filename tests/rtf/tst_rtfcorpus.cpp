// Reads every file of the shared RTF corpus (../shared/rtf-corpus beside the repository, read in place) and checks
// what the letter area would show:
//   expectedRows()          the facts the corpus's source suites assert (EXPECTED.tsv) that are
//                           about the shown text;
//   wordProcessorReading()  the text against a word processor's reading of the same file, kept
//                           in reference/ (remade by make-reference.sh);
//   goldenDumps()           text plus formatting runs of a few files, kept in golden/ (remade
//                           with RBW_UPDATE_GOLDEN=1);
//   letterAreaReading()     the letter area's accessible text (what a screen reader reads) of
//                           each file loaded into the control, against the reader's text and the
//                           word processor's reading.
#include "accessibility.h"
#include "builder.h"
#include "composer.h"
#include "documenttext.h"
#include "rtfreader.h"
#include "richtextbox.h"
#include "skips.h"
#include "stories.h"

#include <QAccessible>
#include <QApplication>

#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QFile>
#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString corpusRoot()
{
    return QStringLiteral(RBW_RTF_CORPUS);
}
QString testData()
{
    return QStringLiteral(RBW_RTF_TESTDATA);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

rtf::Letter readCorpusFile(const QString& rel)
{
    return rtf::read(fileBytes(corpusRoot() + u'/' + rel));
}

QStringList corpusFiles()
{
    QStringList files;
    QDirIterator it(corpusRoot(), {u"*.rtf"_s, u"*.RTF"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(corpusRoot()).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The text as the letter area shows it: paragraphs and line breaks as '\n', capitals where the
// format asks for them. The body's, or with `frame` that frame's (a header or footer).
bool inTextBox(const QTextDocument* doc, const QTextBlock& block)
{
    for (const QTextFrame* f = doc->frameAt(block.position()); f; f = f->parentFrame())
        if (f->frameFormat().intProperty(rtf::prop::AnchorKind) == int(rtf::AnchorKind::TextBox))
            return true;
    return false;
}

QStringList shownParagraphs(const QTextDocument* doc, bool applyCaps = true,
                            const QTextFrame* frame = nullptr, bool withTextBoxes = true)
{
    QStringList paragraphs;
    if (!doc)
        return paragraphs;
    const int from = frame ? frame->firstPosition() : 0;
    const int to = frame ? frame->lastPosition() : bodyEnd(doc);
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        if (!withTextBoxes && inTextBox(doc, b))
            continue;
        QString text;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const bool upper =
                applyCaps && f.charFormat().fontCapitalization() == QFont::AllUppercase;
            text += upper ? f.text().toUpper() : f.text();
        }
        text.replace(QChar::LineSeparator, u'\n');
        paragraphs << text;
    }
    return paragraphs;
}

bool isBlank(QChar c)
{
    return c.isSpace() || c == QChar::Nbsp || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

// Whitespace of any kind as one space, none at the ends; byte order marks and zero-width spaces
// dropped, as they show nothing.
QString collapseWhitespace(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (QChar c : text) {
        if (c == QChar(0xFEFF) || c == QChar(0x200B))
            continue;
        if (isBlank(c)) {
            space = true;
            continue;
        }
        if (space && !out.isEmpty())
            out += u' ';
        space = false;
        out += c;
    }
    return out;
}

QString removeWhitespace(QStringView text)
{
    QString out;
    for (QChar c : text)
        if (!isBlank(c) && c != QChar(0xFEFF) && c != QChar(0x200B))
            out += c;
    return out;
}

// EXPECTED.tsv's escapes: \\ \t \n \r \uXXXX.
QString unescape(const QString& s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        const QChar n = s[++i];
        if (n == u'\\')
            out += u'\\';
        else if (n == u't')
            out += u'\t';
        else if (n == u'n')
            out += u'\n';
        else if (n == u'r')
            out += u'\r';
        else if (n == u'u' && i + 4 < s.size()) {
            out += QChar(char16_t(s.mid(i + 1, 4).toUShort(nullptr, 16)));
            i += 4;
        } else {
            out += u'\\';
            out += n;
        }
    }
    return out;
}

struct Row {
    int line = 0;
    QString file, kind, expected, rawExpected, source, note;
};

QList<Row> expectedRows()
{
    QList<Row> rows;
    const QList<QByteArray> lines = fileBytes(corpusRoot() + u"/EXPECTED.tsv"_s).split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cols = QString::fromUtf8(lines[i]).split(u'\t');
        if (cols.size() < 5)
            continue;
        rows.append(Row{i + 1, cols[0], cols[1], unescape(cols[2]), cols[2], cols[3], cols[4]});
    }
    return rows;
}

// Rows that are about something else than what a word processor shows in the body. Matched by
// file and the row's expected column as written in EXPECTED.tsv. Such a row must not pass (it
// would mean the letter shows what it should not), and each must match a row.
struct Exception {
    const char* file;
    const char* expected;
    const char* reason;
};

const Exception kExceptions[] = {
    // Header and footer text is in the letter's header and footer, not in its body.
    {"tika/testRTFVarious.rtf", "This is the header text.",
     "header text: shown in the header, not the body"},
    {"tika/testRTFVarious.rtf", "This is the footer text.",
     "footer text: shown in the footer, not the body"},
    // Footnotes and comments are not part of the letter's text.
    {"tika/testRTFVarious.rtf", "This is a footnote.", "footnote text: not body text"},
    {"tika/testComment.rtf", "Here is a comment",
     "annotation text: a word processor shows comments beside the text"},
    // The file has two spaces there, which a word processor shows; the suite collapses them.
    {"pandoc/formatting.rtf", "This is a test of FORMATTING. This is hidden: .",
     "the suite's own convention: runs of spaces collapsed"},
};

const Exception* exceptionFor(const Row& row)
{
    for (const Exception& e : kExceptions)
        if (row.file == QLatin1StringView(e.file) &&
            row.rawExpected == QString::fromUtf8(e.expected))
            return &e;
    return nullptr;
}

// Kinds of row that are not about the shown text: a kind's name, or the start of it.
struct OtherKind {
    const char16_t* kind;
    bool prefix;
    const char16_t* reason;
};

const OtherKind kOtherKinds[] = {
    {u"markup-", true, u"markup: the source suite's own output markup"},
    {u"metadata", false, u"metadata: document info and embedded objects"},
    {u"expected-file", false,
     u"expected-file: a whole output file of the source suite, named only"},
    {u"structure", false,
     u"structure: tables, lists, links and notes described in words; the word-processor comparison covers their text"},
};

// What part of the letter a row is about, and how its text is compared: read from the row's
// note once, by the phrases of kScopePhrases.
struct Scope {
    enum class Part {
        Body,
        Pages,
        Paragraph,
        FirstParagraph,
        Run,
        CellParagraph,
        Footer,
        Footnote
    };
    enum class Whitespace { AsIs, Collapsed, Removed };
    Part part = Part::Body;
    int number = 0; // the paragraph's or the run's, from 1
    Whitespace whitespace = Whitespace::AsIs;
    bool trimmed = false;
};

int numberAfter(const QString& note, QStringView word)
{
    const qsizetype at = note.indexOf(word);
    if (at < 0)
        return -1;
    qsizetype i = at + word.size();
    while (i < note.size() && note[i] == u' ')
        ++i;
    qsizetype j = i;
    while (j < note.size() && note[j].isDigit())
        ++j;
    return j > i ? note.mid(i, j - i).toInt() : -1;
}

// A phrase of a note and the part it names; `numbered`: only with a number after the phrase,
// which is the part's number. The first phrase that applies names the part.
struct ScopePhrase {
    const char16_t* phrase;
    bool atStart; // the note starts with it, else contains it
    Scope::Part part;
    bool numbered;
    int number;
};

const ScopePhrase kScopePhrases[] = {
    {u"footnote", true, Scope::Part::Footnote, false, 0},
    {u"pages", true, Scope::Part::Pages, false, 0},
    {u"LibreOffice getLength", true, Scope::Part::FirstParagraph, false, 0},
    {u"whole", true, Scope::Part::Body, false, 0},
    {u"first run", true, Scope::Part::Run, false, 1},
    {u"run", false, Scope::Part::Run, true, 0},
    {u"footer", false, Scope::Part::Footer, false, 0},
    {u"paragraph of a", false, Scope::Part::CellParagraph, false, 0},
    {u"paragraph", false, Scope::Part::Paragraph, true, 0},
};

Scope scopeOf(const Row& row)
{
    Scope scope;
    const QString& note = row.note;
    for (const ScopePhrase& p : kScopePhrases) {
        const QString phrase = QString::fromUtf16(p.phrase);
        if (p.atStart ? !note.startsWith(phrase) : !note.contains(phrase))
            continue;
        const int n = p.numbered ? numberAfter(note, phrase) : p.number;
        if (p.numbered && n < 1)
            continue;
        scope.part = p.part;
        scope.number = n;
        break;
    }
    if (note.contains(u"removing all whitespace"))
        scope.whitespace = Scope::Whitespace::Removed;
    else if (note.contains(u"collapsing whitespace"))
        scope.whitespace = Scope::Whitespace::Collapsed;
    scope.trimmed = note.contains(u"trimmed");
    return scope;
}

// What a row is checked against: the letter's shown text, in the parts a scope can name.
struct Shown {
    const rtf::Letter& letter;
    QStringList paragraphs;
    QString text;
    QStringList lines; // the paragraphs' lines
};

QString prepared(const Scope& scope, const QString& s)
{
    switch (scope.whitespace) {
    case Scope::Whitespace::Removed:
        return removeWhitespace(s);
    case Scope::Whitespace::Collapsed:
        return collapseWhitespace(s);
    case Scope::Whitespace::AsIs:
        break;
    }
    return s;
}

QString shortened(const QString& s)
{
    return s.size() > 300 ? s.first(300) + u"…"_s : s;
}

using Problem = std::optional<QString>;

Problem fail(const Row& row, const QString& what, const QString& got)
{
    return what + u": expected \""_s + row.expected + u"\", got \""_s + shortened(got) + u'"';
}

Problem loadsOk(const Row&, const Scope&, const Shown& shown)
{
    if (shown.letter.outcome != rtf::Outcome::Ok)
        return u"does not read as a complete RTF file"_s;
    return {};
}

Problem contains(const Row& row, const Scope& scope, const Shown& shown)
{
    if (!prepared(scope, shown.text).contains(prepared(scope, row.expected)))
        return fail(row, u"contains"_s, shown.text);
    return {};
}

Problem notContains(const Row& row, const Scope& scope, const Shown& shown)
{
    if (prepared(scope, shown.text).contains(prepared(scope, row.expected)))
        return fail(row, u"not-contains"_s, shown.text);
    return {};
}

Problem containsAny(const Row& row, const Scope& scope, const Shown& shown)
{
    const QString haystack = prepared(scope, shown.text);
    for (const QString& alt : row.rawExpected.split(u'|'))
        if (haystack.contains(prepared(scope, unescape(alt))))
            return {};
    return fail(row, u"contains-any"_s, shown.text);
}

Problem length(const Row& row, const Scope& scope, const Shown& shown)
{
    const qsizetype got = scope.part == Scope::Part::FirstParagraph
                              ? (shown.paragraphs.isEmpty() ? 0 : shown.paragraphs.first().size())
                              : shown.text.size();
    const bool ok = row.expected.startsWith(u'>') ? got > row.expected.mid(1).toInt()
                                                  : got == row.expected.toInt();
    if (!ok)
        return fail(row, u"length"_s, QString::number(got));
    return {};
}

Problem pages(const Row& row, const Scope&, const Shown& shown)
{
    const QTextDocument& doc = *shown.letter.body;
    int pages = 1;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const auto policy = b.blockFormat().pageBreakPolicy();
        if ((policy & QTextFormat::PageBreak_AlwaysBefore) && b != doc.begin())
            ++pages;
        if ((policy & QTextFormat::PageBreak_AlwaysAfter) && b.next().isValid())
            ++pages;
    }
    if (pages != row.expected.toInt())
        return fail(row, u"pages"_s, QString::number(pages));
    return {};
}

Problem lineEquals(const Row& row, const Scope&, const Shown& shown)
{
    for (const QString& l : shown.lines)
        if (l.trimmed() == row.expected.trimmed())
            return {};
    return fail(row, u"no paragraph equals"_s, shown.text);
}

Problem lineStarts(const Row& row, const Scope& scope, const Shown& shown)
{
    const int n = scope.number;
    if (n > shown.lines.size() || !shown.lines[n - 1].startsWith(row.expected))
        return fail(row, u"paragraph %1 does not start so"_s.arg(n),
                    n <= shown.lines.size() ? shown.lines[n - 1] : shown.text);
    return {};
}

// Exactly one paragraph contains it: the scope's, where it names one.
Problem lineContains(const Row& row, const Scope& scope, const Shown& shown)
{
    QList<int> having;
    for (int i = 0; i < shown.lines.size(); ++i)
        if (shown.lines[i].contains(row.expected))
            having << i + 1;
    if (having.size() != 1 || (scope.number > 0 && having.first() != scope.number)) {
        QStringList numbers;
        for (int h : std::as_const(having))
            numbers << QString::number(h);
        return fail(row, u"paragraphs containing it: [%1]"_s.arg(numbers.join(u',')), shown.text);
    }
    return {};
}

Problem equalsText(const Row& row, const Scope& scope, const Shown& shown)
{
    switch (scope.part) {
    case Scope::Part::Body:
        if (scope.whitespace == Scope::Whitespace::AsIs
                ? shown.text.trimmed() != row.expected.trimmed()
                : prepared(scope, shown.text) != prepared(scope, row.expected))
            return fail(row, u"whole text"_s, shown.text);
        return {};
    case Scope::Part::Footer: {
        const QTextFrame* frame = nullptr;
        using V = rtf::StoryVariant;
        for (V v : {V::Default, V::Right, V::Left, V::First})
            if (!frame)
                frame = storyFrame(shown.letter.body.get(), rtf::StoryKind::Footer, v);
        const QString footer =
            frame ? shownParagraphs(shown.letter.body.get(), true, frame).join(u'\n') : QString();
        if (footer.trimmed() != row.expected.trimmed())
            return fail(row, u"footer"_s, footer);
        return {};
    }
    case Scope::Part::Run: {
        // Runs of the first paragraph, as the document keeps them.
        const int n = scope.number;
        QStringList runs;
        if (shown.letter.body->begin().isValid())
            for (auto it = shown.letter.body->begin().begin(); !it.atEnd(); ++it)
                runs << it.fragment().text();
        if (n > runs.size() || runs[n - 1] != row.expected)
            return fail(row, u"run %1 of [%2]"_s.arg(n).arg(runs.join(u'|')),
                        n <= runs.size() ? runs[n - 1] : QString());
        return {};
    }
    case Scope::Part::CellParagraph:
        for (const QString& p : shown.paragraphs)
            for (const QString& cell : p.split(u'\t'))
                if (cell.trimmed() == row.expected)
                    return {};
        return fail(row, u"no paragraph equals"_s, shown.text);
    case Scope::Part::Paragraph: {
        const int n = scope.number;
        const QString got = n <= shown.paragraphs.size() ? shown.paragraphs[n - 1] : QString();
        if ((scope.trimmed ? got.trimmed() : got) != row.expected)
            return fail(row, u"paragraph %1"_s.arg(n), got);
        return {};
    }
    default:
        return u"scope not understood: "_s + row.note;
    }
}

using Part = Scope::Part;

// Each kind of row, the parts of the letter it may be about, and its check.
struct KindCheck {
    const char16_t* kind;
    std::initializer_list<Part> parts;
    Problem (*check)(const Row&, const Scope&, const Shown&);
};

const KindCheck kKinds[] = {
    {u"loads-ok", {Part::Body}, loadsOk},
    {u"contains", {Part::Body}, contains},
    {u"not-contains", {Part::Body}, notContains},
    {u"contains-any", {Part::Body}, containsAny},
    {u"length", {Part::Body, Part::FirstParagraph}, length},
    {u"count", {Part::Pages}, pages},
    {u"line-equals", {Part::Body}, lineEquals},
    {u"line-starts", {Part::Paragraph}, lineStarts},
    {u"line-contains", {Part::Body, Part::Paragraph}, lineContains},
    {u"equals-text",
     {Part::Body, Part::Paragraph, Part::Run, Part::CellParagraph, Part::Footer},
     equalsText},
};

// Why a row is not about the shown text, or an empty string when it is.
QString notApplicable(const Row& row)
{
    for (const OtherKind& k : kOtherKinds) {
        const QString kind = QString::fromUtf16(k.kind);
        if (k.prefix ? row.kind.startsWith(kind) : row.kind == kind)
            return QString::fromUtf16(k.reason);
    }
    const Scope scope = scopeOf(row);
    if (scope.part == Part::Footnote)
        return u"footnote scope: footnotes are not body text"_s;
    if (row.kind == u"count" && scope.part != Part::Pages)
        return u"count of something else than pages: "_s + row.note;
    return {};
}

// Checks one applicable row; returns what went wrong, or nothing.
Problem check(const Row& row, const rtf::Letter& letter)
{
    const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindCheck& k) {
        return row.kind == QStringView(k.kind);
    });
    if (kind == std::end(kKinds))
        return u"kind not understood: "_s + row.kind;
    const Scope scope = scopeOf(row);
    if (std::find(kind->parts.begin(), kind->parts.end(), scope.part) == kind->parts.end())
        return u"scope not understood: "_s + row.note;
    Shown shown{letter, shownParagraphs(letter.body.get()), {}, {}};
    shown.text = shown.paragraphs.join(u'\n');
    for (const QString& p : std::as_const(shown.paragraphs))
        shown.lines << p.split(u'\n');
    return kind->check(row, scope, shown);
}

// Files a letter could be written from: body text files, not the deliberately damaged fail_*
// fixtures, not empty or non-RTF files, and with a word processor's reading that has text.
QString notLetterLike(const QString& rel, const rtf::Letter& letter, const QString& reference)
{
    if (QFileInfo(rel).fileName().contains(u"_fail_"))
        return u"deliberately damaged fixture"_s;
    if (letter.outcome == rtf::Outcome::NotRtf)
        return u"not RTF"_s;
    if (reference.isNull())
        return u"the word processor could not read it"_s;
    if (collapseWhitespace(reference).isEmpty())
        return u"no text in the word processor's reading"_s;
    return {};
}

QString referencePath(const QString& rel)
{
    QString txt = rel;
    txt.replace(QRegularExpression(u"\\.rtf$"_s, QRegularExpression::CaseInsensitiveOption),
                u".txt"_s);
    const bool gpl = rel.startsWith(u"pandoc/") || rel.startsWith(u"rtf2latex2e/");
    return testData() + (gpl ? u"/reference/gpl/"_s : u"/reference/"_s) + txt;
}

// Our side of the comparison: pictures and objects are in the letter as images (U+FFFC), which
// the word processor's text export leaves out; \caps is formatting, which it leaves out too.
// Without `withTextBoxes`, the text boxes' paragraphs are left out, as a screen reader meets them
// as objects of their own.
QString normaliseOurs(const QTextDocument* doc, bool withTextBoxes = true)
{
    return collapseWhitespace(shownParagraphs(doc, false, nullptr, withTextBoxes)
                                  .join(u'\n')
                                  .remove(QChar::ObjectReplacementCharacter));
}

// Files whose reading differs from the word processor's for a known reason: the word processor's
// own ways ("word processor: ..."), or what the letter does not show yet. The comparison does not
// fail on these; a listed file that starts to match fails it, so that the list stays true.
struct KnownDifference {
    const char* file;
    const char* reason;
};

const KnownDifference kKnownDifferences[] = {
    // The word processor's quirks
    {"pandoc/formatting.rtf", "word processor: its text export keeps hidden (\\v) text"},
    {"rtfjs/sample_source.rtf", "word processor: its text export keeps hidden (\\v) text"},
    {"rtfpipe/Issue50-1.rtf", "word processor: its text export keeps hidden (\\v) text"},
    {"rtfpipe/Issue51.rtf", "word processor: its text export keeps hidden (\\v) text"},
    {"rtfpipe/rtf2xml/old3_from_web.rtf",
     "word processor: its text export keeps hidden (\\v) text"},
    {"rtf-parser-rs/RTF-test.rtf",
     "word processor: does not take the file for RTF and shows its source"},
    {"rtf-parser-rs/file-sample_100kB.rtf",
     "word processor: stops at the brace that closes the document; the letter reads the text after it"},
    {"striprtf-r/brace_mismatch_2.rtf",
     "word processor: stops at the brace that closes the document; the letter reads the text after it"},
    {"rtfjs/import-image_source.rtf",
     "word processor: a font named Symbol without \\fcharset2 is no symbol font to it (shows \u00B7 for the bullet)"},
    {"rtfpipe/RtfParserTest_5.rtf",
     "word processor: keeps Symbol glyphs in the private use area (U+F02D) where the letter shows the character (\u2212)"},
    {"rtfparserkit/testJapaneseUtf8Encoding.rtf",
     "word processor: ignores the font's \\cpg65001 and shows the UTF-8 bytes as Latin"},
    {"tika/testRTFHyperlinkAndStyles.rtf",
     "word processor: \\fcharset1 (default) is no code page to it; the letter takes the document's \\ansicpg1252"},
    {"tika/testRTFInvalidUnicode.rtf",
     "word processor: shows '?' for unpaired surrogates and drops the space after; the letter shows U+FFFD"},
    {"tika/testRTFTIKA_2883.rtf",
     "word processor: shows the RTF-only rendering of the wrapped HTML with the link's address; the letter shows the HTML"},
    // Lists: whose numbers count
    {"pandoc/list_complex.rtf",
     "word processor: makes the numbers of \\ls lists from the list table; the letter shows the writer's \\listtext, as the writers' own word processors do"},
    {"pandoc/list_multiparagraph.rtf",
     "word processor: makes the numbers of \\ls lists from the list table; the letter shows the writer's \\listtext, as the writers' own word processors do"},
    {"pandoc/list_simple.rtf",
     "word processor: makes the numbers of \\ls lists from the list table; the letter shows the writer's \\listtext, as the writers' own word processors do"},
    {"pandoc/writer.rtf",
     "word processor: gives the paragraphs of a list that has no definition its own bullet; the letter shows the writer's \\listtext"},
    {"rtfpipe/ListGoogle.rtf",
     "word processor: its own bullet (\u2022) for a \\leveltext whose ';' the \\u's fallback took; the letter shows the writer's \u25CF (\\listtext)"},
    {"striprtf-py/issue_63.rtf",
     "word processor: leaves out the \\listtext of a list that has no definition; the letter shows the writer's number"},
    {"striprtf-r/special-chars.rtf",
     "word processor: makes the numbers of \\ls lists from the list table; the letter shows the writer's \\listtext, as the writers' own word processors do"},
    {"tika/testRTFJapanese.rtf",
     "word processor: makes the numbers of \\ls lists from the list table; the letter shows the writer's \\listtext, as the writers' own word processors do"},
    {"tika/testRTFListLibreOffice.rtf",
     "word processor: makes the numbers of \\ls lists from the list table; the letter shows the writer's \\listtext, as the writers' own word processors do"},
    {"tika/testRTFListMicrosoftWord.rtf",
     "word processor: makes the numbers of \\ls lists from the list table; the letter shows the writer's \\listtext, as the writers' own word processors do"},
    {"pandoc/list_legacy.rtf",
     "word processor: its reading has no numbers for old-style (\\pn) lists without \\pntext"},
    // Tables, fields and shapes
    {"pandoc/table_simple.rtf",
     "word processor: drops a row's cells beyond its one \\cellx; the letter shows them"},
    {"tika/testRTFTableCellSeparation2.rtf",
     "word processor: runs the text of cells without a row end together (\"StationFax\")"},
    {"rtfpipe/Issue46.rtf",
     "word processor: a SYMBOL field's Wingdings glyph as its number (J); the letter shows the character (\u263A)"},
    {"tika/testRTFVarious.rtf",
     "text boxes: the word processor places shapes' text apart from the body"},
};

QString knownDifference(const QString& rel)
{
    for (const KnownDifference& k : kKnownDifferences)
        if (rel == QLatin1StringView(k.file))
            return QString::fromUtf8(k.reason);
    return {};
}

// Formatting dump for the golden files.
QString escaped(const QString& s)
{
    QString out;
    for (QChar c : s) {
        if (c == u'\\')
            out += u"\\\\"_s;
        else if (c == u'"')
            out += u"\\\""_s;
        else if (c == u'\t')
            out += u"\\t"_s;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
                 (c.unicode() >= 0x80 && c.unicode() < 0xA0) ||
                 c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph ||
                 c.category() == QChar::Other_Format || c.category() == QChar::Other_PrivateUse ||
                 (c.category() == QChar::Separator_Space && c != u' ') || c.isSurrogate())
            out += u"\\u%1"_s.arg(c.unicode(), 4, 16, QLatin1Char('0'))
                       .toUpper()
                       .replace(u"\\U"_s, u"\\u"_s);
        else
            out += c;
    }
    return out;
}

QString alignmentName(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return u"centre"_s;
    if (a & Qt::AlignRight)
        return u"right"_s;
    if (a & Qt::AlignJustify)
        return u"justify"_s;
    return u"left"_s;
}

QString dump(const QString& rel, const rtf::Letter& letter)
{
    QString out = u"# "_s + rel + u": paragraphs (alignment, indents in px) and their runs\n"_s +
                  u"# remade with RBW_UPDATE_GOLDEN=1\n"_s;
    for (QTextBlock b = letter.body->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        out += u"P align=%1 left=%2 right=%3 first=%4\n"_s.arg(alignmentName(bf.alignment()))
                   .arg(bf.leftMargin())
                   .arg(bf.rightMargin())
                   .arg(bf.textIndent());
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            QStringList attrs;
            if (cf.fontWeight() >= QFont::Bold)
                attrs << u"b"_s;
            if (cf.fontItalic())
                attrs << u"i"_s;
            if (cf.underlineStyle() != QTextCharFormat::NoUnderline)
                attrs << u"u"_s;
            const QStringList families = cf.fontFamilies().toStringList();
            attrs << u"font=\"%1\""_s.arg(families.value(0));
            attrs << u"size=%1"_s.arg(cf.fontPointSize());
            attrs << u"colour=%1"_s.arg(cf.hasProperty(QTextFormat::ForegroundBrush)
                                            ? cf.foreground().color().name()
                                            : u"auto"_s);
            out += u"  \""_s + escaped(f.text()) + u"\" "_s + attrs.join(u' ') + u'\n';
        }
    }
    return out;
}

// Word, LibreOffice, TextEdit, WordPad, AbiWord, an Outlook export and a report generator.
const char* const kGoldenFiles[] = {
    "striprtf-r/msword.rtf",                          // Word 2007 or later
    "striprtf-r/libre.rtf",                           // LibreOffice
    "rtfpipe/rtf2xml/os_x_text_edit_faces_mixed.rtf", // TextEdit
    "tika/testRTFWordPadCzechCharacters.rtf",         // WordPad
    "striprtf-r/abiword.rtf",                         // AbiWord
    "tika/testRTFBoldItalic.rtf",                     // Word, character formatting
    "rtf-parser-rs/google-docs.rtf",                  // Aspose, for Google Docs
};

} // namespace

class TestRtfCorpus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyFileReads();
    void tokensSplitAheadReadAlike();
    void copiedInPiecesAsCloned();
    void expectedRows();
    void wordProcessorReading();
    void letterAreaReading();
    void goldenDumps_data();
    void goldenDumps();
};

void TestRtfCorpus::initTestCase()
{
    if (!QFileInfo(corpusRoot()).isDir())
        RBW_SKIP_OUTSIDE_CI(
            qPrintable(u"No RTF corpus at %1: nothing to check"_s.arg(corpusRoot())));
}

void TestRtfCorpus::everyFileReads()
{
    const QStringList files = corpusFiles();
    QVERIFY(!files.isEmpty());
    for (const QString& rel : files) {
        const rtf::Letter letter = readCorpusFile(rel);
        QVERIFY2(letter.body, qPrintable(rel));
    }
}

// Long files are split into tokens on a thread of their own; every file must read the same so
// as it does when the tokens are split as the reader goes, two-byte code pages included.
void TestRtfCorpus::tokensSplitAheadReadAlike()
{
    const QStringList files = corpusFiles();
    QVERIFY(!files.isEmpty());
    for (const QString& rel : files) {
        const QByteArray bytes = fileBytes(corpusRoot() + u'/' + rel);
        const rtf::Letter here = rtf::read(bytes, {}, rtf::TokenFeed::Mode::Here);
        const rtf::Letter ahead = rtf::read(bytes, {}, rtf::TokenFeed::Mode::Ahead);
        QVERIFY2(ahead.outcome == here.outcome, qPrintable(rel));
        QVERIFY2(ahead.body->toHtml() == here.body->toHtml(), qPrintable(rel));
        QVERIFY2(ahead.sections.size() == here.sections.size(), qPrintable(rel));
    }
}

// The letter area composes a long letter's pages on a copy it makes in pieces, one a turn of the
// event loop; every file copied so, in pieces of a few paragraphs, must be the copy printing composes
// on (a clone that keeps the first paragraph's own marks): the same paragraphs and runs with the
// same formats, and the same frames.
void TestRtfCorpus::copiedInPiecesAsCloned()
{
    const QStringList files = corpusFiles();
    QVERIFY(!files.isEmpty());
    const std::function<QStringList(const QTextFrame*)> frames = [&](const QTextFrame* frame) {
        QStringList out;
        for (const QTextFrame* child : frame->childFrames())
            out << u"%1-%2 %3"_s.arg(child->firstPosition())
                       .arg(child->lastPosition())
                       .arg(child->frameFormat().properties().size())
                << frames(child);
        return out;
    };
    // A format's object (the table, frame or list it belongs to) by where the object begins:
    // documents number their objects each in their own order.
    const auto objectAt = [](const QTextDocument& doc, const QTextFormat& f) {
        const int index = f.objectIndex();
        if (index < 0)
            return QString();
        const QTextObject* object = doc.object(index);
        if (const auto* frame = qobject_cast<const QTextFrame*>(object))
            return u"frame at %1"_s.arg(frame->firstPosition());
        if (const auto* list = qobject_cast<const QTextList*>(object))
            return u"list from %1"_s.arg(list->count() > 0 ? list->item(0).position() : -1);
        return u"object"_s;
    };
    const auto comparable = [&](const QTextDocument& doc, QTextFormat f) {
        const QString object = objectAt(doc, f);
        f.clearProperty(QTextFormat::ObjectIndex);
        return std::pair(f, object);
    };
    for (const QString& rel : files) {
        const rtf::Letter letter = readCorpusFile(rel);
        const std::unique_ptr<QTextDocument> clone = page::letterCopy(*letter.body);
        page::LetterCopy pieces(*letter.body);
        while (!pieces.copyMore(300)) { }
        const std::shared_ptr<QTextDocument> copy = pieces.take();
        QVERIFY2(copy, qPrintable(rel));
        QCOMPARE(copy->characterCount(), clone->characterCount());
        QCOMPARE(copy->blockCount(), clone->blockCount());
        QVERIFY2(copy->toHtml() == clone->toHtml(), qPrintable(rel));
        QVERIFY2(frames(copy->rootFrame()) == frames(clone->rootFrame()), qPrintable(rel));
        QVERIFY2(copy->rootFrame()->frameFormat() == clone->rootFrame()->frameFormat(),
                 qPrintable(rel));
        for (QTextBlock a = copy->begin(), b = clone->begin(); a.isValid() && b.isValid();
             a = a.next(), b = b.next()) {
            QVERIFY2(comparable(*copy, a.blockFormat()) == comparable(*clone, b.blockFormat()) &&
                         comparable(*copy, a.charFormat()) == comparable(*clone, b.charFormat()),
                     qPrintable(u"%1, paragraph %2"_s.arg(rel).arg(a.blockNumber())));
            auto x = a.begin(), y = b.begin();
            for (; !x.atEnd() && !y.atEnd(); ++x, ++y)
                QVERIFY2(x.fragment().text() == y.fragment().text() &&
                             comparable(*copy, x.fragment().charFormat()) ==
                                 comparable(*clone, y.fragment().charFormat()),
                         qPrintable(u"%1, paragraph %2"_s.arg(rel).arg(a.blockNumber())));
            QVERIFY2(x.atEnd() && y.atEnd(), qPrintable(rel));
        }
    }
}

void TestRtfCorpus::expectedRows()
{
    const QList<Row> rows = ::expectedRows();
    QVERIFY(!rows.isEmpty());
    QHash<QString, std::shared_ptr<rtf::Letter>> letters;
    int applicable = 0, passing = 0;
    QMap<QString, int> notApplicableReasons;
    QStringList failures;
    QSet<const Exception*> used;
    for (const Row& row : rows) {
        const QString why = notApplicable(row);
        if (!why.isEmpty()) {
            ++notApplicableReasons[why.section(u':', 0, 0)];
            continue;
        }
        auto& letter = letters[row.file];
        if (!letter)
            letter = std::make_shared<rtf::Letter>(readCorpusFile(row.file));
        const std::optional<QString> problem = check(row, *letter);
        const QString where =
            u"%1 (EXPECTED.tsv:%2, %3)"_s.arg(row.file).arg(row.line).arg(row.kind);
        if (const Exception* exception = exceptionFor(row)) {
            used.insert(exception);
            const QString reason = QString::fromUtf8(exception->reason);
            ++notApplicableReasons[u"exceptions table: "_s + reason.section(u':', 0, 0)];
            if (!problem)
                failures << where + u": passes, but is not about the shown text: "_s + reason;
            continue;
        }
        ++applicable;
        if (problem)
            failures << where + u": "_s + *problem;
        else
            ++passing;
    }
    for (const Exception& e : kExceptions)
        if (!used.contains(&e))
            failures << u"%1: an exception that matches no applicable row: %2"_s.arg(
                QString::fromUtf8(e.file), QString::fromUtf8(e.expected));
    qInfo("EXPECTED.tsv: %lld rows; %d applicable, %d passing", qlonglong(rows.size()), applicable,
          passing);
    for (auto it = notApplicableReasons.cbegin(); it != notApplicableReasons.cend(); ++it)
        qInfo("  not applicable: %d x %s", it.value(), qPrintable(it.key()));
    for (const QString& f : std::as_const(failures))
        qWarning("  FAILS %s", qPrintable(f));
    QVERIFY2(failures.isEmpty(), qPrintable(u"%1 rows fail"_s.arg(failures.size())));
}

void TestRtfCorpus::wordProcessorReading()
{
    if (!QFileInfo(testData() + u"/reference"_s).isDir())
        RBW_SKIP_OUTSIDE_CI(
            "No word-processor readings in tests/rtf/reference: run tests/rtf/make-reference.sh");
    int letterLike = 0, matching = 0;
    QStringList others, differences, knownList, nowMatching;
    for (const QString& rel : corpusFiles()) {
        const rtf::Letter letter = readCorpusFile(rel);
        QFile ref(referencePath(rel));
        const QString reference =
            ref.open(QIODevice::ReadOnly) ? QString::fromUtf8(ref.readAll()) : QString();
        if (const QString why = notLetterLike(rel, letter, reference); !why.isEmpty()) {
            others << rel + u": not letter-like: "_s + why;
            continue;
        }
        ++letterLike;
        const QStringList want = collapseWhitespace(reference).split(u' ', Qt::SkipEmptyParts);
        const QStringList got = normaliseOurs(letter.body.get()).split(u' ', Qt::SkipEmptyParts);
        const QString known = knownDifference(rel);
        qsizetype i = 0;
        while (i < want.size() && i < got.size() && want[i] == got[i])
            ++i;
        if (i == want.size() && i == got.size()) {
            ++matching;
            if (!known.isEmpty())
                nowMatching << rel;
            continue;
        }
        const auto around = [i](const QStringList& words) {
            const qsizetype from = std::max<qsizetype>(0, i - 3);
            return words.mid(from, i - from).join(u' ') + u" [["_s + words.mid(i, 6).join(u' ') +
                   u"]]"_s;
        };
        const QString difference =
            u"%1: word %2 of %3/%4: reference \"%5\", reader \"%6\""_s.arg(rel)
                .arg(i + 1)
                .arg(want.size())
                .arg(got.size())
                .arg(around(want), around(got));
        (known.isEmpty() ? differences : knownList)
            << difference + (known.isEmpty() ? QString() : u"\n      "_s + known);
    }
    qInfo("Word-processor reading: %d of %d letter-like files match word for word (%.0f%%)",
          matching, letterLike, letterLike ? 100.0 * matching / letterLike : 0.0);
    for (const QString& d : std::as_const(knownList))
        qInfo("  differs, known: %s", qPrintable(d));
    for (const QString& m : std::as_const(nowMatching))
        qWarning("  MATCHES NOW, take it out of the known differences: %s", qPrintable(m));
    for (const QString& o : std::as_const(others))
        qInfo("  %s", qPrintable(o));
    for (const QString& d : std::as_const(differences))
        qWarning("  DIFFERS %s", qPrintable(d));
    QVERIFY(letterLike > 0);
    QVERIFY2(
        differences.isEmpty(),
        qPrintable(u"%1 letter-like files differ for no known reason"_s.arg(differences.size())));
    // A known difference that is gone, or names no letter-like file, is one no longer known.
    QVERIFY2(nowMatching.isEmpty(),
             qPrintable(u"%1 known differences match now"_s.arg(nowMatching.size())));
    for (const KnownDifference& k : kKnownDifferences)
        QVERIFY2(std::any_of(knownList.cbegin(), knownList.cend(),
                             [&k](const QString& d) {
                                 return d.startsWith(QString::fromUtf8(k.file) + u':');
                             }),
                 qPrintable(u"a known difference of no letter-like file: "_s + k.file));
}

// A screen reader gets the body in order, without the marks where frames begin and end; the
// headers, footers and text boxes are objects of their own, a box one object character where it
// stands. Read that way, every letter-like file reads as the reader's text does with its boxes
// left out. Counted over every file the word processor read (its reading may be empty; a file
// the letter area does not load reads as nothing), and over the letter-like ones.
void TestRtfCorpus::letterAreaReading()
{
    if (!QFileInfo(testData() + u"/reference"_s).isDir())
        RBW_SKIP_OUTSIDE_CI(
            "No word-processor readings in tests/rtf/reference: run tests/rtf/make-reference.sh");
    QAccessible::installFactory(accessibility::factory);
    int read = 0, readMatching = 0, letterLike = 0, matching = 0;
    QStringList differences, otherwise;
    for (const QString& rel : corpusFiles()) {
        QFile ref(referencePath(rel));
        if (!ref.open(QIODevice::ReadOnly))
            continue;
        const QString reference = QString::fromUtf8(ref.readAll());
        const rtf::Letter letter = readCorpusFile(rel);
        const bool isLetterLike = notLetterLike(rel, letter, reference).isEmpty();
        ++read;
        letterLike += isLetterLike;
        letter::RichTextBox box;
        QString got;
        if (box.LoadFile(corpusRoot() + u'/' + rel)) {
            QAccessibleInterface* area = QAccessible::queryAccessibleInterface(&box);
            QVERIFY(area && area->textInterface());
            const QString text = area->text(QAccessible::Value);
            QCOMPARE(area->textInterface()->characterCount(), text.size());
            got = collapseWhitespace(QString(text).remove(QChar::ObjectReplacementCharacter));
        } else if (isLetterLike) {
            differences << rel + u": not loaded"_s;
        }
        const QString want = collapseWhitespace(reference);
        readMatching += got == want;
        matching += isLetterLike && got == want;
        if (got != want)
            otherwise << rel + (isLetterLike ? QString() : u" (not letter-like)"_s);
        const QString reader = normaliseOurs(letter.body.get(), false);
        if (isLetterLike && got != reader) {
            qsizetype i = 0;
            while (i < got.size() && i < reader.size() && got[i] == reader[i])
                ++i;
            differences
                << u"%1: at character %2: reader \"%3\", letter area \"%4\""_s.arg(rel).arg(i).arg(
                       reader.mid(std::max<qsizetype>(0, i - 20), 60),
                       got.mid(std::max<qsizetype>(0, i - 20), 60));
        }
    }
    qInfo("Letter area's accessible text: %d of %d files the word processor read match its "
          "reading word for word (%d of %d letter-like files)",
          readMatching, read, matching, letterLike);
    for (const QString& o : std::as_const(otherwise))
        qInfo("  reads otherwise: %s", qPrintable(o));
    for (const QString& d : std::as_const(differences))
        qWarning("  DIFFERS FROM THE READER %s", qPrintable(d));
    QVERIFY(letterLike > 0);
    QVERIFY2(differences.isEmpty(),
             qPrintable(u"%1 files read otherwise in the letter area"_s.arg(differences.size())));
}

void TestRtfCorpus::goldenDumps_data()
{
    QTest::addColumn<QString>("file");
    for (const char* f : kGoldenFiles)
        QTest::newRow(f) << QString::fromUtf8(f);
}

void TestRtfCorpus::goldenDumps()
{
    QFETCH(QString, file);
    const QString actual = dump(file, readCorpusFile(file));
    QString goldenName = file;
    goldenName.replace(QRegularExpression(u"\\.rtf$"_s), u".txt"_s);
    const QString goldenPath = testData() + u"/golden/"_s + goldenName;
    if (qEnvironmentVariableIntValue("RBW_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(goldenPath).path());
        QFile out(goldenPath);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(actual.toUtf8());
        return;
    }
    const QString golden = QString::fromUtf8(fileBytes(goldenPath));
    QVERIFY2(
        !golden.isEmpty(),
        qPrintable(u"no golden dump at %1; make it with RBW_UPDATE_GOLDEN=1"_s.arg(goldenPath)));
    const QStringList want = golden.split(u'\n');
    const QStringList got = actual.split(u'\n');
    for (qsizetype i = 0; i < std::max(want.size(), got.size()); ++i)
        QVERIFY2(want.value(i) == got.value(i),
                 qPrintable(u"line %1: golden \"%2\", now \"%3\""_s.arg(i + 1).arg(want.value(i),
                                                                                   got.value(i))));
}

QTEST_MAIN(TestRtfCorpus)
#include "tst_rtfcorpus.moc"
