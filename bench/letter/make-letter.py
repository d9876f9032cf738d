#!/usr/bin/env python3
"""Writes the short letter with a table and a picture that the start-up benchmark shows.

    make-letter.py

The letter is a flat ODT written here (letterhead, address, a table of the order, a stamp-like
picture, greeting); headless LibreOffice turns it into Brief.rtf, which the program shows as its
template, and into Brief.html with the picture beside it, which the bare QTextEdit window shows
through setHtml. The results are committed, so the benchmark needs neither this script nor
LibreOffice to make them; run it again only when the letter should change.
"""

import base64
import glob
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import letterkit  # noqa: E402


def stamp(x, y):
    """A round teal stamp with a quill across it on white."""
    cx, cy, r = 60, 40, 36
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    if abs(d - r) < 2.5 or abs(d - r + 7) < 1.2:
        return (0, 128, 128)
    if d < r - 9 and abs((y - cy) + 0.6 * (x - cx)) < 3 + (x - cx + r) / 30:
        return (0, 0, 128)
    return (255, 255, 255)


ROWS = [("Artikel", "Menge", "Einzelpreis", "Betrag"),
        ("Federkiel Gans, naturbelassen", "12", "3,50 €", "42,00 €"),
        ("Tintenfass aus Glas mit Deckel", "1", "18,90 €", "18,90 €"),
        ("Briefpapier Bütten, 50 Bogen", "2", "12,40 €", "24,80 €"),
        ("Versand", "", "", "4,90 €"),
        ("Summe", "", "", "90,60 €")]


def fodt(picture):
    cells = []
    for i, row in enumerate(ROWS):
        style = "Head" if i in (0, len(ROWS) - 1) else "Cell"
        cells.append("<table:table-row>" + "".join(
            f'<table:table-cell table:style-name="C" office:value-type="string">'
            f'<text:p text:style-name="{style}">{text}</text:p></table:table-cell>'
            for text in row) + "</table:table-row>")
    image = base64.b64encode(picture).decode()
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"/>
</office:font-face-decls>
<office:styles>
 <style:style style:name="Body" style:family="paragraph">
  <style:paragraph-properties fo:margin-bottom="0.2cm"/>
  <style:text-properties style:font-name="Liberation Sans" fo:font-size="11pt" fo:language="de" fo:country="DE"/>
 </style:style>
 <style:style style:name="Sender" style:family="paragraph" style:parent-style-name="Body">
  <style:text-properties fo:font-size="8pt"/>
 </style:style>
 <style:style style:name="Head" style:family="paragraph" style:parent-style-name="Body">
  <style:paragraph-properties fo:margin-bottom="0cm"/>
  <style:text-properties fo:font-weight="bold"/>
 </style:style>
 <style:style style:name="Cell" style:family="paragraph" style:parent-style-name="Body">
  <style:paragraph-properties fo:margin-bottom="0cm"/>
 </style:style>
 <style:style style:name="Title" style:family="paragraph" style:parent-style-name="Body">
  <style:paragraph-properties fo:text-align="end"/>
  <style:text-properties fo:font-size="14pt" fo:font-weight="bold" fo:color="#000080"/>
 </style:style>
 <style:style style:name="Subject" style:family="paragraph" style:parent-style-name="Body">
  <style:paragraph-properties fo:margin-top="0.6cm" fo:margin-bottom="0.4cm"/>
  <style:text-properties fo:font-weight="bold"/>
 </style:style>
</office:styles>
<office:automatic-styles>
 <style:style style:name="T" style:family="table"><style:table-properties style:width="16cm" table:align="left"/></style:style>
 <style:style style:name="C" style:family="table-cell">
  <style:table-cell-properties fo:padding="0.1cm" fo:border="0.5pt solid #000000"/>
 </style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p text:style-name="Title">Tintenhof - Federkielsammlung</text:p>
<text:p text:style-name="Sender">Tintenhof · Postfach 12 34 · 12345 Musterstadt</text:p>
<text:p text:style-name="Body">#ANSCHRIFT#</text:p>
<text:p text:style-name="Subject">Ihre Bestellung vom #HEUTE#</text:p>
<text:p text:style-name="Body">#BRIEFANREDE#</text:p>
<text:p text:style-name="Body">vielen Dank für Ihre Bestellung. Wir haben alle Artikel vorrätig und senden sie Ihnen noch in dieser Woche:</text:p>
<table:table table:name="Bestellung" table:style-name="T">
<table:table-column table:number-columns-repeated="4"/>
{"".join(cells)}
</table:table>
<text:p text:style-name="Body">Den Betrag überweisen Sie bitte innerhalb von 14 Tagen nach Erhalt der Ware.</text:p>
<text:p text:style-name="Body">Mit freundlichen Grüßen</text:p>
<text:p text:style-name="Body"><draw:frame draw:name="Stempel" text:anchor-type="as-char" svg:width="3.2cm" svg:height="2.1cm"><draw:image><office:binary-data>{image}</office:binary-data></draw:image></draw:frame></text:p>
<text:p text:style-name="Body">Tintenhof - Federkielsammlung</text:p>
</office:text></office:body></office:document>
"""


def main():
    work = tempfile.mkdtemp(prefix="rbw-letter-")
    try:
        source = os.path.join(work, "Brief.fodt")
        with open(source, "w", encoding="utf-8") as f:
            f.write(fodt(letterkit.png(120, 80, stamp)))
        for fmt in ("rtf", "html"):
            letterkit.convert(source, fmt, work, f"{work}/profile")
        for old in glob.glob(os.path.join(HERE, "Brief*")):
            os.remove(old)
        for made in glob.glob(os.path.join(work, "Brief*")):
            if not made.endswith(".fodt"):
                shutil.copy2(made, HERE)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
