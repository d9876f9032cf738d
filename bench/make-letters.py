#!/usr/bin/env python3
"""Writes the long letters the benchmark loads, merges and prints.

    make-letters.py OUTDIR

For each size it writes a long German business letter as flat ODT (headings, bold and italic runs,
a few tables, the three placeholders spread through it), then lets headless LibreOffice turn it
into RTF and HTML, so both come from the same document. The paragraph length is calibrated once
so that the smaller RTF comes out near 1.3 MB; the larger letter has twice the paragraphs. Nothing
here is committed: the files are made again whenever the recipe changes.

Prints nothing but progress to stderr; OUTDIR/letters.json lists what was made.
"""

import json
import os
import random
import sys
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import letterkit  # noqa: E402

RECIPE = 3  # raise when the letters' content changes, so old ones are made again

SIZES = [  # name, paragraphs, placeholders, RTF size aimed at
    ("letter-1300k", 1500, 900, 1_300_000),
    ("letter-2600k", 3000, 1800, 2_600_000),
]
TOLERANCE = 0.06
PLACEHOLDERS = ["#ANSCHRIFT#", "#BRIEFANREDE#", "#HEUTE#"]

WORDS = """Angebot Auftrag Bestellung Lieferung Rechnung Zahlung Frist Vertrag Kunde Lieferant
Federkiel Tinte Papier Sammlung Ausstellung Katalog Preisliste Versand Verpackung Lager Bestand
Qualität Prüfung Rückfrage Gewährleistung Anfrage Bestätigung Vereinbarung Änderung Übersicht
möchten freuen bitten teilen mitteilen senden liefern prüfen bestätigen erhalten vereinbaren
gern freundlich pünktlich sorgfältig ausführlich rechtzeitig zusätzlich selbstverständlich
wir Sie Ihnen unser unsere Ihre der die das den dem des ein eine einen mit für über nach von zu
bei auf aus im am zum zur und oder sowie sondern auch noch bereits schon heute morgen gemäß
größer schöner Straße Grüße Maß Fuß weiß heißen Öffnungszeiten Übergabe Ärger äußerst""".split()

HEADINGS = ["Unser Angebot für das kommende Quartal", "Lieferbedingungen", "Zahlungsweise",
            "Neue Federkiele in der Sammlung", "Pflege und Aufbewahrung", "Häufige Fragen",
            "Ihre Ansprechpartner", "Preisübersicht", "Gewährleistung und Rücknahme"]


def sentence(rng, words):
    chosen = [rng.choice(WORDS) for _ in range(words)]
    chosen[0] = chosen[0][:1].upper() + chosen[0][1:]
    return " ".join(chosen) + "."


def paragraph_xml(rng, index, words, placeholder):
    """One body paragraph: plain text with a bold and an italic run, and maybe a placeholder."""
    parts = [escape(sentence(rng, words // 3)), " ",
             '<text:span text:style-name="Bold">', escape(sentence(rng, 4)), "</text:span> ",
             escape(sentence(rng, words // 3)), " ",
             '<text:span text:style-name="Italic">', escape(sentence(rng, 5)), "</text:span> "]
    if placeholder:
        # Some sit inside a bold run, to be replaced with bold text.
        if index % 7 == 0:
            parts += ['<text:span text:style-name="Bold">', placeholder, "</text:span> "]
        else:
            parts += [placeholder, " "]
    parts.append(escape(sentence(rng, words - 2 * (words // 3) - 9 if words > 30 else 3)))
    return '<text:p text:style-name="Body">' + "".join(parts) + "</text:p>\n"


def table_xml(rng, number, placeholder_cells):
    rows = []
    for r in range(6):
        cells = []
        for c in range(3):
            text = escape(sentence(rng, 3))
            if (r, c) in placeholder_cells:
                text += " " + placeholder_cells[(r, c)]
            cells.append('<table:table-cell office:value-type="string"><text:p>' + text +
                         "</text:p></table:table-cell>")
        rows.append("<table:table-row>" + "".join(cells) + "</table:table-row>")
    return (f'<table:table table:name="Tabelle{number}">'
            '<table:table-column table:number-columns-repeated="3"/>' + "".join(rows) +
            "</table:table>\n")


def fodt(paragraphs, placeholders, words):
    rng = random.Random(1031 + paragraphs)
    # Which paragraphs carry a placeholder: evenly spread, cycling through the three.
    every = paragraphs / placeholders
    carriers = {int(i * every) for i in range(placeholders)}
    counts = dict.fromkeys(PLACEHOLDERS, 0)
    body = ['<text:p text:style-name="Body">#ANSCHRIFT#</text:p>\n',
            '<text:p text:style-name="Body">Beispielheim, den #HEUTE#</text:p>\n',
            '<text:p text:style-name="Body">#BRIEFANREDE#</text:p>\n']
    for p in PLACEHOLDERS:
        counts[p] += 1
    placed = 3
    tables = 0
    for i in range(paragraphs):
        if i % 150 == 0:
            body.append(f'<text:h text:style-name="Heading_20_1" text:outline-level="1">'
                        f"{escape(HEADINGS[(i // 150) % len(HEADINGS)])}</text:h>\n")
        elif i % 50 == 0:
            body.append(f'<text:h text:style-name="Heading_20_2" text:outline-level="2">'
                        f"{escape(sentence(rng, 4))}</text:h>\n")
        if i % 300 == 150:
            tables += 1
            cells = {}
            for cell in [(1, 1), (3, 2), (5, 0)]:
                if placed < placeholders:
                    p = PLACEHOLDERS[placed % 3]
                    cells[cell] = p
                    counts[p] += 1
                    placed += 1
            body.append(table_xml(rng, tables, cells))
        placeholder = None
        if i in carriers and placed < placeholders:
            placeholder = PLACEHOLDERS[placed % 3]
            counts[placeholder] += 1
            placed += 1
        body.append(paragraph_xml(rng, i, words, placeholder))
    body.append('<text:p text:style-name="Body">Mit freundlichen Grüßen</text:p>\n'
                '<text:p text:style-name="Body">Tintenhof - Federkielsammlung</text:p>\n')
    doc = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/>
</office:font-face-decls>
<office:styles>
 <style:style style:name="Body" style:family="paragraph">
  <style:paragraph-properties fo:margin-bottom="0.2cm"/>
  <style:text-properties style:font-name="Liberation Serif" fo:font-size="11pt" fo:language="de" fo:country="DE"/>
 </style:style>
 <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph">
  <style:text-properties fo:font-size="16pt" fo:font-weight="bold"/>
 </style:style>
 <style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph">
  <style:text-properties fo:font-size="13pt" fo:font-weight="bold" fo:font-style="italic"/>
 </style:style>
 <style:style style:name="Bold" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="Italic" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
</office:styles>
<office:body><office:text>
{"".join(body)}</office:text></office:body></office:document>
"""
    return doc, counts


def make(outdir, name, paragraphs, placeholders, words, profile, formats=("rtf",)):
    text, counts = fodt(paragraphs, placeholders, words)
    path = os.path.join(outdir, name + ".fodt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    for fmt in formats:
        letterkit.convert(path, fmt, outdir, profile)
    return counts


def main():
    outdir = os.path.abspath(sys.argv[1])
    os.makedirs(outdir, exist_ok=True)
    manifest_path = os.path.join(outdir, "letters.json")
    if os.path.exists(manifest_path):
        with open(manifest_path) as f:
            old = json.load(f)
        if old.get("recipe") == RECIPE and all(
                os.path.exists(os.path.join(outdir, l["name"] + ext))
                for l in old["letters"] for ext in (".rtf", ".html")):
            print("letters are up to date", file=sys.stderr)
            return
    with letterkit.office_profile() as profile:
        # Calibrate the paragraph length on the smaller letter: RTF size grows about linearly
        # with it, so two tries and a straight line get close.
        name, paragraphs, placeholders, target = SIZES[0]
        rtf = os.path.join(outdir, name + ".rtf")
        tries = []
        words = 56  # what this LibreOffice needed; another version may need more tries
        for _ in range(5):
            make(outdir, name, paragraphs, placeholders, words, profile)
            size = os.path.getsize(rtf)
            print(f"{name}: {words} words a paragraph -> {size} bytes", file=sys.stderr)
            tries.append((words, size))
            if abs(size - target) <= TOLERANCE * target:
                break
            if len(tries) == 1:
                words = max(12, round(words * target / size))
            else:
                (w1, s1), (w2, s2) = tries[-2], tries[-1]
                slope = (s2 - s1) / (w2 - w1) if w2 != w1 else s2 / w2
                words = max(12, round(w2 + (target - s2) / slope))
        letters = []
        for name, paragraphs, placeholders, target in SIZES:
            counts = make(outdir, name, paragraphs, placeholders, words, profile, ("rtf", "html"))
            size = os.path.getsize(os.path.join(outdir, name + ".rtf"))
            ok = abs(size - target) <= 2 * TOLERANCE * target
            print(f"{name}: {size} bytes RTF (aimed at {target}){'' if ok else ' -- off target'}",
                  file=sys.stderr)
            letters.append({"name": name, "paragraphs": paragraphs, "words": words,
                            "rtf_bytes": size,
                            "html_bytes": os.path.getsize(os.path.join(outdir, name + ".html")),
                            "placeholders": counts, "placeholders_total": sum(counts.values())})
        with open(manifest_path, "w") as f:
            json.dump({"recipe": RECIPE, "letters": letters}, f, indent=1)


if __name__ == "__main__":
    main()
