#pragma once

#include "printing.h"
#include "rtfreader.h"
#include "textcontrol.h"

#include <QString>
#include <QTextEdit>

#include <memory>
#include <optional>
#include <vector>

namespace letter {

class PageLayout;

// Why a letter file could not be shown.
enum class LoadError {
    None,
    Missing,    // no file of that name
    IsFolder,   // the name is a folder
    Unreadable, // exists, but could not be opened or read
    NotRtf,     // readable, but not an RTF document
};

struct LoadResult {
    LoadError error = LoadError::None;
    rtf::Outcome outcome = rtf::Outcome::Ok; // how far the file could be read, when it was RTF
    QString reason;                          // German, for the user, empty on success

    explicit operator bool() const { return error == LoadError::None; }
};

// The letter area: a rich text control over a text document, showing the letter's pages as they
// print (see pagelayout.h). Positions count characters of the document from 0, a paragraph break
// being one character; SelStart, Find and its result share that count.
class RichTextBox : public QTextEdit, public merge::TextControl {
    Q_OBJECT
public:
    explicit RichTextBox(QWidget* parent = nullptr);
    ~RichTextBox() override;

    // Replaces all text and formatting with the RTF file's. On failure the letter area is left
    // empty and usable.
    LoadResult LoadFile(const QString& path);

    // Begins reading the RTF file on a thread of its own, while the program goes on making its
    // window; the next LoadFile of the same path waits for it and shows what it read, as if it had
    // read the file itself. Any other LoadFile drops it. Needs the application object.
    static void readAhead(const QString& path);

    // Texts of the window around the control, each in its font. LoadFile of a letter read ahead
    // makes their fonts' engines, and while it waits for the letter their glyphs, for the window's
    // first paint (after the letter's own fonts).
    void prepareWhileReading(QList<std::pair<QFont, QString>> texts)
    {
        textsToPrepare_ = std::move(texts);
    }

    // Searches from start to the end, ignoring letter case, matches inside words too. Selects the
    // match and returns its position, or -1.
    int Find(const QString& text, int start) override;

    int SelStart() const override;
    void SelStart(int position) override; // moves the caret there; nothing stays selected

    int SelLength() const;
    void SelLength(int length) override; // from SelStart on

    // Line breaks come back as CR LF.
    QString SelText() const;
    // Replaces the selection; the new text takes the character formatting of the selection's first
    // character, and CR LF (or a lone CR or LF) starts a new paragraph.
    void SelText(const QString& text) override;

    // A colour as 0x00BBGGRR, the byte order letter files and their peers use.
    qint32 SelColor() const;
    void SelColor(qint32 colour) override;

    bool SelBold() const;
    void SelBold(bool bold) override;

    // Between the two the members above work on a selection of their own and edits do not lay the
    // letter out again line by line: the letter is laid out once, from the top, and the caret
    // shown where the run left it, when it ends. For a run of many edits such as a merge: laid out
    // as it stands, each replacement that adds lines moves every line behind it, and a caret that
    // went to each match repainted and scrolled to each.
    void beginEdits() override;
    void endEdits() override;

    // Prints the selection, or the whole letter when nothing is selected, on that printer.
    PrintResult SelPrint(const PrinterDC& dc);
    // What SelPrint hands to the printer: the selection or the whole letter, with its pages. Its
    // body may be a copy the control keeps until the next call.
    PrintJob printJob() const;

    // The page and the sections the loaded file asked for (used for printing). The headers and
    // footers are frames at the end of the document (see rtf/model.h).
    const rtf::PageSetup& pageSetup() const { return page_; }
    const std::vector<rtf::Section>& sections() const { return sections_; }
    bool facingPages() const { return facingPages_; }
    // Where the body ends, before the first header or footer: the end of the letter as it
    // stands on the pages.
    int bodyEnd() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void showLetter(rtf::Letter letter);
    void holdLayoutSteps(bool hold);
    std::vector<rtf::Section> printedSections() const;
    int expectedScreenDpi() const;
    PageLayout* pageLayout() const;
    void zoomBy(int steps); // tenths; 0: back to the area's width
    merge::DocumentCursor selection() const;
    template<typename Change> void changeSelection(Change change);

    rtf::PageSetup page_;
    std::vector<rtf::Section> sections_;
    bool facingPages_ = false;
    bool mirrorMargins_ = false;
    // Until the first paint, the layout's steps behind the first screen wait (see showEvent).
    std::unique_ptr<QObject> layoutStepHold_;
    bool painted_ = false;
    QList<std::pair<QFont, QString>> textsToPrepare_;
    // The selection of a run of edits, and the page size the letter gets back when it ends.
    std::optional<merge::DocumentCursor> edits_;
    QSizeF editsPageSize_;
};

} // namespace letter
