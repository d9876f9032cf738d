#!/usr/bin/env python3
"""Writes the hostile templates the benchmark loads and prints, one file per kind: the shapes of
nesting and the overflowing numbers the reader bounds, the paper sizes it clamps, and each kind of
repetition of tests/app/tst_badinput.cpp's memory table (the same pieces, the same counts).

    hostile.py FOLDER     writes FOLDER/NAME.rtf for each kind and FOLDER/hostile.json
"""

import json
import os
import struct
import sys
import zlib

R = rb"{\rtf1\ansi "


def times(piece, count):
    return piece * count


def numbered(piece, count, first=0):
    return b"".join(piece.replace(b"%", str(first + i).encode()) for i in range(count))


def nested_tables(depth, inner=b""):
    """A table nested `depth` deep, each level's cell holding the next level's table."""
    out = b""
    for k in range(1, depth + 1):
        out += rb"\pard\intbl\itap%d L%d" % (k, k) + (rb"\nestcell " if k > 1 else rb"\cell ")
    out += inner
    for k in range(depth, 1, -1):
        out += rb"\pard\intbl\itap%d{\*\nesttableprops\trowd\cellx%d\nestrow}" % (k, 9000 - 100 * k)
    return out + rb"\pard\intbl\itap1\trowd\cellx9000\row\pard "


def text_box(text):
    return rb"{\shp{\*\shpinst\shpleft0\shpright3000\shptop0\shpbottom1000{\shptxt " + text + b"}}}"


def boxes_and_cells(depth):
    """A table whose cell holds a text box holding a table whose cell holds a text box ..."""
    if depth == 0:
        return b"innen"
    return (rb"\pard\intbl T%d " % depth + text_box(boxes_and_cells(depth - 1) + rb"\par ") +
            rb"\cell\trowd\cellx4000\row\pard ")


def png_claiming(width, height):
    """A PNG of a few bytes whose header claims width x height pixels."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))


def company_footer(length):
    """A company's footer of that many characters: its seat, register, board and accounts."""
    words = b"Muster GmbH, Sitz Musterstadt, Amtsgericht Musterstadt HRB 12345, Konto 1234567890. "
    return (words * (length // len(words) + 1))[:length]


def kinds():
    """(name, what, bytes, text the window must show)"""
    k = []

    def add(name, what, data, shown):
        k.append((name, what, data, shown))

    # Nesting: every frame around a paragraph counts against one depth.
    add("nested-cells-after-the-end", r"\nestcell 20 times after the document's end (229 bytes)",
        rb"{\rtf1 x}" + times(rb"{\nestcell}", 20), "x")
    add("nested-cells-after-the-end-100", r"\nestcell 100 times after the document's end",
        rb"{\rtf1 x}" + times(rb"{\nestcell}", 100), "x")
    add("tables-nested-40", "tables nested 40 deep", R + nested_tables(40) + b"Ende}", "L40")
    add("box-in-cell-40", "a text box in a cell 40 deep",
        R + nested_tables(40, rb"\pard\intbl\itap40 " + text_box(b"Kasten")) + b"Ende}", "Kasten")
    add("boxes-and-cells", "text boxes and cells in one another, 12 deep",
        R + boxes_and_cells(12) + b"Ende}", "innen")
    add("tables-nested-6-repeated", "tables nested 6 deep, 60 KB of them",
        R + times(nested_tables(6), 60000 // len(nested_tables(6))) + b"Ende}", "L6")
    # Numbers past what a page can have.
    add("page-number-past-int", "first page number at the largest int",
        rb"{\rtf1\pgnstarts2147483647\pgnrestart a\page b}", "b")
    add("shape-edges-past-int", "shape edges at the largest int",
        rb"{\rtf1{\shp{\*\shpinst\shpleft-9\shpright2147483647\shptop-9\shpbottom2147483647"
        rb"{\shptxt x}}} Ende}", "Ende")
    add("frame-edges-past-int", "frame position and size at the largest int",
        rb"{\rtf1\pard\posx2147483647\posy2147483647\absw2147483647\absh-2147483647"
        rb"\dxfrtext2147483647 Rahmen\par\pard Ende}", "Ende")
    add("paper-height-1", r"\paperh1", rb"{\rtf1\paperh1 Text}", "Text")
    add("paper-width-past-int", r"\paperw2147483647", rb"{\rtf1\paperw2147483647 Text}", "Text")
    add("paper-1-by-1", r"\paperw1\paperh1", rb"{\rtf1\paperw1\paperh1 Text}", "Text")
    add("margins-past-int", "margins at the largest int",
        rb"{\rtf1\margl2147483647\margr2147483647\margt2147483647\margb2147483647 Text}", "Text")
    add("picture-30-megapixels", "a picture claiming 30 megapixels in a few bytes",
        R + rb"Vor {\pict\pngblip " + png_claiming(5000, 6000).hex().encode() + b"} Nach}", "Vor")
    # The repetitions of the memory table.
    r = rb"{\rtf1\ansi Anfang "
    end = b" Ende}"
    cells64 = numbered(rb"\cellx%00", 64, 1)
    rep = [
        ("empty-headers", "90,000 empty headers", times(rb"{\header a}", 90000)),
        ("metafiles", "200 metafiles of 4 bytes claiming 10 x 10 inches",
         times(rb"{\pict\wmetafile8\picw25400\pich25400\picwgoal14400\pichgoal14400 01000900}",
               200)),
        ("empty-paragraphs", "a quarter million empty paragraphs", times(rb"\par ", 250000)),
        ("format-changes", "a character format change on every letter",
         times(rb"{\b a}{\i a}", 100000)),
        ("one-paragraph", "a megabyte of text in one paragraph", times(b"Hallo Welt ", 100000)),
        ("line-breaks", "line breaks", times(rb"\line ", 200000)),
        ("tabs", "tabs", times(rb"\tab ", 200000)),
        ("page-breaks", "page breaks", times(rb"\page ", 200000)),
        ("empty-cells", "64-cell rows of empty cells",
         rb"\trowd" + cells64 + times(times(rb"\intbl\cell ", 64) + rb"\row ", 2500)),
        ("one-cellx", r"one \cellx repeated",
         rb"\trowd" + times(rb"\cellx1", 150000) + rb"\intbl a\cell\row "),
        ("nested-tables-1000", "nested tables, a thousand times over",
         times(numbered(rb"\intbl\itap% a\nestcell{\*\nesttableprops\trowd\cellx100\nestrow}", 8,
                        1) + rb"\pard\par ", 1000)),
        ("list-levels", "lists with many levels",
         rb"{\*\listtable" + times(rb"{\list\listid1" +
                                   times(rb"{\listlevel\levelnfc0{\leveltext\'01\'00;}}", 10) +
                                   b"}", 2500) + b"}"),
        ("one-list-many-levels", "one list with a hundred thousand levels",
         rb"{\*\listtable{\list\listid1" + times(rb"{\listlevel}", 100000) + b"}}"),
        ("list-overrides", "list overrides with huge numbers",
         rb"{\*\listoverridetable" + numbered(rb"{\listoverride\listid1\ls%}", 50000,
                                              2000000000 - 50000) + b"}"),
        ("list-counters", "a list counter for every paragraph",
         rb"{\*\listtable{\list\listid1{\listlevel\levelnfc0{\leveltext\'01\'00;}}}}"
         rb"{\*\listoverridetable" + numbered(rb"{\listoverride\listid1\ls%}", 20000, 1) + b"}" +
         numbered(rb"\ls%\ilvl0 a\par ", 20000, 1)),
        ("old-numbering", "old-style numbering on every paragraph",
         numbered(rb"{\*\pn\pnlvlbody\pndec\pnstart%}a\par ", 50000, 1)),
        ("nested-fields", "fields nested in fields",
         times(rb'{\field{\*\fldinst HYPERLINK "x"}{\fldrslt a', 20000) + b"}" * 40000),
        ("long-instruction", "a field instruction of a megabyte",
         rb'{\field{\*\fldinst HYPERLINK "' + b"x" * (1 << 20) + rb'"}{\fldrslt a}}'),
        ("links", "a link on every letter",
         numbered(rb'{\field{\*\fldinst HYPERLINK "http://x/%"}{\fldrslt a}}', 20000)),
        ("font-indexes", "fonts with huge indexes",
         rb"{\fonttbl" + numbered(rb"{\f% A;}", 60000, 2000000000 - 60000) + b"}"),
        ("font-words", "font words without names", rb"{\fonttbl" + numbered(rb"\f%", 100000, 1) + b"}"),
        ("colour-table", "a colour table of a million entries", rb"{\colortbl" + b";" * (1 << 20) + b"}"),
        ("style-indexes", "styles with huge indexes",
         rb"{\stylesheet" + numbered(rb"{\s% a;}", 60000, 2000000000 - 60000) + b"}"),
        ("tab-stops-piling", "tab stops piling up paragraph by paragraph",
         times(rb"\tx1 a\par ", 100000)),
        ("tab-stops", "a hundred thousand tab stops", times(rb"\tx1", 100000) + rb" a\par "),
        ("bookmarks", "bookmarks", numbered(rb"{\*\bkmkstart b%}a{\*\bkmkend b%}", 30000)),
        ("information", "document information repeated",
         times(rb"{\info{\title Titel}{\author Autor}}", 30000)),
        ("long-title", "a title of a megabyte", rb"{\info{\title " + b"t" * (1 << 20) + b"}}"),
        ("bin-outside-pictures", r"\bin data outside pictures", times(rb"\bin4 abcd", 100000)),
        ("unicode", r"\u on every character", times(rb"\u8364?", 150000)),
        ("sections", "a section break on every line", times(rb"\sect a", 150000)),
        ("footnotes", "footnotes", times(rb"{\footnote a}", 100000)),
        ("nested-documents", "documents nested in documents",
         times(rb"{\rtf1{\fonttbl{\f1 A;}}{\colortbl;\red1;}", 8000) + b"}" * 8000),
        # Shapes of work that once grew faster than the file.
        ("font-sizes", "font sizes cycling on every run, 24,000 runs",
         numbered(rb"{\fs%0 a}", 24000 // 80, 1) * 80),
        ("heading-rows", "tall heading rows repeated on each page",
         rb"\trowd\trhdr\trrh-14000\cellx4000\intbl Kopf\cell\row " +
         times(rb"\trowd\cellx4000\intbl a\cell\row ", 2000)),
        # Headers and footers print on every page: a long company footer over many pages.
        ("long-footer", "a 5,000-character footer on 1,000 pages",
         rb"{\footer\fs8 " + company_footer(5000) + rb"\par}" + times(rb"a\page ", 1000)),
        ("long-footer-numbered", "a 5,000-character footer with the page's number on 1,000 pages",
         rb"{\footer\fs8 Seite {\field{\*\fldinst PAGE}{\fldrslt 1}} " + company_footer(5000) +
         rb"\par}" + times(rb"a\page ", 1000)),
    ]
    for name, what, middle in rep:
        add(name, what, r + middle + end, "Anfang")
    return k


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    out = []
    for name, what, data, shown in kinds():
        with open(os.path.join(folder, name + ".rtf"), "wb") as f:
            f.write(data)
        out.append({"name": name, "what": what, "bytes": len(data), "shown": shown})
    with open(os.path.join(folder, "hostile.json"), "w") as f:
        json.dump({"kinds": out}, f, indent=1)


if __name__ == "__main__":
    main()
