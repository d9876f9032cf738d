#!/usr/bin/env python3
"""The prose of bench/RESULTS.md that reads the callgrind counts, made from those counts alone, so
it cannot say what the figures above it no longer show.

    results_prose.py RESULTS.md

checks a written RESULTS.md: makes the section "Where loading goes" again from the shares listed
under "LoadFile" and fails, showing the difference, when the file says anything else. scripts/bench
writes the section with where_loading_goes().
"""

import difflib
import re
import sys

HEADING = "## Where loading goes (from the counts above)"


def where_loading_goes(load_top):
    """The section's lines from the (function, inclusive share) pairs listed for LoadFile. A
    sentence about a function appears only when the function is among them, with its share as
    listed there."""
    shares = {}
    for fn, value in load_top:
        shares.setdefault(fn.split("(")[0], value)

    def pct(name):
        return f"{shares[name]:.1f}%"

    lines = [HEADING, ""]
    if "rtf::read" in shares:
        text = f"- `rtf::read` (the RTF reader) takes {pct('rtf::read')} of `LoadFile`"
        if "rtf::Builder::emitText" in shares:
            text += (f"; putting the text into the document (`rtf::Builder::emitText`) takes "
                     f"{pct('rtf::Builder::emitText')}")
        lines.append(text + ".")
    if "QTextCursorPrivate::setX" in shares:
        # Qt works out the cursor's x position after every insertion made outside an edit block.
        lines.append(f"- `QTextCursorPrivate::setX()` takes {pct('QTextCursorPrivate::setX')}: "
                     "after each insertion outside an edit block Qt works out the cursor's x "
                     "position, which lays out the paragraph's text again, so the work grows with "
                     "the square of a paragraph's length. Inserting inside "
                     "`beginEditBlock()`/`endEditBlock()` skips that step.")
    if "QTextEdit::setDocument" in shares:
        lines.append(f"- `QTextEdit::setDocument` (handing the letter to the control) takes "
                     f"{pct('QTextEdit::setDocument')}: Qt's first layout step, which the HTML "
                     "import pays the same way.")
    lines += ["- A whole process of the program costs about the sample-template row above before "
              "it reads any letter (Qt, the window system plug-in, fonts), which is why the "
              "whole-process ratio to LibreOffice is far from the in-process one.", ""]
    return lines


def listed_load_shares(text):
    """The (function, share) pairs listed under the LoadFile count."""
    block = re.search(r"^\*\*LoadFile[^\n]*\n\n((?:- [^\n]*\n)+)", text, re.M)
    if not block:
        return []
    return [(m.group(2), float(m.group(1)))
            for m in re.finditer(r"^- ([\d.]+)% `(.+)`$", block.group(1), re.M)]


def check(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find(HEADING)
    if start < 0:
        print(f"{path}: no section {HEADING!r}")
        return 1
    # The section ends at the next heading, or at the block another script writes after it.
    ends = [e for e in (text.find("\n## ", start + len(HEADING)), text.find("\n<!-- ", start + len(HEADING)))
            if e >= 0]
    end = min(ends) if ends else -1
    written = text[start:] if end < 0 else text[start:end + 1]
    wanted = "\n".join(where_loading_goes(listed_load_shares(text))) + "\n"
    if written.rstrip("\n") == wanted.rstrip("\n"):
        print(f"{path}: the loading prose follows the listed counts")
        return 0
    print(f"{path}: the loading prose does not follow the counts listed above it:")
    sys.stdout.writelines(difflib.unified_diff(
        written.splitlines(True), wanted.splitlines(True), "written", "from the counts"))
    return 1


if __name__ == "__main__":
    sys.exit(check(sys.argv[1]))
