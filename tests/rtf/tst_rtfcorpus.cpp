// Reads every file of the shared RTF corpus (../shared/rtf-corpus beside the repository, read in place) and checks
// what the letter area would show:
//   expectedRows()          the facts the corpus's source suites assert (EXPECTED.tsv) that are
//                           about the shown text;
//   wordProcessorReading()  the text against a word processor's reading of the same file, kept
//                           in reference/ (remade by make-reference.sh);
//   goldenDumps()           text plus formatting runs of a few files, kept in golden/ (remade
//                           with RBW_UPDATE_GOLDEN=1).
#include "builder.h"
#include "documenttext.h"
#include "rtfreader.h"
#include "skips.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QtTest>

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
QStringList shownParagraphs(const QTextDocument* doc, bool applyCaps = true,
                            const QTextFrame* frame = nullptr)
{
    QStringList paragraphs;
    if (!doc)
        return paragraphs;
    const int from = frame ? frame->firstPosition() : 0;
    const int to = frame ? frame->lastPosition() : bodyEnd(doc);
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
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

// Rows that are about something else than what a word processor shows in the body, or that
// wait for a feature a colleague is building. Matched by file and the row's expected column as
// written in EXPECTED.tsv. A pending row that starts to pass is reported so it can be removed.
struct Exception {
    const char* file;
    const char* expected;
    const char* reason; // "pending: ..." for rows waiting for a feature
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
    // Keywords and subject are document info, which the letter keeps out of the body.
    {"tika/testRTFVarious.rtf", "Keyword1 Keyword2", "document info (\\keywords), not body text"},
    {"tika/testRTFVarious.rtf", "Subject is here", "document info (\\subject), not body text"},
    // The file has two spaces there, which a word processor shows; the suite collapses them.
    {"pandoc/formatting.rtf", "This is a test of FORMATTING. This is hidden: .",
     "the suite's own convention: runs of spaces collapsed"},
    // Table layout
    {"striprtf-r/chinese-sas.rtf", "20", "pending: tables (row count)"},
    {"tika/testRTFVarious.rtf", "Row 1 column 1 Row 2 column 1 Row 1 column 2 Row 2 column 2",
     "two-column section read in column order: a plain-text extractor's order, a word processor keeps the text order"},
};

const Exception* exceptionFor(const Row& row)
{
    for (const Exception& e : kExceptions)
        if (row.file == QLatin1StringView(e.file) &&
            row.rawExpected == QString::fromUtf8(e.expected))
            return &e;
    return nullptr;
}

// Why a row is not about the shown text, or an empty string when it is.
QString notApplicable(const Row& row)
{
    if (row.kind.startsWith(u"markup-"))
        return u"markup: the source suite's own output markup"_s;
    if (row.kind == u"metadata")
        return u"metadata: document info and embedded objects"_s;
    if (row.kind == u"expected-file")
        return u"expected-file: a whole output file of the source suite, named only"_s;
    if (row.kind == u"structure")
        return u"structure: tables, lists, links and notes described in words; the word-processor comparison covers their text"_s;
    if (row.note.startsWith(u"footnote"))
        return u"footnote scope: footnotes are not body text"_s;
    if (row.kind == u"count" && !row.note.startsWith(u"pages"))
        return u"count of something else than pages: "_s + row.note;
    return {};
}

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

// Checks one applicable row; returns what went wrong, or nothing.
std::optional<QString> check(const Row& row, const rtf::Letter& letter)
{
    const QStringList paragraphs = shownParagraphs(letter.body.get());
    const QString text = paragraphs.join(u'\n');
    QStringList lines;
    for (const QString& p : paragraphs)
        lines << p.split(u'\n');
    const bool collapse = row.note.contains(u"collapsing whitespace");
    const bool noWhitespace = row.note.contains(u"removing all whitespace");
    const auto prepare = [&](const QString& s) {
        return noWhitespace ? removeWhitespace(s) : collapse ? collapseWhitespace(s) : s;
    };
    const QString haystack = prepare(text);
    const QString want = prepare(row.expected);
    const auto shortened = [](const QString& s) {
        return s.size() > 300 ? s.first(300) + u"…"_s : s;
    };
    const auto fail = [&](const QString& what, const QString& got) {
        return std::optional<QString>(what + u": expected \""_s + row.expected + u"\", got \""_s +
                                      shortened(got) + u'"');
    };

    if (row.kind == u"loads-ok") {
        if (letter.outcome != rtf::Outcome::Ok)
            return u"does not read as a complete RTF file"_s;
        return {};
    }
    if (row.kind == u"contains") {
        if (!haystack.contains(want))
            return fail(u"contains"_s, text);
        return {};
    }
    if (row.kind == u"not-contains") {
        if (haystack.contains(want))
            return fail(u"not-contains"_s, text);
        return {};
    }
    if (row.kind == u"contains-any") {
        for (const QString& alt : row.rawExpected.split(u'|'))
            if (haystack.contains(prepare(unescape(alt))))
                return {};
        return fail(u"contains-any"_s, text);
    }
    if (row.kind == u"length") {
        const qsizetype got = row.note.startsWith(u"LibreOffice getLength")
                                  ? (paragraphs.isEmpty() ? 0 : paragraphs.first().size())
                                  : text.size();
        const bool ok = row.expected.startsWith(u'>') ? got > row.expected.mid(1).toInt()
                                                      : got == row.expected.toInt();
        if (!ok)
            return fail(u"length"_s, QString::number(got));
        return {};
    }
    if (row.kind == u"count") { // pages
        int pages = 1;
        for (QTextBlock b = letter.body->begin(); b.isValid(); b = b.next()) {
            const auto policy = b.blockFormat().pageBreakPolicy();
            if ((policy & QTextFormat::PageBreak_AlwaysBefore) && b != letter.body->begin())
                ++pages;
            if ((policy & QTextFormat::PageBreak_AlwaysAfter) && b.next().isValid())
                ++pages;
        }
        if (pages != row.expected.toInt())
            return fail(u"pages"_s, QString::number(pages));
        return {};
    }
    if (row.kind == u"line-equals") {
        for (const QString& l : lines)
            if (l.trimmed() == row.expected.trimmed())
                return {};
        return fail(u"no paragraph equals"_s, text);
    }
    if (row.kind == u"line-starts") {
        const int n = numberAfter(row.note, u"paragraph");
        if (n < 1 || n > lines.size() || !lines[n - 1].startsWith(row.expected))
            return fail(u"paragraph %1 does not start so"_s.arg(n),
                        n >= 1 && n <= lines.size() ? lines[n - 1] : text);
        return {};
    }
    if (row.kind == u"line-contains") {
        QList<int> having;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(row.expected))
                having << i + 1;
        const int n = numberAfter(row.note, u"paragraph");
        if (having.size() != 1 || (n > 0 && having.first() != n)) {
            QStringList numbers;
            for (int h : std::as_const(having))
                numbers << QString::number(h);
            return fail(u"paragraphs containing it: [%1]"_s.arg(numbers.join(u',')), text);
        }
        return {};
    }
    if (row.kind == u"equals-text") {
        const QString& note = row.note;
        if (noWhitespace || note.startsWith(u"whole")) {
            if (noWhitespace ? haystack != want : text.trimmed() != row.expected.trimmed())
                return fail(u"whole text"_s, text);
            return {};
        }
        if (note.contains(u"footer")) {
            const QTextFrame* frame = nullptr;
            using V = rtf::StoryVariant;
            for (V v : {V::Default, V::Right, V::Left, V::First})
                if (!frame)
                    frame = storyFrame(letter.body.get(), rtf::StoryKind::Footer, v);
            const QString footer =
                frame ? shownParagraphs(letter.body.get(), true, frame).join(u'\n') : QString();
            if (footer.trimmed() != row.expected.trimmed())
                return fail(u"footer"_s, footer);
            return {};
        }
        if (note.contains(u"run")) {
            // Runs of the first paragraph, as the document keeps them.
            const int n = note.startsWith(u"first run") ? 1 : numberAfter(note, u"run");
            QStringList runs;
            if (letter.body->begin().isValid())
                for (auto it = letter.body->begin().begin(); !it.atEnd(); ++it)
                    runs << it.fragment().text();
            if (n < 1 || n > runs.size() || runs[n - 1] != row.expected)
                return fail(u"run %1 of [%2]"_s.arg(n).arg(runs.join(u'|')),
                            n >= 1 && n <= runs.size() ? runs[n - 1] : QString());
            return {};
        }
        if (note.contains(u"paragraph of a")) { // a paragraph inside a table cell
            for (const QString& p : paragraphs)
                for (const QString& cell : p.split(u'\t'))
                    if (cell.trimmed() == row.expected)
                        return {};
            return fail(u"no paragraph equals"_s, text);
        }
        const int n = numberAfter(note, u"paragraph");
        if (n < 1)
            return u"scope not understood: "_s + note;
        const QString got = n <= paragraphs.size() ? paragraphs[n - 1] : QString();
        const bool trimmed = note.contains(u"trimmed");
        if ((trimmed ? got.trimmed() : got) != row.expected)
            return fail(u"paragraph %1"_s.arg(n), got);
        return {};
    }
    return u"kind not understood: "_s + row.kind;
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
QString normaliseOurs(const QTextDocument* doc)
{
    return collapseWhitespace(
        shownParagraphs(doc, false).join(u'\n').remove(QChar::ObjectReplacementCharacter));
}

// Files whose reading differs from the word processor's for a known reason: the word processor's
// own quirks ("word processor: ..."), or features colleagues are building ("pending: ...").
// The comparison does not fail on these; a listed file that starts to match is reported.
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
    // Waiting for colleagues' features
    {"pandoc/list_complex.rtf", "pending: lists (numbering and bullets)"},
    {"pandoc/list_legacy.rtf", "pending: lists (numbering and bullets)"},
    {"pandoc/list_multiparagraph.rtf", "pending: lists (numbering and bullets)"},
    {"pandoc/list_simple.rtf", "pending: lists (numbering and bullets)"},
    {"pandoc/writer.rtf", "pending: lists (numbering and bullets)"},
    {"rtfparserkit/test10001Encoding.rtf", "pending: lists (numbering and bullets)"},
    {"rtfpipe/ListGoogle.rtf", "pending: lists (numbering and bullets)"},
    {"striprtf-py/issue_63.rtf", "pending: lists (numbering and bullets)"},
    {"striprtf-r/special-chars.rtf", "pending: lists (numbering and bullets)"},
    {"tika/testRTFJapanese.rtf", "pending: lists (numbering and bullets)"},
    {"tika/testRTFListLibreOffice.rtf", "pending: lists (numbering and bullets)"},
    {"tika/testRTFListMicrosoftWord.rtf", "pending: lists (numbering and bullets)"},
    {"pandoc/table_simple.rtf", "pending: tables"},
    {"tika/testRTFTableCellSeparation2.rtf", "pending: tables (cells without rows)"},
    {"rtfpipe/Issue46.rtf", "pending: fields (SYMBOL field)"},
    {"tika/testRTFVarious.rtf",
     "pending: text boxes (the word processor places shapes' text apart from the body)"},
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
    void expectedRows();
    void wordProcessorReading();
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

void TestRtfCorpus::expectedRows()
{
    const QList<Row> rows = ::expectedRows();
    QVERIFY(!rows.isEmpty());
    QHash<QString, std::shared_ptr<rtf::Letter>> letters;
    int applicable = 0, passing = 0, pending = 0;
    QMap<QString, int> notApplicableReasons;
    QStringList failures, pendingList, pendingPasses;
    for (const Row& row : rows) {
        const QString why = notApplicable(row);
        if (!why.isEmpty()) {
            ++notApplicableReasons[why.section(u':', 0, 0)];
            continue;
        }
        const Exception* exception = exceptionFor(row);
        const QString reason = exception ? QString::fromUtf8(exception->reason) : QString();
        if (exception && !reason.startsWith(u"pending")) {
            ++notApplicableReasons[u"exceptions table: "_s + reason.section(u':', 0, 0)];
            continue;
        }
        auto& letter = letters[row.file];
        if (!letter)
            letter = std::make_shared<rtf::Letter>(readCorpusFile(row.file));
        const std::optional<QString> problem = check(row, *letter);
        const QString where =
            u"%1 (EXPECTED.tsv:%2, %3)"_s.arg(row.file).arg(row.line).arg(row.kind);
        if (exception) {
            ++pending;
            pendingList << where + u": "_s + reason;
            if (!problem)
                pendingPasses << where;
            continue;
        }
        ++applicable;
        if (problem)
            failures << where + u": "_s + *problem;
        else
            ++passing;
    }
    qInfo("EXPECTED.tsv: %lld rows; %d applicable, %d passing, %d pending", qlonglong(rows.size()),
          applicable, passing, pending);
    for (auto it = notApplicableReasons.cbegin(); it != notApplicableReasons.cend(); ++it)
        qInfo("  not applicable: %d x %s", it.value(), qPrintable(it.key()));
    for (const QString& p : std::as_const(pendingList))
        qInfo("  pending: %s", qPrintable(p));
    for (const QString& p : std::as_const(pendingPasses))
        qInfo("  pending row now passes, take it out of the exceptions: %s", qPrintable(p));
    for (const QString& f : std::as_const(failures))
        qWarning("  FAILS %s", qPrintable(f));
    QVERIFY2(failures.isEmpty(), qPrintable(u"%1 applicable rows fail"_s.arg(failures.size())));
}

void TestRtfCorpus::wordProcessorReading()
{
    if (!QFileInfo(testData() + u"/reference"_s).isDir())
        QSKIP("No word-processor readings in tests/rtf/reference: run tests/rtf/make-reference.sh");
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
        qInfo("  matches now, take it out of the known differences: %s", qPrintable(m));
    for (const QString& o : std::as_const(others))
        qInfo("  %s", qPrintable(o));
    for (const QString& d : std::as_const(differences))
        qWarning("  DIFFERS %s", qPrintable(d));
    QVERIFY(letterLike > 0);
    QVERIFY2(
        differences.isEmpty(),
        qPrintable(u"%1 letter-like files differ for no known reason"_s.arg(differences.size())));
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

QTEST_GUILESS_MAIN(TestRtfCorpus)
#include "tst_rtfcorpus.moc"
