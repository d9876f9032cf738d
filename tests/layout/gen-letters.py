#!/usr/bin/env python3
"""Writes business letters from a seed, for holding our printout against the word processor's at
scale.

    tests/layout/gen-letters.py OUTDIR FIRST_SEED COUNT [--writers=lo,word,min] [--single=F,G|all|list]

Each seed draws one letter (random.Random(seed): the same seed writes the same letter) from the
features a business letter has, each in its variants, mixed at random: the page (paper, orientation,
margins, gutter, a first page of its own, headers and footers of different heights against the
margins and their distance from the edge), a letterhead table, frames and text boxes anchored to the
page, the margin or a paragraph, floating and inline pictures, tables (indented, centred, past the
margins, merged cells, single and double borders, rows split over pages, a table nested in a cell,
a text box in a cell), paragraphs of every alignment with indents, spacing and line spacing, tabs
with leaders, keep rules, lists and fonts, a text box in the header, a group of text boxes, and a
last section on a page of its own (its own paper, turn and margins). The letter is then written three ways:

  lo     a flat ODT turned into RTF by headless LibreOffice (OUTDIR/lo/*.fodt are converted by the
         caller, see bench/layout_wide.py, because one office converts a batch far faster than one
         file at a time);
  word   RTF in the words of the most common word processor: \\shp with shape properties,
         \\pvpara frames, \\sectd with \\headery/\\footery, \\titlepg;
  min    RTF as a minimal writer writes it: only the control words the text needs.

With --single each seed writes, for each feature named, the plain letter (A4, one font, no header,
footer or shapes) with that one feature or variant added (one-FEATURE-SEED-WRITER; --single=list
names them): what fails alone is that feature's rule (bench/layout_single.py measures them).

Next to each letter OUTDIR/NAME.json says which features it has. Standard library only.
"""

import base64
import json
import os
import random
import sys
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import letterkit  # noqa: E402

MM = 1440 / 25.4


def tw(mm):
    return round(mm * MM)


def mm(twips):
    return f"{twips / MM:.2f}mm"


def pt(twips):
    return f"{twips / 20:.1f}pt"


# --- words ------------------------------------------------------------------------------------

WORDS = (
    "Bestellung Lieferung Rechnung Angebot Auftrag Werkstatt Versand Zahlung Artikel Preise Muster "
    "Termin Vertrag Kunden Papier Tinte Feder Schachtel Katalog Anfrage Unterlagen Bedingungen "
    "Nachlass Sendung Ware Mengen Ersatz Prüfung Frühjahr Herbst Schule Verein Laden Haus Jahr Woche "
    "Monat Abend Glas Block Holzkasten Schreibgeräte Mitarbeiter Abteilung Gespräch Besuch Antwort").split()
FILL = ("wir Sie die der das und mit für von zu in auf bei nach gern bitte unser Ihre Ihnen "
        "bereits noch einmal schnell freundlich selbstverständlich herzlich kommenden nächsten "
        "vereinbarten gewohnt umgehend besonders").split()
VERBS = ("bestätigen senden prüfen liefern berechnen empfehlen freuen bieten erhalten finden "
         "zählen schreiben gewähren legen").split()
NAMES = ["Hanna Lindner", "Jonas Berger", "Marie Wolff", "Felix Hartmann", "Lena Schubert",
         "Paul Krämer", "Clara Vogt", "Emil Brandt"]
COMPANIES = ["Tintenhof Federkielsammlung", "Papiermühle Schwarzbach", "Buchbinderei Falk & Söhne",
             "Druckerei am Markt", "Schreibwaren Ostermann", "Kontorbedarf Nordstadt"]
STREETS = ["Federkielweg 3", "Mühlenstraße 12", "Am Markt 7", "Lindenallee 41", "Hafenstraße 2"]
TOWNS = ["12345 Beispielheim", "54321 Musterstadt", "20095 Hamburg", "80331 München", "01067 Dresden"]


def sentence(r):
    n = r.randint(6, 16)
    words = []
    for i in range(n):
        pick = r.random()
        words.append(r.choice(WORDS) if pick < 0.35 else r.choice(VERBS) if pick < 0.45 else r.choice(FILL))
    words[0] = words[0][0].upper() + words[0][1:]
    return " ".join(words) + r.choice([".", ".", ".", "!", "?"])


def text(r, lo, hi):
    out, count = [], r.randint(lo, hi)
    while sum(len(s.split()) for s in out) < count:
        out.append(sentence(r))
    return " ".join(out)


# --- pictures -----------------------------------------------------------------------------------

def picture(seed):
    r = random.Random(seed)
    ink = (r.randrange(20, 120), r.randrange(20, 120), r.randrange(60, 160))
    gold = (191, 144, 0)

    def pixel(x, y):
        if (x // 12 + y // 12) % 3 == 0:
            return gold
        return ink if (x - 40) ** 2 + (y - 20) ** 2 > 150 else (255, 255, 255)

    return letterkit.png(80, 40, pixel)


# --- the letter, as parameters ------------------------------------------------------------------

FONTS = [  # name, RTF family, ODT generic family
    ("Liberation Serif", "froman", "roman"),
    ("Liberation Sans", "fswiss", "swiss"),
    ("DejaVu Sans", "fswiss", "swiss"),
    ("Carlito", "fswiss", "swiss"),
    ("Caladea", "froman", "roman"),
    ("DejaVu Serif", "froman", "roman"),
    ("Liberation Mono", "fmodern", "modern"),
]

PAPERS = {"A4": (11906, 16838), "Letter": (12240, 15840), "A5": (8391, 11906), "Legal": (12240, 20160)}


def para(r, features, **over):
    p = {"kind": "para", "text": text(r, 15, 90), "align": "l", "li": 0, "ri": 0, "fi": 0, "sb": 0,
         "sa": r.choice([0, 120, 160, 200]), "ls": ("auto", 0), "keepn": False, "pagebb": False,
         "size": None, "tabs": [], "bold": False}
    if r.random() < 0.35:
        p["align"] = r.choice(["c", "r", "j", "j"])
        features.add("align-" + {"c": "centre", "r": "right", "j": "justify"}[p["align"]])
    if r.random() < 0.25:
        p["li"], p["ri"] = r.choice([0, 283, 567, 1134]), r.choice([0, 283, 567])
        p["fi"] = r.choice([0, 283, 425, -283 if p["li"] >= 283 else 0])
        if p["li"] or p["ri"] or p["fi"]:
            features.add("indents")
    if r.random() < 0.3:
        kind = r.choice(["mult", "exact", "atleast"])
        p["ls"] = {"mult": ("mult", r.choice([1.15, 1.5, 2.0])), "exact": ("exact", r.choice([240, 280, 320, 360])),
                   "atleast": ("atleast", r.choice([200, 300, 400]))}[kind]
        features.add("line-spacing-" + kind)
    if r.random() < 0.25:
        p["sb"] = r.choice([120, 240, 480])
        features.add("space-before")
    if r.random() < 0.1:
        p["size"] = r.choice([18, 20, 26, 28])
        features.add("font-size")
    if r.random() < 0.1:
        p["bold"] = True
    p.update(over)
    return p


def model(seed):
    r = random.Random(seed)
    f = set()
    m = {"seed": seed}
    paper = r.choice(["A4"] * 6 + ["Letter", "A5", "Legal"])
    w, h = PAPERS[paper]
    land = paper in ("A4", "Letter") and r.random() < 0.1
    if land:
        w, h = h, w
        f.add("landscape")
    f.add("paper-" + paper)
    m["paper"] = (w, h, land)
    m["margins"] = {"l": tw(r.choice([15, 20, 25, 25, 30])), "r": tw(r.choice([10, 15, 20, 20, 25])),
                    "t": tw(r.choice([15, 20, 25, 30, 45])), "b": tw(r.choice([15, 20, 25, 30]))}
    m["gutter"] = tw(r.choice([5, 10])) if r.random() < 0.1 else 0
    if m["gutter"]:
        f.add("gutter")
    font = r.choice(FONTS)
    m["font"] = font
    f.add("font-" + font[2])
    m["size"] = r.choice([20, 22, 22, 24, 24, 21])
    m["titlepg"] = r.random() < 0.35
    if m["titlepg"]:
        f.add("first-page-header")

    def story(lo, hi):
        n = r.randint(lo, hi)
        return [(r.choice(COMPANIES) if i == 0 else text(r, 3, 10), r.choice([16, 18, 20, 24, 28, 36]))
                for i in range(n)]

    m["header"] = story(0, 4)
    m["footer"] = story(0, 3)
    m["headery"] = tw(r.choice([5, 8, 10, 12.5, 15]))
    m["footery"] = tw(r.choice([5, 8, 10, 12.5, 15]))
    m["header_first"] = story(1, 5) if m["titlepg"] else None
    m["page_field"] = r.random() < 0.5
    if m["header"] or m["header_first"]:
        f.add("header")
    if m["footer"] or m["page_field"]:
        f.add("footer")
    # Whether a header can reach below the top margin: its lines against the room above the margin.
    for story_ in (m["header"], m["header_first"] or []):
        height = sum(s * 10 * 1.2 for _, s in story_)
        if story_ and m["headery"] + height > m["margins"]["t"]:
            f.add("header-past-margin")
    if m["footer"] and m["footery"] + sum(s * 12 for _, s in m["footer"]) > m["margins"]["b"]:
        f.add("footer-past-margin")
    text_width = w - m["margins"]["l"] - m["margins"]["r"] - m["gutter"]
    m["text_width"] = text_width

    blocks = []
    # The letterhead: a table over the whole width, sometimes past the text area.
    if r.random() < 0.3:
        past = r.choice([0, 0, tw(10), tw(25)])
        cols = r.choice([2, 3])
        widths = [(text_width + past) // cols] * cols
        blocks.append({"kind": "table", "widths": widths, "trleft": r.choice([0, -108]),
                       "gaph": 108, "align": "l", "border": 0, "merge": None, "heading": False,
                       "rows": [[r.choice(COMPANIES)] + [text(r, 2, 6) for _ in range(cols - 1)]]})
        f.add("letterhead-table")
        if past:
            f.add("table-past-margin")
    # The address: in a frame on the page, in a text box, or as paragraphs.
    address = [r.choice(COMPANIES), r.choice(NAMES), r.choice(STREETS), r.choice(TOWNS)]
    where = r.choice(["frame", "box", "plain", "plain"])
    if where == "frame":
        blocks.append({"kind": "frame", "lines": address, "x": tw(20), "y": tw(r.choice([27, 45, 50])),
                       "w": tw(85), "h": tw(r.choice([40, 45])), "exact": r.random() < 0.5,
                       "hrel": "page", "vrel": "page"})
        f.add("frame-page")
    elif where == "box":
        rel = r.choice([("page", "page"), ("margin", "para"), ("column", "para"), ("margin", "margin")])
        blocks.append({"kind": "box", "lines": address, "x": tw(r.choice([0, 5, 20])),
                       "y": tw(r.choice([0, 5, 15, 30])), "w": tw(80), "h": tw(40), "hrel": rel[0],
                       "vrel": rel[1], "wrap": r.choice([1, 2, 3])})
        f.add("textbox-" + rel[1])
        if rel[1] == "margin":
            f.add("textbox-from-margin")
    else:
        for line in address:
            blocks.append(para(r, set(), text=line, sa=0, align="l", li=0, ri=0, fi=0, ls=("auto", 0),
                               sb=0, size=None, bold=False))
    if r.random() < 0.4:
        # An information block beside the address, in a box or by right tabs.
        info = [("Ihr Zeichen", "bs-%d" % r.randint(100, 999)), ("Unser Zeichen", "li/ko"),
                ("Datum", "%d. März 2026" % r.randint(1, 28))]
        if r.random() < 0.5:
            blocks.append({"kind": "box", "lines": [f"{k}: {v}" for k, v in info], "x": tw(r.choice([100, 110])),
                           "y": tw(r.choice([0, 10, 20])), "w": tw(60), "h": tw(25),
                           "hrel": r.choice(["margin", "page"]), "vrel": r.choice(["para", "margin"]),
                           "wrap": r.choice([2, 3])})
            f.add("textbox-info")
            if blocks[-1]["vrel"] == "margin":
                f.add("textbox-from-margin")
        else:
            kind = r.choice(["l", "r", "c", "d"])
            leader = r.choice([None, None, "dot", "hyphen", "underline"])
            pos = min(text_width - 200, tw(r.choice([60, 90, 120])))
            for k, v in info:
                blocks.append(para(r, set(), text=f"{k}\t{v}", sa=0, tabs=[(pos, kind, leader)], align="l",
                                   li=0, ri=0, fi=0, ls=("auto", 0)))
            f.add("tabs")
            if leader:
                f.add("tab-leader")
    blocks.append(para(r, set(), text="%d. März 2026" % r.randint(1, 28), align="r", sb=r.choice([0, 240, 480]),
                       li=0, ri=0, fi=0))
    blocks.append(para(r, set(), text="Betreff: " + text(r, 4, 9).rstrip(".!?"), bold=True, keepn=True,
                       align="l", li=0, ri=0, fi=0, size=None))
    blocks.append(para(r, set(), text="Sehr geehrte Damen und Herren,", align="l", li=0, ri=0, fi=0))
    # The body: paragraphs with lists, tables, pictures and boxes between them.
    for _ in range(r.randint(3, 10)):
        pick = r.random()
        if pick < 0.1:
            numbered = r.random() < 0.5
            blocks.append({"kind": "list", "numbered": numbered, "items": [text(r, 3, 18) for _ in range(r.randint(2, 5))],
                           "li": r.choice([567, 720]), "level2": r.random() < 0.3,
                           "jc": r.choice([0, 0, 0, 2]), "ls": sum(1 for x in blocks if x["kind"] == "list") + 1})
            f.add("list-numbers" if numbered else "list-bullets")
            if blocks[-1]["level2"]:
                f.add("list-levels")
            if blocks[-1]["jc"]:
                f.add("list-leveljc")
        elif pick < 0.2:
            cols = r.randint(2, 4)
            total = r.choice([text_width, text_width * 3 // 4, text_width // 2, text_width + tw(15)])
            widths = [total // cols] * cols
            rows = r.randint(2, 6) if r.random() < 0.85 else r.randint(15, 25)
            t = {"kind": "table", "widths": widths, "trleft": r.choice([0, -108, -108, 567, -567]),
                 "gaph": r.choice([108, 57, 0]), "align": r.choice(["l", "l", "c", "r"]),
                 "border": r.choice([0, 10, 10, 30]), "merge": (0, 0) if r.random() < 0.2 and cols > 2 else None,
                 "heading": r.random() < 0.3,
                 "rows": [[text(r, 1, 6) for _ in range(cols)] for _ in range(rows)]}
            blocks.append(t)
            f.add("table")
            if total > text_width:
                f.add("table-past-margin")
            if t["trleft"] < 0:
                f.add("table-indent-negative")
            elif t["trleft"] > 0:
                f.add("table-indent")
            if t["align"] != "l":
                f.add("table-aligned")
            if t["merge"]:
                f.add("table-merged")
            if rows > 20:
                f.add("table-split")
        elif pick < 0.27:
            floating = r.random() < 0.6
            blocks.append({"kind": "pic", "float": floating, "w": tw(r.choice([20, 30, 40])), "h": tw(r.choice([10, 15, 20])),
                           "x": tw(r.choice([0, 50, 100])), "y": tw(r.choice([0, 5])), "wrap": r.choice([1, 2, 3]),
                           "data": picture(r.randrange(1 << 30))})
            f.add("picture-floating" if floating else "picture-inline")
            if floating and blocks[-1]["wrap"] == 1:
                f.add("picture-wrap-topbottom")
        elif pick < 0.32:
            rel = r.choice([("margin", "para"), ("column", "para"), ("page", "page"), ("margin", "margin")])
            blocks.append({"kind": "box", "lines": [text(r, 4, 12) for _ in range(r.randint(1, 2))],
                           "x": tw(r.choice([0, 40, 90])), "y": tw(r.choice([0, 5])), "w": tw(r.choice([50, 70])),
                           "h": tw(r.choice([20, 30])), "hrel": rel[0], "vrel": rel[1], "wrap": r.choice([1, 2])})
            f.add("textbox-" + rel[1])
            if rel[1] == "margin":
                f.add("textbox-from-margin")
        else:
            blocks.append(para(r, f, keepn=r.random() < 0.1, pagebb=r.random() < 0.04))
            if blocks[-1]["keepn"]:
                f.add("keep-with-next")
            if blocks[-1]["pagebb"]:
                f.add("page-break-before")
    blocks.append(para(r, set(), text="Mit freundlichen Grüßen", keepn=True, align="l", li=0, ri=0, fi=0, sb=240))
    blocks.append(para(r, set(), text=r.choice(NAMES), align="l", li=0, ri=0, fi=0, sb=480))
    m["blocks"] = blocks
    more(m, f, random.Random(f"more-{seed}"))
    # Two tables of their own widths with no paragraph between them (boxes and pictures go into
    # the next paragraph): the flat ODT's RTF has their rows follow each other as one table's.
    shape = lambda b: (b["widths"], b["trleft"], b["align"], b["gaph"])
    flow = [b for b in m["blocks"] if b["kind"] not in ("frame", "box", "group", "pic")]
    if any(a["kind"] == b["kind"] == "table" and shape(a) != shape(b) for a, b in zip(flow, flow[1:])):
        f.add("table-after-table")
    m["features"] = sorted(f)
    return m


def more(m, f, r):
    """The features added later: drawn from a stream of their own, so that a letter that has none
    of them is written as before (and keeps the reference made of it)."""
    blocks, text_width = m["blocks"], m["text_width"]
    tables = [b for b in blocks[1:] if b["kind"] == "table" and not b["merge"] and len(b["widths"]) >= 2]
    if tables and r.random() < 0.15:
        t = r.choice(tables)
        t["nested"] = (r.randrange(len(t["rows"])), r.randrange(len(t["widths"])),
                       [[text(r, 1, 3) for _ in range(2)] for _ in range(2)])
        f.add("table-nested")
        if t["nested"][1] < len(t["widths"]) - 1:
            f.add("table-nested-inner")  # in a cell other than its row's last
    if tables and r.random() < 0.12:
        t = r.choice(tables)
        if not t.get("nested"):
            t["cellbox"] = {"row": r.randrange(len(t["rows"])), "col": r.randrange(len(t["widths"])),
                            "lines": [text(r, 2, 4)], "x": 0, "y": 0, "w": tw(25), "h": tw(10),
                            "hrel": "column", "vrel": "para", "wrap": 2}
            f.add("shape-in-cell")
    if m["header"] and r.random() < 0.15:
        w, h, _ = m["paper"]
        m["header_box"] = {"lines": [r.choice(COMPANIES), text(r, 2, 4)], "x": w - m["margins"]["r"] - tw(55),
                           "y": tw(r.choice([5, 8])), "w": tw(55), "h": tw(14), "hrel": "page", "vrel": "page",
                           "wrap": 3}
        f.add("shape-in-header")
    if r.random() < 0.12:
        at = r.randrange(3, len(blocks) - 1)
        if blocks[at]["kind"] == "para":
            x = tw(r.choice([0, 20]))
            boxes = [{"kind": "box", "lines": [text(r, 3, 8)], "x": x + i * tw(45), "y": tw(r.choice([0, 5])),
                      "w": tw(40), "h": tw(15), "hrel": "column", "vrel": "para", "wrap": 1} for i in range(2)]
            blocks.insert(at, {"kind": "group", "boxes": boxes})
            f.add("shape-group")
    if r.random() < 0.15:
        paper = r.choice(["A4", "A4", "A5", "Letter"])
        w, h = PAPERS[paper]
        land = r.random() < 0.4
        if land:
            w, h = h, w
            f.add("section-landscape")
        margins = {"l": tw(r.choice([15, 20, 25])), "r": tw(r.choice([15, 20])), "t": tw(r.choice([20, 25, 30])),
                   "b": tw(r.choice([15, 20, 25]))}
        m["section2"] = {"paper": (w, h, land), "margins": margins,
                         "blocks": [para(r, set(), text="Anlage: " + text(r, 2, 5).rstrip(".!?"), bold=True, align="l",
                                         li=0, ri=0, fi=0, sb=0, size=None)]
                         + [para(r, set(), li=0, ri=0, fi=0) for _ in range(r.randint(1, 3))]}
        f.add("section-own-page")
    # A cell merged down over the row below it, its text making the rows as tall as it needs.
    plain = [b for b in tables if not b.get("nested") and not b.get("cellbox") and len(b["rows"]) >= 3]
    if plain and r.random() < 0.15:
        t = r.choice(plain)
        t["vmerge"] = (r.randrange(len(t["rows"]) - 1), r.randrange(len(t["widths"])))
        f.add("table-merged-down")
    # A row too long for the room it begins in: split where the page ends, or kept together and
    # taken whole to the next page.
    rowed = [b for b in blocks[1:] if b["kind"] == "table" and len(b["rows"]) >= 2]
    if rowed and r.random() < 0.3:
        t = r.choice(rowed)
        ri = r.randrange(1, len(t["rows"]))
        ci = r.randrange(len(t["widths"]))
        if t["merge"] == (ri, ci - 1):
            ci -= 1
        if t.get("vmerge") == (ri - 1, ci):
            ri -= 1
        t["rows"][ri][ci] = text(r, 80, 160)
        t["keep"] = ri if r.random() < 0.4 else None
        f.add("table-row-keep" if t["keep"] is not None else "table-row-split")
    # A heading row of a table long enough to run over a page.
    if any(b["kind"] == "table" and b["heading"] and (len(b["rows"]) > 20 or "keep" in b) for b in blocks):
        f.add("table-heading")
    # A table ruled with double lines: two lines of the width with as much space between them.
    bordered = [b for b in blocks[1:] if b["kind"] == "table" and b["border"]]
    if bordered and r.random() < 0.25:
        r.choice(bordered)["double"] = True
        f.add("table-border-double")


# Features a writer does not write as such: the flat ODT has the group's boxes each on its own (and
# LibreOffice's RTF of it no heading rows), a minimal writer knows no shapes and puts a group's or a
# cell's boxes as text into the flow.
NOT_WRITTEN = {"lo": {"shape-group", "table-heading"}, "word": set(), "min": {"shape-group", "shape-in-cell"}}


def features(m, writer):
    return [x for x in m["features"] if x not in NOT_WRITTEN[writer]]


# --- RTF, common parts ----------------------------------------------------------------------------

def rtf_text(s):
    out = []
    for ch in s:
        if ch in "\\{}":
            out.append("\\" + ch)
        elif ch == "\t":
            out.append("\\tab ")
        elif ord(ch) < 0x80:
            out.append(ch)
        else:
            try:
                out.append("\\'%02x" % ch.encode("cp1252")[0])
            except UnicodeEncodeError:
                n = ord(ch)
                out.append("\\u%d?" % (n - 65536 if n > 32767 else n))
    return "".join(out)


def pict(data, w, h, scale=None, crop=None):
    """A picture shown w by h twips: scaled from a goal of its own by `scale` (per cent across
    and down) or cut by `crop` (twips off the left, top, right and bottom of the goal)."""
    extra = ""
    if scale:
        w, h = round(w * 100 / scale[0]), round(h * 100 / scale[1])
        extra = f"\\picscalex{scale[0]}\\picscaley{scale[1]}"
    if crop:
        w, h = w + crop[0] + crop[2], h + crop[1] + crop[3]
        extra = "".join(f"\\piccrop{k}{v}" for k, v in zip("ltrb", crop))
    return (f"{{\\pict\\pngblip\\picw80\\pich40\\picwgoal{w}\\pichgoal{h}{extra} " + data.hex() + "}")


# What the common word processor writes for a paragraph of single spacing outside the body text.
WORD_SINGLE = "\\sa0\\sl240\\slmult1\\widctlpar "

TAB_KIND = {"l": "", "r": "\\tqr", "c": "\\tqc", "d": "\\tqdec"}
TAB_LEADER = {None: "", "dot": "\\tldot", "hyphen": "\\tlhyph", "underline": "\\tlul"}
ALIGN = {"l": "\\ql", "c": "\\qc", "r": "\\qr", "j": "\\qj"}


def rtf_para_props(p, word):
    s = [ALIGN[p["align"]]]
    for k in ("li", "ri", "fi", "sb", "sa"):
        if p[k] or (word and k in ("li", "ri")):
            s.append(f"\\{k}{p[k]}")
    kind, v = p["ls"]
    if kind == "mult":
        s.append(f"\\sl{round(240 * v)}\\slmult1")
    elif kind == "exact":
        s.append(f"\\sl-{v}\\slmult0")
    elif kind == "atleast":
        s.append(f"\\sl{v}\\slmult0")
    elif word:
        s.append("\\sl276\\slmult1")
    if p["keepn"]:
        s.append("\\keepn")
    if p.get("keep"):
        s.append("\\keep")
    if p["pagebb"]:
        s.append("\\pagebb")
    for pos, k, leader in p["tabs"]:
        s.append(TAB_KIND[k] + TAB_LEADER[leader] + f"\\tx{pos}")
    if word:
        s.append("\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto\\adjustright\\rin%d\\lin%d\\itap0" % (p["ri"], p["li"]))
    return "".join(s) + " "


def rtf_char(m, p, word=False):
    size = p.get("size") or m["size"]
    # Character spacing: the common word processor writes it in quarter points and in twips, a
    # minimal writer in quarter points only.
    expnd = p.get("expnd")
    spacing = (f"\\expnd{expnd // 5}" + (f"\\expndtw{expnd}" if word else "")) if expnd else ""
    return f"\\f0\\fs{size}" + ("\\b" if p.get("bold") else "") + spacing + " "


def rtf_story(m, lines, word, field):
    out = []
    for i, (t, size) in enumerate(lines):
        align = "\\qr" if i == 0 and len(lines) > 2 else "\\ql"
        out.append(f"\\pard\\plain {align}{' ' if not word else WORD_SINGLE}\\f0\\fs{size} {rtf_text(t)}\\par\n")
    if field:
        fld = lambda name: (f"{{\\field{{\\*\\fldinst {{ {name} }}}}{{\\fldrslt {{1}}}}}}")
        out.append(f"\\pard\\plain \\qc{WORD_SINGLE if word else ' '}\\f0\\fs{m['size'] - 4} Seite {fld('PAGE')} von {fld('NUMPAGES')}\\par\n")
    return "".join(out)


def shape(m, b, inner, word_id, kind):
    """A \\shp as the common word processor writes it, anchored to the paragraph that follows."""
    relh = {"margin": 0, "page": 1, "column": 2}[b["hrel"]]
    relv = {"margin": 0, "page": 1, "para": 2}[b["vrel"]]
    bx = {"margin": "\\shpbxmargin", "page": "\\shpbxpage", "column": "\\shpbxcolumn"}[b["hrel"]]
    by = {"margin": "\\shpbymargin", "page": "\\shpbypage", "para": "\\shpbypara"}[b["vrel"]]
    wrap = b.get("wrap", 2)
    props = [("shapeType", 202 if kind == "box" else 75), ("fFlipH", 0), ("fFlipV", 0),
             ("posrelh", relh), ("posrelv", relv), ("fLayoutInCell", 1), ("fBehindDocument", 0)]
    if kind == "box":
        props += [("dxTextLeft", 91440), ("dyTextTop", 45720), ("dxTextRight", 91440), ("dyTextBottom", 45720),
                  ("fFilled", 0), ("lineColor", 0), ("lineWidth", 9525)]
    sp = "".join(f"{{\\sp{{\\sn {k}}}{{\\sv {v}}}}}" for k, v in props)
    if kind == "pic":
        sp += "{\\sp{\\sn pib}{\\sv " + pict(b["data"], b["w"], b["h"]) + "}}"
    body = "{\\shptxt " + inner + "}" if kind == "box" else ""
    return (f"{{\\shp{{\\*\\shpinst\\shpleft{b['x']}\\shptop{b['y']}\\shpright{b['x'] + b['w']}"
            f"\\shpbottom{b['y'] + b['h']}\\shpfhdr0{bx}\\shpbxignore{by}\\shpbyignore\\shpwr{wrap}\\shpwrk0"
            f"\\shpfblwtxt0\\shpz{word_id}\\shplid{1025 + word_id}{sp}{body}}}}}")


def rtf_table(m, b, word):
    out = []
    x0 = b["trleft"]
    heading = b["heading"]
    for ri, row in enumerate(b["rows"]):
        d = [f"\\trowd \\trgaph{b['gaph']}\\trleft{x0}"]
        if b["align"] != "l":
            d.append("\\trq" + b["align"])
        if heading and ri == 0:
            d.append("\\trhdr")
        if b.get("keep") == ri:
            d.append("\\trkeep")
        x = x0
        edge = f"\\brdr{'db' if b.get('double') else 's'}\\brdrw{b['border']} " if b["border"] else ""
        for ci, wdt in enumerate(b["widths"]):
            x += wdt
            cell = ""
            if edge:
                cell += f"\\clbrdrt{edge}\\clbrdrl{edge}\\clbrdrb{edge}\\clbrdrr{edge}"
            if b["merge"] == (ri, ci):
                cell += "\\clmgf"
            elif b["merge"] == (ri, ci - 1):
                cell += "\\clmrg"
            if b.get("vmerge") == (ri, ci):
                cell += "\\clvmgf"
            elif b.get("vmerge") == (ri - 1, ci):
                cell += "\\clvmrg"
            if word:
                cell += f"\\clvertalt\\cltxlrtb\\clftsWidth3\\clwWidth{wdt}"
            d.append(cell + f"\\cellx{x}")
        rowdef = "".join(d) + "\n"
        out.append(rowdef)
        for ci, t in enumerate(row):
            if b["merge"] == (ri, ci - 1) or b.get("vmerge") == (ri - 1, ci):
                t = ""
            wp = WORD_SINGLE if word else ""
            nested, box = b.get("nested"), b.get("cellbox")
            if nested and nested[:2] == (ri, ci):
                out.append(rtf_nested(m, nested[2], b["widths"][ci], b["gaph"], word))
            inner = ""
            if box and (box["row"], box["col"]) == (ri, ci):
                if word:
                    text_ = f"\\pard\\plain \\ql{WORD_SINGLE}\\f0\\fs{m['size'] - 4} {rtf_text(box['lines'][0])}\\par\n"
                    inner = shape(m, box, text_, 90, "box")
                else:
                    t = box["lines"][0] + " " + t
            itap = "\\itap1" if nested and nested[:2] == (ri, ci) else ""
            out.append(f"\\pard\\plain \\ql\\intbl{itap}{wp} \\f0\\fs{m['size'] - 2} {inner}{rtf_text(t)}\\cell\n")
        out.append("\\pard\\plain \\intbl " + ("{" + rowdef + "\\row}" if word else "\\row") + "\n")
    out.append("\\pard\\plain %s\\f0\\fs%d \\par\n" % ("\\sa160\\sl276\\slmult1\\widctlpar " if word else "", m["size"]))
    return "".join(out)


def rtf_nested(m, rows, width, gaph, word):
    """A table of two columns in a cell, as the format nests tables: its paragraphs at depth 2, each
    row's properties after its cells."""
    out = []
    half = (width - 2 * gaph) // 2
    x0 = 0  # a nested row's edges count from its cell's
    rowdef = f"\\trowd \\trgaph{gaph}\\trleft{x0}" + "".join(
        (f"\\clftsWidth3\\clwWidth{half}" if word else "") + f"\\clbrdrb\\brdrs\\brdrw10 \\cellx{x0 + half * (i + 1)}"
        for i in range(2))
    for row in rows:
        for t in row:
            out.append(f"\\pard\\plain \\ql\\intbl\\itap2 \\f0\\fs{m['size'] - 4} {rtf_text(t)}\\nestcell\n")
        out.append("{\\*\\nesttableprops " + rowdef + "\\nestrow}{\\nonesttables \\par}\n")
    return "".join(out)


def rtf_group(m, b, word_id):
    """Two text boxes in one group of shapes: the group anchored to the paragraph that follows, its
    boxes placed in the group's own coordinates."""
    boxes = b["boxes"]
    x0, y0 = min(x["x"] for x in boxes), min(x["y"] for x in boxes)
    x1, y1 = max(x["x"] + x["w"] for x in boxes), max(x["y"] + x["h"] for x in boxes)
    props = [("groupLeft", 0), ("groupTop", 0), ("groupRight", x1 - x0), ("groupBottom", y1 - y0),
             ("posrelh", 2), ("posrelv", 2), ("fLayoutInCell", 1), ("fBehindDocument", 0)]
    sp = "".join(f"{{\\sp{{\\sn {k}}}{{\\sv {v}}}}}" for k, v in props)
    kids = []
    for i, x in enumerate(boxes):
        inner = "".join(f"\\pard\\plain \\ql{WORD_SINGLE}\\f0\\fs{m['size'] - 2} {rtf_text(t)}\\par\n" for t in x["lines"])
        kp = [("shapeType", 202), ("relLeft", x["x"] - x0), ("relTop", x["y"] - y0), ("relRight", x["x"] + x["w"] - x0),
              ("relBottom", x["y"] + x["h"] - y0), ("dxTextLeft", 91440), ("dyTextTop", 45720), ("dxTextRight", 91440),
              ("dyTextBottom", 45720), ("fFilled", 0), ("lineColor", 0), ("lineWidth", 9525)]
        ksp = "".join(f"{{\\sp{{\\sn {k}}}{{\\sv {v}}}}}" for k, v in kp)
        kids.append(f"{{\\shp{{\\*\\shpinst\\shplid{1100 + word_id * 4 + i}{ksp}{{\\shptxt {inner}}}}}}}")
    return (f"{{\\shpgrp{{\\*\\shpinst\\shpleft{x0}\\shptop{y0}\\shpright{x1}\\shpbottom{y1}\\shpfhdr0"
            f"\\shpbxcolumn\\shpbxignore\\shpbypara\\shpbyignore\\shpwr1\\shpwrk0\\shpfblwtxt0\\shpz{word_id}"
            f"\\shplid{1025 + word_id}{sp}{''.join(kids)}}}}}")


def rtf_frame(m, b, word):
    h = -b["h"] if b.get("exact") else b["h"]
    hrel = {"page": "\\phpg", "margin": "\\phmrg", "column": "\\phcol"}[b["hrel"]]
    vrel = {"page": "\\pvpg", "margin": "\\pvmrg", "para": "\\pvpara"}[b["vrel"]]
    pos = f"{hrel}\\posx{b['x']}{vrel}\\posy{b['y']}\\absw{b['w']}\\absh{h}\\dxfrtext180\\dfrmtxtx180\\dfrmtxty0"
    if word:
        pos += "\\wrapdefault"
    return "".join(f"\\pard\\plain \\ql{pos}{WORD_SINGLE if word else ' '}\\f0\\fs{m['size']} {rtf_text(t)}\\par\n" for t in b["lines"])


def rtf_list(m, b, word):
    # The paragraph's indents repeat its list level's, as writers that write lists do.
    out = []
    counts = [0, 0]  # the number each level shows; a deeper level starts again after a higher one
    for n, item in enumerate(b["items"], 1):
        level = 1 if b["level2"] and n % 2 == 0 else 0
        counts[level] += 1
        if level == 0:
            counts[1] = 0
        li = b["li"] * (level + 1)
        ls = b["ls"]
        if b["numbered"]:
            label = f"{chr(96 + counts[1])})" if level else f"{counts[0]}."
        else:
            label = "-" if level else "\\'95"
        lvl = f"\\ilvl{level}" if level else ""
        spacing = "\\sl276\\slmult1\\widctlpar" if word else ""
        out.append(f"\\pard\\plain \\ql\\fi-360\\li{li}\\sa60{spacing}\\ls{ls}{lvl} "
                   f"{{\\listtext\\pard\\plain \\f0\\fs{m['size']} {label}\\tab}}\\f0\\fs{m['size']} {rtf_text(item)}\\par\n")
    return "".join(out)


def list_table(m):
    """One list for each list of the letter, its levels indented as the letter's paragraphs say."""
    lists, overrides = [], []
    for b in m["blocks"]:
        if b["kind"] != "list":
            continue
        n = b["ls"]
        levels = []
        for level in range(2):
            li = b["li"] * (level + 1)
            if b["numbered"]:
                text = "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}" if level == 0 else \
                    "{\\leveltext\\'02\\'01);}{\\levelnumbers\\'01;}"
                nfc = 0 if level == 0 else 4
            else:
                text = "{\\leveltext\\'01\\'95;}{\\levelnumbers;}" if level == 0 else "{\\leveltext\\'01-;}{\\levelnumbers;}"
                nfc = 23
            levels.append(f"{{\\listlevel\\levelnfc{nfc}\\leveljc{b['jc']}\\levelfollow0\\levelstartat1{text}\\fi-360\\li{li}}}")
        lists.append(f"{{\\list\\listtemplateid{n}\\listhybrid{''.join(levels)}\\listid{n}}}")
        overrides.append(f"{{\\listoverride\\listid{n}\\listoverridecount0\\ls{n}}}")
    if not lists:
        return ""
    return "{\\*\\listtable" + "".join(lists) + "}{\\*\\listoverridetable" + "".join(overrides) + "}\n"


def header_box_rtf(m, word):
    """The header's text box: a shape anchored to the header's first paragraph, or a frame on the
    page where the writer knows no shapes."""
    b = m.get("header_box")
    if not b:
        return ""
    if word:
        inner = "".join(f"\\pard\\plain \\ql{WORD_SINGLE}\\f0\\fs{m['size'] - 6} {rtf_text(t)}\\par\n" for t in b["lines"])
        return "\\pard\\plain " + WORD_SINGLE + shape(m, b, inner, 80, "box").replace("\\shpfhdr0", "\\shpfhdr1")
    return rtf_frame(m, dict(b, exact=True), word).replace(f"\\fs{m['size']} ", f"\\fs{m['size'] - 6} ")


def rtf_section(m, word):
    """A second section on a page of its own, with its own paper, turn and margins."""
    sec = m.get("section2")
    if not sec:
        return ""
    w, h, land = sec["paper"]
    mg = sec["margins"]
    out = [f"\\sect\\sectd \\sbkpage\\pgwsxn{w}\\pghsxn{h}\\marglsxn{mg['l']}\\margrsxn{mg['r']}\\margtsxn{mg['t']}"
           f"\\margbsxn{mg['b']}" + ("\\lndscpsxn" if land else "") + f"\\headery{m['headery']}\\footery{m['footery']}\n"]
    if m["header"]:
        out.append("{\\header " + rtf_story(m, m["header"], word, False) + "}\n")
    if m["footer"] or m["page_field"]:
        out.append("{\\footer " + rtf_story(m, m["footer"], word, m["page_field"]) + "}\n")
    for b in sec["blocks"]:
        out.append("\\pard\\plain " + rtf_para_props(b, word) + rtf_char(m, b, word) + rtf_text(b["text"]) + "\\par\n")
    return "".join(out)


def rtf(m, word):
    w, h, land = m["paper"]
    mg = m["margins"]
    name, family, _ = m["font"]
    out = ["{\\rtf1\\ansi\\ansicpg1252\\deff0" + ("\\deflang1031" if word else "") + "\n",
           f"{{\\fonttbl{{\\f0\\{family}\\fcharset0 {name};}}{{\\f1\\fnil\\fcharset2 Symbol;}}}}\n",
           "{\\colortbl;\\red0\\green0\\blue0;}\n"]
    if word:
        out.append("{\\stylesheet{\\ql \\widctlpar\\sa160\\sl276\\slmult1 \\f0\\fs%d \\snext0 Normal;}}\n" % m["size"])
        out.append(list_table(m))
        out.append("{\\*\\generator Microsoft Word 16.0;}")
    else:
        out.append(list_table(m))
    out.append(f"\\paperw{w}\\paperh{h}\\margl{mg['l']}\\margr{mg['r']}\\margt{mg['t']}\\margb{mg['b']}"
               f"\\gutter{m['gutter']}" + ("\\landscape" if land else "") + "\\widowctrl\n")
    if word:
        out.append(f"\\sectd \\pgwsxn{w}\\pghsxn{h}\\marglsxn{mg['l']}\\margrsxn{mg['r']}\\margtsxn{mg['t']}"
                   f"\\margbsxn{mg['b']}\\guttersxn{m['gutter']}" + ("\\lndscpsxn" if land else "") +
                   f"\\headery{m['headery']}\\footery{m['footery']}" + ("\\titlepg" if m["titlepg"] else "") + "\n")
    else:
        out.append(f"\\sectd \\headery{m['headery']}\\footery{m['footery']}" + ("\\titlepg" if m["titlepg"] else "") + "\n")
    if m["header"]:
        out.append("{\\header " + header_box_rtf(m, word) + rtf_story(m, m["header"], word, False) + "}\n")
    if m["footer"] or m["page_field"]:
        out.append("{\\footer " + rtf_story(m, m["footer"], word, m["page_field"]) + "}\n")
    if m["titlepg"]:
        out.append("{\\headerf " + rtf_story(m, m["header_first"], word, False) + "}\n")
        if m["footer"] or m["page_field"]:
            out.append("{\\footerf " + rtf_story(m, m["footer"], word, m["page_field"]) + "}\n")
    pending = ""  # shapes wait for the paragraph they are anchored to
    sid = 1
    for b in m["blocks"]:
        k = b["kind"]
        if k == "para":
            out.append("\\pard\\plain " + rtf_para_props(b, word) + rtf_char(m, b, word) + pending + rtf_text(b["text"]) + "\\par\n")
            pending = ""
        elif k == "table":
            out.append(rtf_table(m, b, word))
        elif k == "list":
            out.append(rtf_list(m, b, word))
        elif k == "frame":
            out.append(rtf_frame(m, b, word))
        elif k == "box":
            if word:
                inner = "".join(f"\\pard\\plain \\ql{WORD_SINGLE}\\f0\\fs{m['size'] - 2} {rtf_text(t)}\\par\n" for t in b["lines"])
                pending += shape(m, b, inner, sid, "box")
                sid += 1
            else:
                # A minimal writer knows no shapes: the box is a frame at the same place.
                out.append(rtf_frame(m, dict(b, exact=False), word))
        elif k == "pic":
            if word and b["float"]:
                pending += shape(m, dict(b, hrel="column", vrel="para"), "", sid, "pic")
                sid += 1
            else:
                pending += pict(b["data"], b["w"], b["h"], b.get("scale"), b.get("crop"))
        elif k == "group":
            if word:
                pending += rtf_group(m, b, sid)
                sid += 1
            else:
                # A minimal writer knows no shapes: the boxes' text is a paragraph of its own.
                out.append(f"\\pard\\plain \\ql \\f0\\fs{m['size']} " + rtf_text(" ".join(t for x in b["boxes"] for t in x["lines"])) + "\\par\n")
    if pending:
        out.append("\\pard\\plain " + pending + "\\par\n")
    out.append(rtf_section(m, word))
    out.append("}")
    return "".join(out)


# --- flat ODT -------------------------------------------------------------------------------------

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink"')

ODT_ALIGN = {"l": "start", "c": "center", "r": "end", "j": "justify"}
ODT_TAB = {"l": "left", "r": "right", "c": "center", "d": "char"}
ODT_LEADER = {"dot": ".", "hyphen": "-", "underline": "_"}


def fodt(m):
    styles = []
    n = [0]

    def pstyle(p, size=None, extra=""):
        n[0] += 1
        name = f"P{n[0]}"
        props = [f'fo:text-align="{ODT_ALIGN[p.get("align", "l")]}"']
        for k, attr in (("li", "fo:margin-left"), ("ri", "fo:margin-right"), ("fi", "fo:text-indent"),
                        ("sb", "fo:margin-top"), ("sa", "fo:margin-bottom")):
            props.append(f'{attr}="{mm(p.get(k, 0))}"')
        kind, v = p.get("ls", ("auto", 0))
        if kind == "mult":
            props.append(f'fo:line-height="{round(v * 100)}%"')
        elif kind == "exact":
            props.append(f'fo:line-height="{pt(v)}"')
        elif kind == "atleast":
            props.append(f'style:line-height-at-least="{pt(v)}"')
        if p.get("keepn"):
            props.append('fo:keep-with-next="always"')
        if p.get("keep"):
            props.append('fo:keep-together="always"')
        if p.get("pagebb"):
            props.append('fo:break-before="page"')
        tabs = ""
        if p.get("tabs"):
            tabs = "<style:tab-stops>" + "".join(
                f'<style:tab-stop style:position="{mm(pos)}" style:type="{ODT_TAB[k]}"'
                + (' style:char=","' if k == "d" else "")
                + (f' style:leader-style="dotted" style:leader-text="{ODT_LEADER[ld]}"' if ld else "") + "/>"
                for pos, k, ld in p["tabs"]) + "</style:tab-stops>"
        sz = p.get("size") or size or m["size"]
        text_props = f'fo:font-size="{sz / 2}pt"' + (' fo:font-weight="bold"' if p.get("bold") else "")
        if p.get("expnd"):
            text_props += f' fo:letter-spacing="{pt(p["expnd"])}"'
        styles.append(f'<style:style style:name="{name}" style:family="paragraph" style:parent-style-name="Standard"{extra}>'
                      f'<style:paragraph-properties {" ".join(props)}>{tabs}</style:paragraph-properties>'
                      f'<style:text-properties {text_props}/></style:style>')
        return name

    def ptext(s):
        return escape(s).replace("\t", "<text:tab/>")

    def story(lines, field):
        out = []
        for i, (t, size) in enumerate(lines):
            s = pstyle({"align": "r" if i == 0 and len(lines) > 2 else "l"}, size)
            out.append(f'<text:p text:style-name="{s}">{ptext(t)}</text:p>')
        if field:
            s = pstyle({"align": "c"}, m["size"] - 4)
            out.append(f'<text:p text:style-name="{s}">Seite <text:page-number text:select-page="current">1</text:page-number>'
                       ' von <text:page-count>1</text:page-count></text:p>')
        return "".join(out)

    frames = []
    fid = [0]

    def frame(b, anchor, inner, image=None):
        fid[0] += 1
        name = f"fr{fid[0]}"
        hrel = {"page": "page", "margin": "page-content", "column": "paragraph"}[b["hrel"]]
        vrel = {"page": "page", "margin": "page-content", "para": "paragraph"}[b["vrel"]]
        wrap = {1: "none", 2: "parallel", 3: "run-through"}.get(b.get("wrap", 2), "parallel")
        if anchor == "page":
            hrel, vrel = "page", "page"
        frames.append(f'<style:style style:name="{name}" style:family="graphic"><style:graphic-properties '
                      f'style:wrap="{wrap}" style:run-through="foreground" style:vertical-pos="from-top" style:vertical-rel="{vrel}" '
                      f'style:horizontal-pos="from-left" style:horizontal-rel="{hrel}" fo:padding="0mm" fo:border="none" '
                      f'draw:fill="none" fo:margin-left="2mm" fo:margin-right="2mm"/></style:style>')
        size = f'svg:width="{mm(b["w"])}" ' + (f'svg:height="{mm(b["h"])}"' if b.get("exact") or image else f'fo:min-height="{mm(b["h"])}"')
        anchor_attr = 'text:anchor-type="page" text:anchor-page-number="1"' if anchor == "page" else f'text:anchor-type="{anchor}"'
        pos = "" if anchor == "as-char" else f'svg:x="{mm(b["x"])}" svg:y="{mm(b["y"])}" '
        content = (f'<draw:image><office:binary-data>{base64.b64encode(image).decode()}</office:binary-data></draw:image>'
                   if image else f"<draw:text-box>{inner}</draw:text-box>")
        return (f'<draw:frame draw:style-name="{name}" draw:name="Rahmen{fid[0]}" {anchor_attr} {pos}{size} '
                f'draw:z-index="{fid[0]}">{content}</draw:frame>')

    def nested_table(rows, width):
        n[0] += 1
        tname = f"T{n[0]}"
        half = width // 2
        styles.append(f'<style:style style:name="{tname}" style:family="table"><style:table-properties '
                      f'style:width="{mm(2 * half)}" table:align="left"/></style:style>'
                      f'<style:style style:name="{tname}C" style:family="table-column"><style:table-column-properties '
                      f'style:column-width="{mm(half)}"/></style:style>'
                      f'<style:style style:name="{tname}cell" style:family="table-cell"><style:table-cell-properties '
                      f'fo:padding-left="1.9mm" fo:padding-right="1.9mm" fo:padding-top="0mm" fo:padding-bottom="0mm" '
                      f'fo:border="none" fo:border-bottom="0.5pt solid #000000"/></style:style>')
        s = pstyle({}, m["size"] - 4)
        rows_xml = "".join("<table:table-row>" + "".join(
            f'<table:table-cell table:style-name="{tname}cell" office:value-type="string"><text:p text:style-name="{s}">'
            f'{ptext(t)}</text:p></table:table-cell>' for t in row) + "</table:table-row>" for row in rows)
        return (f'<table:table table:name="Tabelle{n[0]}" table:style-name="{tname}">'
                f'<table:table-column table:style-name="{tname}C" table:number-columns-repeated="2"/>{rows_xml}</table:table>')

    body = []
    pending = ""
    for b in m["blocks"]:
        k = b["kind"]
        if k == "para":
            s = pstyle(b)
            body.append(f'<text:p text:style-name="{s}">{pending}{ptext(b["text"])}</text:p>')
            pending = ""
        elif k == "list":
            style = "Numbers" if b["numbered"] else "Bullets"
            items = []
            for i, t in enumerate(b["items"]):
                s = pstyle({"sa": 60})
                inner = f'<text:p text:style-name="{s}">{ptext(t)}</text:p>'
                if b["level2"] and i % 2 == 1:
                    inner = f"<text:list><text:list-item>{inner}</text:list-item></text:list>"
                items.append(f"<text:list-item>{inner}</text:list-item>")
            body.append(f'<text:list text:style-name="{style}">{"".join(items)}</text:list>')
        elif k == "table":
            n[0] += 1
            tname = f"T{n[0]}"
            total = sum(b["widths"])
            align = {"l": "left", "c": "center", "r": "right"}[b["align"]]
            if b["align"] == "l":
                align = "margins" if total == m["text_width"] else "left"
            margin = f'fo:margin-left="{mm(b["trleft"])}" ' if b["align"] == "l" and align == "left" else ""
            styles.append(f'<style:style style:name="{tname}" style:family="table"><style:table-properties '
                          f'style:width="{mm(total)}" table:align="{align}" {margin}/></style:style>')
            cols = []
            for ci, wdt in enumerate(b["widths"]):
                cname = f"{tname}C{ci}"
                styles.append(f'<style:style style:name="{cname}" style:family="table-column"><style:table-column-properties '
                              f'style:column-width="{mm(wdt)}"/></style:style>')
                cols.append(f'<table:table-column table:style-name="{cname}"/>')
            cell_style = f"{tname}cell"
            border = f"{b['border'] / 20:.2f}pt solid #000000" if b["border"] else "none"
            lines = ""
            if b.get("double"):
                # Inner line, space, outer line: each as wide as the one line of a single border.
                line = f"{b['border'] / 20:.2f}pt"
                border = f"{3 * b['border'] / 20:.2f}pt double #000000"
                lines = f' style:border-line-width="{line} {line} {line}"'
            styles.append(f'<style:style style:name="{cell_style}" style:family="table-cell"><style:table-cell-properties '
                          f'fo:padding-left="{mm(b["gaph"])}" fo:padding-right="{mm(b["gaph"])}" fo:padding-top="0mm" '
                          f'fo:padding-bottom="0mm" fo:border="{border}"{lines}/></style:style>')
            rows = []
            for ri, row in enumerate(b["rows"]):
                cells = []
                for ci, t in enumerate(row):
                    if b["merge"] == (ri, ci - 1) or b.get("vmerge") == (ri - 1, ci):
                        cells.append("<table:covered-table-cell/>")
                        continue
                    span = ' table:number-columns-spanned="2"' if b["merge"] == (ri, ci) else ""
                    if b.get("vmerge") == (ri, ci):
                        span += ' table:number-rows-spanned="2"'
                    s = pstyle({}, m["size"] - 2)
                    inner = ""
                    nested, box = b.get("nested"), b.get("cellbox")
                    if nested and nested[:2] == (ri, ci):
                        inner = nested_table(nested[2], b["widths"][ci] - 2 * b["gaph"])
                    anchored = ""
                    if box and (box["row"], box["col"]) == (ri, ci):
                        bs = pstyle({"sa": 0}, m["size"] - 4)
                        anchored = frame(box, "paragraph", f'<text:p text:style-name="{bs}">{ptext(box["lines"][0])}</text:p>')
                    cells.append(f'<table:table-cell table:style-name="{cell_style}"{span} office:value-type="string">'
                                 f'{inner}<text:p text:style-name="{s}">{anchored}{ptext(t)}</text:p></table:table-cell>')
                row_style = ""
                if b.get("keep") == ri:
                    row_style = f' table:style-name="{tname}R"'
                    styles.append(f'<style:style style:name="{tname}R" style:family="table-row">'
                                  '<style:table-row-properties fo:keep-together="always"/></style:style>')
                row_xml = f"<table:table-row{row_style}>" + "".join(cells) + "</table:table-row>"
                if b["heading"] and ri == 0:
                    row_xml = f"<table:table-header-rows>{row_xml}</table:table-header-rows>"
                rows.append(row_xml)
            body.append(f'<table:table table:name="Tabelle{n[0]}" table:style-name="{tname}">{"".join(cols)}{"".join(rows)}</table:table>')
        elif k in ("frame", "box"):
            s = pstyle({"sa": 0}, m["size"] - (2 if k == "box" else 0))
            inner = "".join(f'<text:p text:style-name="{s}">{ptext(t)}</text:p>' for t in b["lines"])
            anchor = "page" if k == "frame" or (b["hrel"] == "page" and b["vrel"] == "page") else "paragraph"
            pending += frame(b, anchor, inner)
        elif k == "group":
            for x in b["boxes"]:
                s = pstyle({"sa": 0}, m["size"] - 2)
                pending += frame(x, "paragraph", "".join(f'<text:p text:style-name="{s}">{ptext(t)}</text:p>' for t in x["lines"]))
        elif k == "pic":
            if b["float"]:
                pending += frame(dict(b, hrel="column", vrel="para"), "paragraph", "", b["data"])
            else:
                pending += frame(dict(b, hrel="column", vrel="para"), "as-char", "", b["data"])
    if pending:
        body.append(f'<text:p text:style-name="{pstyle({})}">{pending}</text:p>')

    w, h, land = m["paper"]
    mg = m["margins"]
    name, _, generic = m["font"]

    def layout(lname, header_lines, sec=None):
        # The word processor's header sits inside the top margin: the page margin is the header's
        # distance from the edge, and the header's height and spacing take the rest of the margin.
        w, h, land = (sec or m)["paper"]
        mg = (sec or m)["margins"]
        hh = max(tw(3), mg["t"] - m["headery"])
        fh = max(tw(3), mg["b"] - m["footery"])
        hdr = (f'<style:header-style><style:header-footer-properties fo:min-height="{mm(hh - tw(2))}" fo:margin-bottom="2mm"/>'
               "</style:header-style>") if header_lines else ""
        ftr = (f'<style:footer-style><style:header-footer-properties fo:min-height="{mm(fh - tw(2))}" fo:margin-top="2mm"/>'
               "</style:footer-style>") if (m["footer"] or m["page_field"]) else ""
        top = m["headery"] if header_lines else mg["t"]
        bottom = m["footery"] if (m["footer"] or m["page_field"]) else mg["b"]
        return (f'<style:page-layout style:name="{lname}"><style:page-layout-properties fo:page-width="{mm(w)}" '
                f'fo:page-height="{mm(h)}" style:print-orientation="{"landscape" if land else "portrait"}" '
                f'fo:margin-top="{mm(top)}" fo:margin-bottom="{mm(bottom)}" fo:margin-left="{mm(mg["l"] + m["gutter"])}" '
                f'fo:margin-right="{mm(mg["r"])}"/>{hdr}{ftr}</style:page-layout>')

    has_footer = m["footer"] or m["page_field"]
    footer = f"<style:footer>{story(m['footer'], m['page_field'])}</style:footer>" if has_footer else ""
    header = story(m["header"], False)
    if m.get("header_box") and header:
        hb = m["header_box"]
        s = pstyle({"sa": 0}, m["size"] - 6)
        box = frame(dict(hb, exact=True), "paragraph", "".join(f'<text:p text:style-name="{s}">{ptext(t)}</text:p>' for t in hb["lines"]))
        at = header.index(">") + 1  # into the header's first paragraph
        header = header[:at] + box + header[at:]
    masters = [f'<style:master-page style:name="Standard" style:page-layout-name="L1">'
               + (f"<style:header>{header}</style:header>" if m["header"] else "")
               + footer + "</style:master-page>"]
    layouts = [layout("L1", m["header"])]
    if m.get("section2"):
        sec = m["section2"]
        layouts.append(layout("L3", m["header"], sec))
        masters.append(f'<style:master-page style:name="Anlage" style:page-layout-name="L3">'
                       + (f"<style:header>{story(m['header'], False)}</style:header>" if m["header"] else "")
                       + footer + "</style:master-page>")
        for i, b in enumerate(sec["blocks"]):
            extra = ' style:master-page-name="Anlage"' if i == 0 else ""
            body.append(f'<text:p text:style-name="{pstyle(b, extra=extra)}">{ptext(b["text"])}</text:p>')
    if m["titlepg"]:
        layouts.append(layout("L2", m["header_first"]))
        masters.append(f'<style:master-page style:name="First" style:page-layout-name="L2" style:next-style-name="Standard">'
                       f"<style:header>{story(m['header_first'], False)}</style:header>{footer}</style:master-page>")
        # The first paragraph takes the first page's master.
        first = next(i for i, x in enumerate(body) if x.startswith("<text:p") or x.startswith("<table:table"))
        n[0] += 1
        styles.append(f'<style:style style:name="PF" style:family="paragraph" style:parent-style-name="Standard" '
                      f'style:master-page-name="First"/>')
        body.insert(first, '<text:p text:style-name="PF"/>')
    bullets = "".join(
        f'<text:list-level-style-bullet text:level="{lv}" text:bullet-char="{ch}"><style:list-level-properties '
        f'text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment text:label-followed-by="listtab" '
        f'text:list-tab-stop-position="{6.35 * lv}mm" fo:text-indent="-6.35mm" fo:margin-left="{6.35 * lv}mm"/>'
        "</style:list-level-properties></text:list-level-style-bullet>" for lv, ch in ((1, "•"), (2, "–")))
    numbers = "".join(
        f'<text:list-level-style-number text:level="{lv}" style:num-suffix="{suf}" style:num-format="{fmt}">'
        f'<style:list-level-properties text:list-level-position-and-space-mode="label-alignment">'
        f'<style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="{6.35 * lv}mm" '
        f'fo:text-indent="-6.35mm" fo:margin-left="{6.35 * lv}mm"/></style:list-level-properties></text:list-level-style-number>'
        for lv, suf, fmt in ((1, ".", "1"), (2, ")", "a")))
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="{name}" svg:font-family="'{name}'" style:font-family-generic="{generic}"/></office:font-face-decls>
<office:styles>
<style:default-style style:family="paragraph"><style:paragraph-properties fo:orphans="2" fo:widows="2" style:tab-stop-distance="12.5mm"/>
<style:text-properties style:font-name="{name}" fo:font-size="{m['size'] / 2}pt" fo:language="de" fo:country="DE"/></style:default-style>
<style:style style:name="Standard" style:family="paragraph" style:class="text"/>
</office:styles>
<office:automatic-styles>
{chr(10).join(styles)}
{chr(10).join(frames)}
{"".join(layouts)}
<text:list-style style:name="Bullets">{bullets}</text:list-style>
<text:list-style style:name="Numbers">{numbers}</text:list-style>
</office:automatic-styles>
<office:master-styles>{"".join(masters)}</office:master-styles>
<office:body><office:text>
{chr(10).join(body)}
</office:text></office:body></office:document>
"""


# --- one feature at a time ------------------------------------------------------------------------

def plain(r, **over):
    p = {"kind": "para", "text": "", "align": "l", "li": 0, "ri": 0, "fi": 0, "sb": 0, "sa": 0,
         "ls": ("auto", 0), "keepn": False, "pagebb": False, "size": None, "tabs": [], "bold": False}
    p.update(over)
    return p


def base_model(seed, r):
    """A plain letter over two pages: A4, one font, no header, footer or shapes, the address, date,
    subject and greeting as plain paragraphs, then the body and the closing."""
    m = {"seed": seed, "paper": (11906, 16838, False), "margins": {"l": tw(25), "r": tw(20), "t": tw(25), "b": tw(20)},
         "gutter": 0, "font": FONTS[0], "size": 22, "titlepg": False, "header": [], "footer": [],
         "headery": tw(12.5), "footery": tw(12.5), "header_first": None, "page_field": False}
    m["text_width"] = 11906 - m["margins"]["l"] - m["margins"]["r"]
    blocks = [plain(r, text=line) for line in (r.choice(COMPANIES), r.choice(NAMES), r.choice(STREETS), r.choice(TOWNS))]
    blocks.append(plain(r, text="%d. März 2026" % r.randint(1, 28)))
    blocks.append(plain(r, text="Betreff: " + text(r, 4, 9).rstrip(".!?")))
    blocks.append(plain(r, text="Sehr geehrte Damen und Herren,"))
    blocks += [plain(r, text=text(r, 30, 100), body=True) for _ in range(r.randint(9, 13))]
    blocks.append(plain(r, text="Mit freundlichen Grüßen"))
    blocks.append(plain(r, text=r.choice(NAMES)))
    m["blocks"] = blocks
    return m


def body(m):
    return [b for b in m["blocks"] if b.get("body")]


def some(r, m):
    """About half the body paragraphs, at least one."""
    paras = body(m)
    picked = [p for p in paras if r.random() < 0.5]
    return picked or [r.choice(paras)]


def each(key, values):
    def apply(r, m):
        for p in some(r, m):
            p[key] = r.choice(values)
    return apply


def every(key, values):
    def apply(r, m):
        for p in body(m):
            p[key] = r.choice(values)
    return apply


def spacing(kind, values):
    return each("ls", [(kind, v) for v in values])


def indents(li, ri, fi):
    def apply(r, m):
        for p in some(r, m):
            p["li"], p["ri"], p["fi"] = r.choice(li), r.choice(ri), r.choice(fi)
    return apply


def tab_block(kind, leader, values=None):
    """An information block of three lines, each a label and a value at one tab stop; with no
    kind the stops are the default ones."""
    def apply(r, m):
        pos = min(m["text_width"] - 200, tw(r.choice([60, 90, 120])))
        info = [("Ihr Zeichen", "bs-%d" % r.randint(100, 999)), ("Unser Zeichen", "li/ko"),
                ("Datum", "%d. März 2026" % r.randint(1, 28))]
        if values == "amounts":
            info = [(k, "%d,%02d" % (r.randint(1, 9999), r.randint(0, 99))) for k in ("Summe", "Nachlass", "Zu zahlen")]
        lines = [plain(r, text=f"{k}\t{v}", tabs=[(pos, kind, leader)] if kind else []) for k, v in info]
        if not kind:
            lines = [plain(r, text=f"{k}\t{v}\t" + r.choice(FILL)) for k, v in info]
        m["blocks"][4:4] = lines
    return apply


def a_list(numbered, level2=False, jc=0, li=567):
    def apply(r, m):
        paras = body(m)
        for n in range(r.randint(1, 2)):
            at = m["blocks"].index(r.choice(paras[:-1]))
            m["blocks"].insert(at + 1, {"kind": "list", "numbered": numbered, "level2": level2, "jc": jc, "li": li,
                                        "items": [text(r, 3, 18) for _ in range(r.randint(2, 5))], "ls": n + 1})
    return apply


def font(name):
    def apply(r, m):
        m["font"] = next(f for f in FONTS if f[0] == name)
    return apply


def letter_size(size):
    def apply(r, m):
        m["size"] = size
    return apply


def page_break_before(r, m):
    r.choice(body(m)[1:])["pagebb"] = True


def keep_with_next(r, m):
    paras = body(m)
    at = r.randrange(len(paras) - 3)
    for p in paras[at:at + 3]:
        p["keepn"] = True


def no_widow_control(r, m):
    m["widows"] = False


def inline_picture(r, m):
    for p in some(r, m):
        at = m["blocks"].index(p)
        m["blocks"].insert(at, {"kind": "pic", "float": False, "w": tw(r.choice([20, 30, 40])),
                                "h": tw(r.choice([10, 15, 20])), "x": 0, "y": 0, "wrap": 2,
                                "data": picture(r.randrange(1 << 30))})


def inline_picture_as(variant):
    """An inline picture in one variant of its size: scaled from a goal of another size, cut at
    its edges, or wider than the text."""
    def apply(r, m):
        p = r.choice(body(m))
        pic = {"kind": "pic", "float": False, "w": tw(r.choice([20, 30, 40])), "h": tw(r.choice([10, 15, 20])),
               "x": 0, "y": 0, "wrap": 2, "data": picture(r.randrange(1 << 30))}
        if variant == "scaled":
            pic["scale"] = (r.choice([50, 75, 150]), r.choice([50, 120, 200]))
        elif variant == "cropped":
            pic["crop"] = tuple(r.choice([0, 100, 300]) for _ in range(4))
        elif variant == "wide":
            pic["w"] = m["text_width"] + tw(r.choice([10, 30]))
        m["blocks"].insert(m["blocks"].index(p), pic)
    return apply


def on_paper(name):
    """The plain letter on other paper, its margins as they are."""
    def apply(r, m):
        w, h = PAPERS[name]
        m["paper"] = (w, h, False)
        m["text_width"] = w - m["margins"]["l"] - m["margins"]["r"]
    return apply


def plain_table(r, m, rows=None, cols=None):
    """A table of the text's width with thin borders, its cells short texts, after a body
    paragraph."""
    cols = cols or r.randint(2, 3)
    widths = [m["text_width"] // cols] * cols
    t = {"kind": "table", "widths": widths, "trleft": -108, "gaph": 108, "align": "l", "border": 10,
         "merge": None, "heading": False,
         "rows": [[text(r, 1, 6) for _ in range(cols)] for _ in range(rows or r.randint(3, 6))]}
    paras = body(m)
    at = m["blocks"].index(r.choice(paras[1:-1]))
    m["blocks"].insert(at + 1, t)
    return t


def a_table(variant):
    """A table down the page in one variant: a row too long for its page split or kept whole,
    a heading row over a page, a cell merged down, a table in a cell, a text box in a cell, a
    second table straight after the first."""
    def apply(r, m):
        t = plain_table(r, m, rows=r.randint(22, 28) if variant == "heading" else None)
        if variant in ("row-split", "row-keep"):
            ri = r.randrange(1, len(t["rows"]))
            t["rows"][ri][r.randrange(len(t["widths"]))] = text(r, 80, 160)
            t["keep"] = ri if variant == "row-keep" else None
        elif variant == "heading":
            t["heading"] = True
        elif variant == "merged-down":
            t["vmerge"] = (r.randrange(len(t["rows"]) - 1), r.randrange(len(t["widths"])))
            t["rows"][t["vmerge"][0]][t["vmerge"][1]] = text(r, 20, 40)
        elif variant == "nested":
            t["nested"] = (r.randrange(len(t["rows"])), r.randrange(len(t["widths"])),
                           [[text(r, 1, 3) for _ in range(2)] for _ in range(2)])
        elif variant == "shape-in-cell":
            t["cellbox"] = {"row": r.randrange(len(t["rows"])), "col": r.randrange(len(t["widths"])),
                            "lines": [text(r, 2, 4)], "x": 0, "y": 0, "w": tw(25), "h": tw(10),
                            "hrel": "column", "vrel": "para", "wrap": 2}
        elif variant == "after-table":
            cols = len(t["widths"]) % 3 + 2
            second = dict(t, widths=[m["text_width"] // cols] * cols,
                          rows=[[text(r, 1, 6) for _ in range(cols)] for _ in range(r.randint(2, 4))])
            m["blocks"].insert(m["blocks"].index(t) + 1, second)
    return apply


def address_in(kind, rels=None):
    """The address paragraphs as a frame on the page or a text box, where window envelopes want it."""
    def apply(r, m):
        first = 0
        lines = [b["text"] for b in m["blocks"][first:first + 4]]
        del m["blocks"][first:first + 4]
        if kind == "frame":
            b = {"kind": "frame", "lines": lines, "x": tw(20), "y": tw(r.choice([27, 45, 50])), "w": tw(85),
                 "h": tw(r.choice([40, 45])), "exact": r.random() < 0.5, "hrel": "page", "vrel": "page"}
        else:
            rel = r.choice(rels)
            b = {"kind": "box", "lines": lines, "x": tw(r.choice([0, 5, 20])), "y": tw(r.choice([0, 5, 15, 30])),
                 "w": tw(80), "h": tw(40), "hrel": rel[0], "vrel": rel[1], "wrap": r.choice([1, 2, 3])}
        m["blocks"].insert(first, b)
    return apply


def body_box(rels, wraps):
    """A text box anchored to one body paragraph."""
    def apply(r, m):
        p = r.choice(body(m))
        rel = r.choice(rels)
        m["blocks"].insert(m["blocks"].index(p), {
            "kind": "box", "lines": [text(r, 4, 12) for _ in range(r.randint(1, 2))],
            "x": tw(r.choice([0, 40, 90])), "y": tw(r.choice([0, 5])), "w": tw(r.choice([50, 70])),
            "h": tw(r.choice([20, 30])), "hrel": rel[0], "vrel": rel[1], "wrap": r.choice(wraps)})
    return apply


def floating_picture(wrap):
    def apply(r, m):
        for p in some(r, m)[:2]:
            m["blocks"].insert(m["blocks"].index(p), {
                "kind": "pic", "float": True, "w": tw(r.choice([20, 30, 40])), "h": tw(r.choice([10, 15, 20])),
                "x": tw(r.choice([0, 50, 100])), "y": tw(r.choice([0, 5])), "wrap": wrap,
                "data": picture(r.randrange(1 << 30))})
    return apply


def a_table_across(trleft=(0,), gaph=(108,), align=("l",), total=(1.0,), border=(0,), merge=False,
            double=False):
    """A table across the page of two to four columns between two body paragraphs, in one variant
    of its edges, borders or merges."""
    def apply(r, m):
        cols = r.randint(2, 4)
        width = int(m["text_width"] * r.choice(total))
        rows = [[text(r, 1, 6) for _ in range(cols)] for _ in range(r.randint(2, 5))]
        t = {"kind": "table", "widths": [width // cols] * cols, "trleft": r.choice(trleft),
             "gaph": r.choice(gaph), "align": r.choice(align), "border": r.choice(border),
             "merge": (0, 0) if merge and cols > 2 else None, "heading": False, "rows": rows}
        if double:
            t["double"] = True
        m["blocks"].insert(m["blocks"].index(r.choice(body(m)[1:-1])), t)
    return apply


SINGLE = {
    "base": lambda r, m: None,
    "align-justify": each("align", ["j"]),
    "align-centre": each("align", ["c"]),
    "align-right": each("align", ["r"]),
    "indent-left": indents([283, 567, 1134], [0], [0]),
    "indent-right": indents([0], [283, 567, 1134], [0]),
    "indent-first": indents([0], [0], [283, 425]),
    "indent-hanging": indents([567, 1134], [0], [-283, -567]),
    "line-spacing-exact": spacing("exact", [240, 280, 320, 360]),
    "line-spacing-exact-tight": spacing("exact", [180, 200]),
    "line-spacing-atleast": spacing("atleast", [200, 300, 400]),
    "line-spacing-mult": spacing("mult", [1.15, 1.5, 2.0]),
    "space-before": every("sb", [120, 240, 480]),
    "space-after": every("sa", [120, 160, 200]),
    "page-break-before": page_break_before,
    "keep-with-next": keep_with_next,
    "keep-together": every("keep", [True]),
    "widow-control-off": no_widow_control,
    "tab-left": tab_block("l", None),
    "tab-right": tab_block("r", None),
    "tab-centre": tab_block("c", None),
    "tab-decimal": tab_block("d", None, "amounts"),
    "tab-leader-dot": tab_block("r", "dot"),
    "tab-leader-hyphen": tab_block("l", "hyphen"),
    "tab-leader-underline": tab_block("r", "underline"),
    "tab-default": tab_block(None, None),
    "list-bullets": a_list(False),
    "list-numbers": a_list(True),
    "list-levels": a_list(True, level2=True),
    "list-bullet-levels": a_list(False, level2=True),
    "list-leveljc-right": a_list(True, jc=2),
    "list-leveljc-centre": a_list(True, jc=1),
    "list-indent-720": a_list(False, li=720),
    "font-liberation-sans": font("Liberation Sans"),
    "font-dejavu-sans": font("DejaVu Sans"),
    "font-carlito": font("Carlito"),
    "font-caladea": font("Caladea"),
    "font-dejavu-serif": font("DejaVu Serif"),
    "font-liberation-mono": font("Liberation Mono"),
    "size-20": letter_size(20),
    "size-21": letter_size(21),
    "size-24": letter_size(24),
    "font-size": each("size", [18, 20, 26, 28]),
    "bold": each("bold", [True]),
    "expnd": each("expnd", [10, 20, 40]),
    "expnd-negative": each("expnd", [-10, -5]),
    "picture-inline": inline_picture,
    "picture-scaled": inline_picture_as("scaled"),
    "picture-cropped": inline_picture_as("cropped"),
    "picture-wide": inline_picture_as("wide"),
    "paper-A5": on_paper("A5"),
    "paper-Letter": on_paper("Letter"),
    "paper-Legal": on_paper("Legal"),
    "table": a_table("plain"),
    "table-row-split": a_table("row-split"),
    "table-row-keep": a_table("row-keep"),
    "table-heading": a_table("heading"),
    "table-merged-down": a_table("merged-down"),
    "table-nested": a_table("nested"),
    "shape-in-cell": a_table("shape-in-cell"),
    "table-after-table": a_table("after-table"),
    "frame-page": address_in("frame"),
    "textbox-address-page": address_in("box", [("page", "page")]),
    "textbox-address-para": address_in("box", [("margin", "para"), ("column", "para")]),
    "textbox-para-around": body_box([("margin", "para"), ("column", "para")], [2]),
    "textbox-para-topbottom": body_box([("margin", "para"), ("column", "para")], [1]),
    "textbox-page": body_box([("page", "page")], [1, 2]),
    "picture-floating": floating_picture(2),
    "picture-floating-topbottom": floating_picture(1),
    "picture-floating-through": floating_picture(3),
    "table-indent-negative": a_table_across(trleft=(-108, -567)),
    "table-indent": a_table_across(trleft=(283, 567)),
    "table-gaph": a_table_across(trleft=(0, -108), gaph=(0, 57)),
    "table-centred": a_table_across(align=("c",), total=(0.5, 0.75)),
    "table-right": a_table_across(align=("r",), total=(0.5, 0.75)),
    "table-aligned-past-margin": a_table_across(align=("c", "r"), total=(1.1,)),
    "table-past-margin": a_table_across(trleft=(0, -108), total=(1.1, 1.25)),
    "table-merged": a_table_across(trleft=(0, -108), merge=True),
    "table-border": a_table_across(trleft=(0, -108), border=(10, 30)),
    "table-border-double": a_table_across(trleft=(0, -108), border=(10, 30), double=True),
}


def single_model(feature, seed):
    """The plain letter of a seed with one feature (or one variant of it) added: what fails alone
    is that feature's rule."""
    r = random.Random(f"single-{seed}")
    m = base_model(seed, r)
    SINGLE[feature](random.Random(f"single-{feature}-{seed}"), m)
    m["features"] = [feature]
    return m


def without_widow_control(m, written):
    if m.get("widows", True):
        return written
    return (written.replace("\\widowctrl", "").replace("\\widctlpar", "\\nowidctlpar")
            .replace('fo:orphans="2" fo:widows="2"', 'fo:orphans="0" fo:widows="0"'))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    writers = ["lo", "word", "min"]
    single = None
    for a in sys.argv[1:]:
        if a.startswith("--writers="):
            writers = a.split("=", 1)[1].split(",")
        if a.startswith("--single="):
            single = a.split("=", 1)[1].split(",")
    if single == ["list"]:
        print("\n".join(SINGLE))
        return
    if single == ["all"]:
        single = list(SINGLE)
    for x in single or []:
        if x not in SINGLE:
            sys.exit(f"gen-letters: no feature {x} (--single=list names them)")
    outdir, first, count = args[0], int(args[1]), int(args[2])
    os.makedirs(os.path.join(outdir, "lo"), exist_ok=True)
    letters = [(f"gen{seed:04d}", seed, model(seed)) for seed in range(first, first + count)] if not single else [
        (f"one-{x}-{seed:02d}", seed, single_model(x, seed)) for x in single for seed in range(first, first + count)]
    for stem, seed, m in letters:
        for writer in writers:
            name = f"{stem}-{writer}"
            if single and not features(m, writer):
                continue  # the one feature is one this writer does not write as such
            if writer == "lo":
                with open(os.path.join(outdir, "lo", name + ".fodt"), "w", encoding="utf-8") as f:
                    f.write(without_widow_control(m, fodt(m)))
            else:
                with open(os.path.join(outdir, name + ".rtf"), "w", encoding="ascii", newline="\r\n") as f:
                    f.write(without_widow_control(m, rtf(m, writer == "word")))
            with open(os.path.join(outdir, name + ".json"), "w", encoding="utf-8") as f:
                json.dump({"seed": seed, "writer": writer, "features": features(m, writer)}, f)


if __name__ == "__main__":
    main()
