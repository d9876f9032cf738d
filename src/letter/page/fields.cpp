// Page fields: the numbers a letter's pages print, put in place of the fields' results.
#include "fields.h"

#include "ink.h"
#include "stories.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QList>
#include <QTextFormat>
#include <QTextBlock>
#include <QTextCursor>

namespace page {

// Walks the fragments, which Qt splits where the character format changes, so a result set in two
// formats comes as two fragments and has to be joined again here. The runs come out in ascending
// position, the order both fillFields and makeRoomForValues are handed them in.
std::vector<FieldRun> fieldRuns(const QTextDocument& document)
{
    std::vector<FieldRun> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(rtf::prop::Field))
                continue;
            const auto kind = rtf::FieldKind(format.intProperty(rtf::prop::Field));
            // Joined only when the kind is the same and the pieces touch: a run at 10 of length 2
            // takes in a fragment at 12, not one at 13. The separator between two blocks takes a
            // position of its own, so a run stays within its paragraph.
            if (!runs.empty() && runs.back().kind == kind &&
                runs.back().start + runs.back().length == fragment.position())
                runs.back().length += fragment.length();
            else
                runs.push_back({fragment.position(), fragment.length(), kind});
        }
    }
    return runs;
}

// Looks only at the document's list of formats, so true does not prove that a run exists;
// fieldRuns settles that.
bool mayHaveFieldRuns(const QTextDocument& document)
{
    const QList<QTextFormat> formats = document.allFormats();
    return std::any_of(formats.cbegin(), formats.cend(), [](const QTextFormat& format) {
        return format.hasProperty(rtf::prop::Field);
    });
}

bool fillFields(QTextDocument& document, const FieldValues& values)
{
    const std::vector<FieldRun> runs = fieldRuns(document);
    std::vector<int> numbers;
    // One number per run, in the same order, as the overload below pairs them by index. A kind
    // that is neither NumPages nor SectionPages gets the page's own number.
    for (const FieldRun& run : runs)
        numbers.push_back(run.kind == rtf::FieldKind::NumPages       ? values.pages
                          : run.kind == rtf::FieldKind::SectionPages ? values.sectionPages
                                                                     : values.page);
    fillFields(document, runs, numbers);
    return !runs.empty();
}

void fillFields(QTextDocument& document, const std::vector<FieldRun>& runs,
                const std::vector<int>& values)
{
    // From the back, so that the positions of the runs before stay as they were.
    for (size_t i = runs.size(); i-- > 0;) {
        const FieldRun& run = runs[i];
        QTextCursor cursor(&document);
        // A cursor reports the format of the character before it, so one past the start gives that
        // of the result's first character.
        cursor.setPosition(run.start + 1);
        const QTextCharFormat format = cursor.charFormat();
        cursor.setPosition(run.start);
        cursor.setPosition(run.start + run.length, QTextCursor::KeepAnchor);
        // Replaces the selection. The format carries the Field property along, so fieldRuns finds
        // the new number as a run again.
        cursor.insertText(QString::number(values[i]), format);
    }
}


bool hasEmptyFields(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().hasProperty(rtf::prop::EmptyFields))
            return true;
    return false;
}

std::unique_ptr<QTextDocument> withFieldResults(const QTextDocument& document)
{
    std::unique_ptr<QTextDocument> copy;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.blockFormat().hasProperty(rtf::prop::EmptyFields))
            continue;
        // Copied at the first paragraph that needs it, so a document without empty fields costs no
        // copy and gives null.
        if (!copy)
            copy = letterCopy(document);
        const QTextBlock same = copy->findBlockByNumber(block.blockNumber());
        QTextBlockFormat format = same.blockFormat();
        const QList<int> fields = format.property(rtf::prop::EmptyFields).value<QList<int>>();
        // Cleared so that hasEmptyFields no longer reports the paragraph in the copy, whose fields
        // get results below.
        format.clearProperty(rtf::prop::EmptyFields);
        QTextCursor cursor(same);
        cursor.setBlockFormat(format);
        // From the back, so that the places before stay as they were.
        for (qsizetype i = fields.size() / 2 * 2 - 2; i >= 0; i -= 2) {
            // Past the paragraph's end: it was cut there (a selection printed alone).
            const int at = fields[i];
            // A block's length counts its separator, so length() - 1 is the end of the text, where
            // a field may still stand.
            if (at < 0 || at > same.length() - 1)
                continue;
            cursor.setPosition(same.position() + at);
            QTextCharFormat result = cursor.charFormat();
            result.setProperty(rtf::prop::Field, fields[i + 1]);
            // The digit is a placeholder: a run needs at least one character to be found and later
            // filled.
            cursor.insertText(QStringLiteral("1"), result);
        }
    }
    return copy;
}

void makeRoomForValues(QTextDocument& document, const std::vector<FieldRun>& runs,
                       const std::vector<int>& values, const QPaintDevice& device)
{
    // Only formats change here, no characters, so the runs' positions hold and front to back will
    // do.
    for (size_t i = 0; i < runs.size(); ++i) {
        const FieldRun& run = runs[i];
        QTextCursor cursor(&document);
        cursor.setPosition(run.start + 1);
        const QFont font = cursor.charFormat().font();
        // A result spaced by the file (\expnd) keeps its room.
        if (font.letterSpacing() != 0 &&
            (font.letterSpacingType() == QFont::AbsoluteSpacing || font.letterSpacing() != 100))
            continue;
        cursor.setPosition(run.start);
        cursor.setPosition(run.start + run.length, QTextCursor::KeepAnchor);
        const QString stored = cursor.selectedText();
        // As a share of the characters' own advance, which holds at the size the page layer
        // sets the font in.
        const QFontMetricsF metrics(font, &device);
        const qreal now = metrics.horizontalAdvance(stored);
        const qreal printed = metrics.horizontalAdvance(QString::number(values[i]));
        // A stored result without width would mean dividing by zero below.
        if (now <= 0 || qAbs(printed - now) < 1e-3)
            continue;
        QTextCharFormat spaced;
        spaced.setFontLetterSpacingType(QFont::PercentageSpacing);
        // If the stored "9" is 8 pixels wide and the value "12" takes 16, the spacing is 200
        // percent; a narrower value gives less than 100.
        spaced.setFontLetterSpacing(100 * printed / now);
        // Merging leaves the other properties alone, Field among them.
        cursor.mergeCharFormat(spaced);
    }
}

// Appends to runs and values in step without clearing them, so values[i] belongs to runs[i] if
// they came in equally long.
bool bodyFieldValues(const QTextDocument& current, const std::vector<Page>& pages,
                     const Composition::Private& composed, std::vector<FieldRun>& runs,
                     std::vector<int>& values)
{
    bool changed = false;
    for (const FieldRun& run : fieldRuns(current)) {
        const int page = composed.pageOf(run.start);
        if (page < 0)
            continue; // a header's or footer's, worked out with its page
        const Page& p = pages[size_t(page)];
        const int value = run.kind == rtf::FieldKind::NumPages       ? int(pages.size())
                          : run.kind == rtf::FieldKind::SectionPages ? p.sectionPages
                                                                     : p.number;
        const QTextBlock block = current.findBlock(run.start);
        const QString shown = block.text().mid(run.start - block.position(), run.length);
        // Compared as text, so a result of "01" counts as changed for the value 1. Unchanged runs
        // are still handed on.
        changed = changed || shown != QString::number(value);
        runs.push_back(run);
        values.push_back(value);
    }
    return changed;
}

} // namespace page
