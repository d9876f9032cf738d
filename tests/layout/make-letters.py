#!/usr/bin/env python3
"""Writes the layout test letters: German business letters after DIN 5008 whose printout is held
against a word processor's printout of the same file.

    tests/layout/make-letters.py [OUTDIR]      (default: tests/layout/letters)

Two families of the same letters:

  lo-*    written as flat ODT and turned into RTF by headless LibreOffice, so the RTF is what a
          word processor writes for page-anchored frames, pictures and a first-page master;
  word-*  RTF written here directly, in the words the most common word processor uses: a
          positioned frame for the address field (\\pvpg\\phpg\\posx\\posy\\absw\\absh), a text box
          shape for the information block, floating picture shapes, \\titlepg with first-page
          header and footer, PAGE and NUMPAGES fields, Calibri for the text and Cambria for the
          letterhead and the subject line, \\sl276\\slmult1 \\sa160.

Each letter has the address field at the window position of form A (27 mm from the top) or form
B (45 mm), 20 mm from the left edge, 85 x 45 mm, holding #ANSCHRIFT#; the information block
(Ihr Zeichen, Unser Zeichen, Datum #HEUTE#) at the right; a logo in the first-page header and one
floating in the body; a short header on the following pages; a footer table whose right cell
says "Seite N von M"; #BRIEFANREDE#, body text, a list and a small table; two or three pages.

Standard library only, and deterministic: the same script writes the same word-* files byte for
byte (the lo-* files are whatever this LibreOffice writes). OUTDIR/*.fodt are kept beside the RTF
only with --keep-fodt.
"""

import base64
import os
import sys
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import letterkit  # noqa: E402

MM = 1440 / 25.4  # twips per millimetre


def tw(mm):
    return round(mm * MM)


# --- the logo ---------------------------------------------------------------------------------

LOGO_W, LOGO_H = 120, 60  # pixels; shown 30 x 15 mm


def logo_pixel(x, y):
    ink = (31, 56, 100)
    paper = (255, 255, 255)
    gold = (191, 144, 0)
    # A rounded ink-blue plate ...
    r = 10
    cx = min(max(x, r), LOGO_W - 1 - r)
    cy = min(max(y, r), LOGO_H - 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return paper
    # ... a quill: a slanted golden vane with a white shaft ...
    u = (x - 14) * 0.8 + (LOGO_H - y - 8) * 0.6  # along the quill
    v = -(x - 14) * 0.6 + (LOGO_H - y - 8) * 0.8  # across it
    if 0 <= u <= 52:
        half = 9 * (u / 52) * (1 - u / 52) * 2.2
        if abs(v) <= 0.9:
            return paper
        if abs(v) <= half:
            return gold
    # ... and three golden lines of writing.
    for line in range(3):
        top = 16 + line * 12
        if 62 <= x <= 108 - line * 10 and top <= y <= top + 3:
            return gold
    return ink


LOGO = letterkit.png(LOGO_W, LOGO_H, logo_pixel)

# --- the letters' words -----------------------------------------------------------------------

SENDER = "Tintenhof Federkielsammlung · Federkielweg 3 · 12345 Beispielheim"
COMPANY = "Tintenhof Federkielsammlung"
MOTTO = "Schreibgeräte, Tinten und Papiere seit 1898"

SUBJECTS = {
    2: "Ihre Bestellung vom 3. Dezember: Auftragsbestätigung und Lieferplan",
    3: "Unser Angebot für das Frühjahr: Federkiele, Tinten und Pflege",
}

PARAGRAPHS = [
    "vielen Dank für Ihre Bestellung und das Vertrauen, das Sie damit in unser Haus setzen. "
    "Wir haben Ihren Auftrag geprüft und bestätigen Ihnen hiermit gern die Lieferung der "
    "bestellten Schreibgeräte zu den vereinbarten Bedingungen. Die einzelnen Posten, die Mengen "
    "und die Preise finden Sie in der Übersicht weiter unten in diesem Schreiben.",
    "Alle Federkiele werden in unserer Werkstatt in Beispielheim von Hand zugeschnitten, "
    "gehärtet und vor dem Versand einzeln geprüft. Jede Feder wird dabei mit unserer Hausmarke "
    "geschrieben, bis sie gleichmäßig und ohne Kratzen über das Papier gleitet. Erst dann legen "
    "wir sie in die mit Seidenpapier ausgeschlagene Schachtel, in der sie Sie erreicht.",
    "Die Lieferung erfolgt in zwei Teilen. Die vorrätigen Artikel senden wir Ihnen bereits in "
    "der kommenden Woche zu; die Eisengallustinte wird frisch angesetzt und muss vor dem "
    "Abfüllen vier Wochen ruhen. Sie folgt daher Anfang des nächsten Monats. Für die zweite "
    "Sendung berechnen wir Ihnen selbstverständlich keine zusätzlichen Versandkosten.",
    "Bitte prüfen Sie die Ware gleich nach dem Eintreffen auf Vollständigkeit und mögliche "
    "Transportschäden. Sollte eine Schachtel beschädigt sein, vermerken Sie dies bitte auf dem "
    "Lieferschein des Zustellers und geben Sie uns innerhalb von acht Tagen Bescheid. Wir senden "
    "Ihnen dann umgehend und ohne weitere Rückfragen Ersatz.",
    "Die Rechnung liegt der ersten Sendung bei. Sie ist innerhalb von vierzehn Tagen nach "
    "Erhalt ohne Abzug zahlbar; bei Zahlung innerhalb von sieben Tagen gewähren wir Ihnen wie "
    "gewohnt zwei Prozent Skonto. Bitte geben Sie bei der Überweisung unsere Auftragsnummer an, "
    "damit wir Ihre Zahlung schnell und richtig zuordnen können.",
    "Zur Pflege der Federkiele empfehlen wir, die Spitze nach dem Schreiben mit einem weichen, "
    "fusselfreien Tuch zu reinigen und die Feder stehend in einem Glas aufzubewahren. "
    "Eisengallustinte sollte nicht in der Feder eintrocknen, da sie den Kiel mit der Zeit "
    "angreift. Ein Glas mit klarem Wasser neben dem Tintenfass leistet hier gute Dienste.",
    "Ein Federmesser aus unserer Werkstatt liegt Ihrer Bestellung als kleines Geschenk bei. Mit "
    "ihm lässt sich eine stumpf gewordene Spitze in wenigen Zügen nachschneiden. Eine kurze "
    "Anleitung mit Zeichnungen haben wir beigelegt; gern zeigen wir Ihnen den Schnitt auch in "
    "unserem Laden, wenn Sie uns einmal in Beispielheim besuchen.",
    "In diesem Frühjahr erweitern wir unser Angebot um Schreibpapiere aus einer kleinen Mühle im "
    "Schwarzwald. Die Bögen werden aus Hadern geschöpft, sind leicht geleimt und nehmen auch "
    "kräftige Tinten auf, ohne dass sie durchschlagen oder auslaufen. Muster der drei Stärken "
    "senden wir Ihnen auf Wunsch gern kostenlos zu.",
    "Für Schulen, Vereine und Schreibwerkstätten bieten wir besondere Sätze an, die für das "
    "gemeinsame Üben zusammengestellt sind: zehn Federkiele, zwei Gläser Tinte, ein Federmesser "
    "und ein Block Übungspapier in einem stabilen Holzkasten. Ab drei Sätzen gewähren wir einen "
    "Nachlass von zehn Prozent auf den Listenpreis.",
    "Unsere Öffnungszeiten bleiben in den Wintermonaten unverändert. Der Laden ist von Dienstag "
    "bis Freitag von zehn bis achtzehn Uhr und am Samstag von zehn bis vierzehn Uhr geöffnet. "
    "Zwischen den Feiertagen bleibt die Werkstatt geschlossen; Bestellungen, die in dieser Zeit "
    "eingehen, bearbeiten wir gleich nach dem Jahreswechsel.",
    "Sollten Sie Fragen zu Ihrer Bestellung, zu einzelnen Artikeln oder zur Pflege Ihrer "
    "Schreibgeräte haben, rufen Sie uns gern an oder schreiben Sie uns. Frau Lindner aus unserem "
    "Versand ist Ihre Ansprechpartnerin und hilft Ihnen bei allen Anliegen rund um Lieferung und "
    "Rechnung schnell und freundlich weiter.",
    "Wir würden uns freuen, Sie auch im neuen Jahr zu unseren Kunden zählen zu dürfen. Unser "
    "neuer Katalog erscheint im Februar; wir senden ihn Ihnen unaufgefordert zu, sobald er aus der "
    "Druckerei kommt. Darin finden Sie auch die Termine unserer Schreibabende, zu denen wir Sie "
    "schon heute herzlich einladen.",
    "Die Schreibabende finden an jedem ersten Donnerstag im Monat in unserer Werkstatt statt. "
    "Unter Anleitung eines Schriftmeisters üben wir dort die Kurrentschrift, die Sütterlinschrift "
    "und die englische Schreibschrift. Federn, Tinte und Papier stellen wir; die Teilnahme kostet "
    "zwölf Euro, ein Glas Tee und Gebäck eingeschlossen.",
    "Für Ihre Unterlagen fassen wir die vereinbarten Bedingungen noch einmal zusammen: Die "
    "Preise verstehen sich einschließlich der gesetzlichen Mehrwertsteuer, die Lieferung erfolgt "
    "frei Haus, und es gelten unsere allgemeinen Geschäftsbedingungen, die wir Ihnen mit der "
    "ersten Sendung noch einmal in gedruckter Form beilegen.",
]

LIST_ITEMS = [
    "zwölf Federkiele vom Gänseflügel, naturbelassen, in drei Breiten",
    "zwei Gläser Eisengallustinte zu je 50 Milliliter",
    "ein Federmesser mit Griff aus Birnbaumholz",
    "ein Block Übungspapier, 80 Gramm, liniert",
]

TABLE = [
    ("Artikel", "Menge", "Preis"),
    ("Federkiel, Gänseflügel", "12", "43,20 €"),
    ("Eisengallustinte, 50 ml", "2", "17,80 €"),
    ("Übungspapier, Block", "1", "6,50 €"),
]

INFO = [("Ihr Zeichen", "bs-4711"), ("Unser Zeichen", "li/ko"),
        ("Telefon", "01234 56789-12"), ("Datum", "#HEUTE#")]

FOOTER = [
    [COMPANY, "Federkielweg 3", "12345 Beispielheim"],
    ["Telefon 01234 56789-0", "post@tintenhof.example", "www.tintenhof.example"],
    ["Seite {PAGE} von {NUMPAGES}"],
]

CLOSING = ["Mit freundlichen Grüßen", "", "", "Hanna Lindner", "Tintenhof Federkielsammlung"]

# Each letter: name, form (A or B), pages aimed at, the paragraphs (ranges of PARAGRAPHS) before
# the list, between the list and the table and after the table, the paragraph the floating logo is
# anchored to, and whether the list is numbered rather than bulleted. tst_layout counts on each
# letter holding #ANSCHRIFT# and #BRIEFANREDE# once and #HEUTE# twice.
LETTERS = [
    # name         form pages before  middle after logo numbered
    ("lo-din-b-2", "B", 2, (0, 2), (2, 5), (5, 8), 1, False),
    ("lo-din-a-3", "A", 3, (0, 3), (3, 7), (7, 14), 5, True),
    ("word-din-b-3", "B", 3, (0, 3), (3, 7), (7, 14), 5, False),
    ("word-din-a-2", "A", 2, (0, 2), (2, 5), (5, 8), 1, True),
]

FORMS = {  # address field top, information block top, where the body text begins (mm from top)
    "A": (27, 32, 80),
    "B": (45, 50, 98.5),
}


# --- flat ODT -----------------------------------------------------------------------------------

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink"')


def p(style, text):
    return f'<text:p text:style-name="{style}">{text}</text:p>'


def odt_logo(style, name, x=135, y=0):
    data = base64.b64encode(LOGO).decode()
    return (f'<draw:frame draw:style-name="{style}" draw:name="{name}" text:anchor-type="paragraph" '
            f'svg:x="{x}mm" svg:y="{y}mm" svg:width="30mm" svg:height="15mm" draw:z-index="3"><draw:image>'
            f'<office:binary-data>{data}</office:binary-data></draw:image></draw:frame>')


def odt_footer():
    cells = []
    for column in FOOTER:
        paras = []
        for line in column:
            line = escape(line).replace("{PAGE}", '<text:page-number text:select-page="current">1'
                                        "</text:page-number>")
            line = line.replace("{NUMPAGES}", "<text:page-count>1</text:page-count>")
            paras.append(p("FooterRight" if len(column) == 1 else "Footer", line))
        cells.append('<table:table-cell table:style-name="FooterCell" office:value-type="string">'
                     + "".join(paras) + "</table:table-cell>")
    return ('<table:table table:name="Fusszeile" table:style-name="FooterTable">'
            '<table:table-column table:style-name="FooterColumn" table:number-columns-repeated="3"/>'
            "<table:table-row>" + "".join(cells) + "</table:table-row></table:table>")


def fodt(form, pages, before, middle, after, logo_at, numbered):
    address_top, info_top, body_top = FORMS[form]
    header_first = (p("HeaderFirst", odt_logo("HeaderLogo", "Kopflogo", 160, 10) + escape(COMPANY))
                    + p("Motto", escape(MOTTO)))
    header_next = p("HeaderNext", escape(COMPANY) + " · Unser Schreiben vom #HEUTE#")
    footer = odt_footer()
    body = []
    # The address field and the information block stand on the first page, anchored to it.
    body.append(
        f'<draw:frame draw:style-name="AddressFrame" draw:name="Anschriftfeld" text:anchor-type="page" '
        f'text:anchor-page-number="1" svg:x="20mm" svg:y="{address_top}mm" svg:width="85mm" '
        f'svg:height="45mm" draw:z-index="0"><draw:text-box>'
        + p("Return", escape(SENDER)) + p("Address", "#ANSCHRIFT#")
        + "</draw:text-box></draw:frame>")
    info = "".join(p("Info", f"{escape(k)}<text:tab/>{escape(v)}") for k, v in INFO)
    body.append(
        f'<draw:frame draw:style-name="InfoFrame" draw:name="Informationsblock" text:anchor-type="page" '
        f'text:anchor-page-number="1" svg:x="125mm" svg:y="{info_top}mm" svg:width="75mm" '
        f'svg:height="30mm" draw:z-index="1"><draw:text-box>' + info + "</draw:text-box></draw:frame>")
    # The first paragraph takes the first-page master; its space before brings the subject line
    # below the address field, as a typed letter's empty lines would.
    frames = body[:]
    body.clear()
    body.append(p("Anchor", "".join(frames)))
    body.append(p("Subject", escape(SUBJECTS[pages])))
    body.append(p("Body", "#BRIEFANREDE#"))

    def body_paragraphs(span):
        for i in range(*span):
            text = escape(PARAGRAPHS[i])
            if i == logo_at:
                text = odt_logo("BodyLogo", "Logo") + text
            body.append(p("Body", text))

    body_paragraphs(before)
    body.append(p("Body", "Ihre Bestellung umfasst im Einzelnen:"))
    items = "".join(f"<text:list-item>{p('ListBody', escape(t))}</text:list-item>" for t in LIST_ITEMS)
    body.append(f'<text:list text:style-name="{"Numbers" if numbered else "Bullets"}">{items}</text:list>')
    body_paragraphs(middle)
    rows = []
    for r, row in enumerate(TABLE):
        cells = "".join(
            f'<table:table-cell table:style-name="Cell" office:value-type="string">'
            f'{p("TableHead" if r == 0 else ("TableNumber" if c else "TableText"), escape(t))}'
            "</table:table-cell>" for c, t in enumerate(row))
        rows.append(f"<table:table-row>{cells}</table:table-row>")
    body.append('<table:table table:name="Posten" table:style-name="Items">'
                '<table:table-column table:style-name="ItemsWide"/>'
                '<table:table-column table:style-name="ItemsNarrow" table:number-columns-repeated="2"/>'
                + "".join(rows) + "</table:table>")
    body_paragraphs(after)
    for line in CLOSING:
        body.append(p("Closing", escape(line)))

    # The anchor paragraph's space before: from the end of the first page's header (page margin
    # 10 mm, header 17 mm) to the subject line, less the anchor paragraph's own line.
    subject_space = round(body_top - 10 - 17 - 4.5, 1)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'" style:font-family-generic="swiss" style:font-pitch="variable"/>
</office:font-face-decls>
<office:styles>
 <style:default-style style:family="paragraph">
  <style:paragraph-properties fo:orphans="2" fo:widows="2" style:tab-stop-distance="12.5mm"/>
  <style:text-properties style:font-name="Liberation Sans" fo:font-size="11pt" fo:language="de" fo:country="DE"/>
 </style:default-style>
 <style:style style:name="Standard" style:family="paragraph" style:class="text"/>
 <style:style style:name="Frame" style:family="graphic">
  <style:graphic-properties svg:x="0mm" svg:y="0mm" style:wrap="parallel" style:number-wrapped-paragraphs="no-limit" style:wrap-contour="false" style:vertical-pos="top" style:vertical-rel="paragraph-content" style:horizontal-pos="center" style:horizontal-rel="paragraph-content" fo:padding="0mm" fo:border="none" draw:fill="none"/>
 </style:style>
 <style:style style:name="Body" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:margin-top="0mm" fo:margin-bottom="4.2mm" fo:line-height="115%"/>
 </style:style>
 <style:style style:name="Anchor" style:family="paragraph" style:parent-style-name="Standard" style:master-page-name="First_20_Page">
  <style:paragraph-properties fo:margin-top="{subject_space}mm" fo:margin-bottom="0mm" fo:keep-with-next="always" style:page-number="auto"/>
 </style:style>
 <style:style style:name="Subject" style:family="paragraph" style:parent-style-name="Body">
  <style:paragraph-properties fo:margin-bottom="8.4mm" fo:keep-with-next="always"/>
  <style:text-properties fo:font-weight="bold"/>
 </style:style>
 <style:style style:name="ListBody" style:family="paragraph" style:parent-style-name="Body">
  <style:paragraph-properties fo:margin-bottom="1mm"/>
 </style:style>
 <style:style style:name="Closing" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:keep-with-next="always" fo:line-height="115%"/>
 </style:style>
 <style:style style:name="HeaderFirst" style:family="paragraph" style:parent-style-name="Standard">
  <style:text-properties fo:font-size="18pt" fo:font-weight="bold" fo:color="#1f3864"/>
 </style:style>
 <style:style style:name="Motto" style:family="paragraph" style:parent-style-name="Standard">
  <style:text-properties fo:font-size="9pt" fo:font-style="italic" fo:color="#1f3864"/>
 </style:style>
 <style:style style:name="HeaderNext" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:padding-bottom="1mm" fo:border-bottom="0.5pt solid #1f3864"/>
  <style:text-properties fo:font-size="9pt" fo:color="#1f3864"/>
 </style:style>
 <style:style style:name="Footer" style:family="paragraph" style:parent-style-name="Standard">
  <style:text-properties fo:font-size="8pt"/>
 </style:style>
 <style:style style:name="FooterRight" style:family="paragraph" style:parent-style-name="Footer">
  <style:paragraph-properties fo:text-align="end"/>
 </style:style>
 <style:style style:name="Return" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:margin-left="5mm" fo:margin-bottom="3mm"/>
  <style:text-properties fo:font-size="7pt" style:text-underline-style="solid" style:text-underline-width="auto" style:text-underline-color="font-color"/>
 </style:style>
 <style:style style:name="Address" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:margin-left="5mm"/>
  <!-- said outright: the RTF export carries the line above's character formatting on otherwise -->
  <style:text-properties fo:font-size="11pt" style:text-underline-style="none"/>
 </style:style>
 <style:style style:name="Info" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:margin-bottom="0.5mm">
   <style:tab-stops><style:tab-stop style:position="30mm"/></style:tab-stops>
  </style:paragraph-properties>
  <style:text-properties fo:font-size="9pt"/>
 </style:style>
 <style:style style:name="TableText" style:family="paragraph" style:parent-style-name="Standard">
  <style:text-properties fo:font-size="10pt"/>
 </style:style>
 <style:style style:name="TableNumber" style:family="paragraph" style:parent-style-name="TableText">
  <style:paragraph-properties fo:text-align="end"/>
 </style:style>
 <style:style style:name="TableHead" style:family="paragraph" style:parent-style-name="TableText">
  <style:text-properties fo:font-weight="bold"/>
 </style:style>
</office:styles>
<office:automatic-styles>
 <style:page-layout style:name="FirstLayout">
  <style:page-layout-properties fo:page-width="210mm" fo:page-height="297mm" fo:margin-top="10mm" fo:margin-bottom="8mm" fo:margin-left="25mm" fo:margin-right="20mm"/>
  <style:header-style><style:header-footer-properties svg:height="17mm" fo:margin-bottom="0mm"/></style:header-style>
  <style:footer-style><style:header-footer-properties svg:height="20mm" fo:margin-top="0mm"/></style:footer-style>
 </style:page-layout>
 <style:page-layout style:name="NextLayout">
  <style:page-layout-properties fo:page-width="210mm" fo:page-height="297mm" fo:margin-top="10mm" fo:margin-bottom="8mm" fo:margin-left="25mm" fo:margin-right="20mm"/>
  <style:header-style><style:header-footer-properties svg:height="15mm" fo:margin-bottom="0mm"/></style:header-style>
  <style:footer-style><style:header-footer-properties svg:height="20mm" fo:margin-top="0mm"/></style:footer-style>
 </style:page-layout>
 <style:style style:name="AddressFrame" style:family="graphic" style:parent-style-name="Frame">
  <style:graphic-properties style:wrap="run-through" style:run-through="foreground" draw:fill="none" style:vertical-pos="from-top" style:vertical-rel="page" style:horizontal-pos="from-left" style:horizontal-rel="page" fo:padding="0mm" fo:border="none" fo:background-color="transparent"/>
 </style:style>
 <style:style style:name="InfoFrame" style:family="graphic" style:parent-style-name="Frame">
  <style:graphic-properties style:wrap="run-through" style:run-through="foreground" draw:fill="none" style:vertical-pos="from-top" style:vertical-rel="page" style:horizontal-pos="from-left" style:horizontal-rel="page" fo:padding="0mm" fo:border="none" fo:background-color="transparent"/>
 </style:style>
 <style:style style:name="BodyLogo" style:family="graphic" style:parent-style-name="Frame">
  <style:graphic-properties style:wrap="left" fo:margin-left="3mm" fo:margin-bottom="2mm" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/>
 </style:style>
 <style:style style:name="HeaderLogo" style:family="graphic" style:parent-style-name="Frame">
  <style:graphic-properties style:wrap="left" style:vertical-pos="from-top" style:vertical-rel="page" style:horizontal-pos="from-left" style:horizontal-rel="page"/>
 </style:style>
 <style:style style:name="Items" style:family="table">
  <style:table-properties style:width="120mm" table:align="left" fo:margin-bottom="4.2mm"/>
 </style:style>
 <style:style style:name="ItemsWide" style:family="table-column"><style:table-column-properties style:column-width="70mm"/></style:style>
 <style:style style:name="ItemsNarrow" style:family="table-column"><style:table-column-properties style:column-width="25mm"/></style:style>
 <style:style style:name="Cell" style:family="table-cell">
  <style:table-cell-properties fo:padding="1mm" fo:border="0.5pt solid #000000"/>
 </style:style>
 <style:style style:name="FooterTable" style:family="table">
  <style:table-properties style:width="165mm" table:align="left"/>
 </style:style>
 <style:style style:name="FooterColumn" style:family="table-column"><style:table-column-properties style:column-width="55mm"/></style:style>
 <style:style style:name="FooterCell" style:family="table-cell">
  <style:table-cell-properties fo:padding="0.5mm" fo:border-top="0.5pt solid #1f3864" fo:border-bottom="none" fo:border-left="none" fo:border-right="none"/>
 </style:style>
 <text:list-style style:name="Bullets">
  <text:list-level-style-bullet text:level="1" text:bullet-char="•">
   <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
    <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="6.35mm" fo:text-indent="-6.35mm" fo:margin-left="6.35mm"/>
   </style:list-level-properties>
  </text:list-level-style-bullet>
 </text:list-style>
 <text:list-style style:name="Numbers">
  <text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1">
   <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
    <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="6.35mm" fo:text-indent="-6.35mm" fo:margin-left="6.35mm"/>
   </style:list-level-properties>
  </text:list-level-style-number>
 </text:list-style>
</office:automatic-styles>
<office:master-styles>
 <style:master-page style:name="Standard" style:page-layout-name="NextLayout">
  <style:header>{header_next}</style:header>
  <style:footer>{footer}</style:footer>
 </style:master-page>
 <style:master-page style:name="First_20_Page" style:display-name="First Page" style:page-layout-name="FirstLayout" style:next-style-name="Standard">
  <style:header>{header_first}</style:header>
  <style:footer>{footer}</style:footer>
 </style:master-page>
</office:master-styles>
<office:body><office:text>
{chr(10).join(body)}
</office:text></office:body></office:document>
"""


# --- RTF as the common word processor writes it ---------------------------------------------------

def rtf_text(text):
    out = []
    for ch in text:
        if ch in "\\{}":
            out.append("\\" + ch)
        elif ch == "\t":
            out.append("\\tab ")
        elif ord(ch) < 0x80:
            out.append(ch)
        else:
            try:
                b = ch.encode("cp1252")
                out.append("\\'%02x" % b[0])
            except UnicodeEncodeError:
                n = ord(ch)
                out.append("\\u%d\\'3f" % (n - 65536 if n > 32767 else n))
    return "".join(out)


# Character formatting of the Normal style: Calibri 11 pt, German.
NORMAL_CHAR = "\\rtlch\\fcs1 \\af1\\afs22\\alang1025 \\ltrch\\fcs0 \\f1\\fs22\\lang1031\\langfe1033\\cgrid\\langnp1031\\langfenp1033 "
# The paragraph defaults the word processor writes for its Normal style since 2007.
NORMAL_PARA = "\\ltrpar\\ql \\li0\\ri0\\sa160\\sl276\\slmult1\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0 "


def para(text, *, pre="", char="", sa=160, sb=0, keepn=False, extra="", raw=None):
    """One paragraph in the word processor's own order of properties."""
    props = (f"\\pard\\plain \\ltrpar\\s0\\ql \\li0\\ri0{f'{chr(92)}sb{sb}' if sb else ''}\\sa{sa}"
             f"\\sl276\\slmult1{chr(92) + 'keepn' if keepn else ''}\\widctlpar{extra}\\wrapdefault"
             "\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0 ")
    body = raw if raw is not None else rtf_text(text)
    return f"{props}{NORMAL_CHAR}{pre}{{\\rtlch\\fcs1 \\af1 \\ltrch\\fcs0 {char}{body}}}\\par\n"


def pict_hex(data):
    h = data.hex()
    return "\n".join(h[i:i + 128] for i in range(0, len(h), 128))


def shape_picture(left, top, right, bottom, shape_id, z, header=False, wrap=2, wrap_side=1):
    """A floating picture: a shape whose picture property holds the PNG."""
    w_goal, h_goal = right - left, bottom - top
    return (
        "{\\shp{\\*\\shpinst"
        f"\\shpleft{left}\\shptop{top}\\shpright{right}\\shpbottom{bottom}\\shpfhdr{1 if header else 0}"
        f"\\shpbxmargin\\shpbxignore\\shpbypara\\shpbyignore\\shpwr{wrap}\\shpwrk{wrap_side}"
        f"\\shpfblwtxt0\\shpz{z}\\shplid{shape_id}"
        "{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}"
        "{\\sp{\\sn pib}{\\sv {\\pict\\picscalex100\\picscaley100\\piccropl0\\piccropr0\\piccropt0"
        f"\\piccropb0\\picw{round(w_goal / 1440 * 2540)}\\pich{round(h_goal / 1440 * 2540)}"
        f"\\picwgoal{w_goal}\\pichgoal{h_goal}\\pngblip\\bliptag{shape_id}"
        f"{{\\*\\blipuid {shape_id:032x}}}\n{pict_hex(LOGO)}}}}}}}"
        "{\\sp{\\sn wzName}{\\sv Logo}}"
        "{\\sp{\\sn posrelh}{\\sv 0}}{\\sp{\\sn posrelv}{\\sv 2}}"
        "{\\sp{\\sn dhgt}{\\sv %d}}" % (251658240 + z) +
        "{\\sp{\\sn fLayoutInCell}{\\sv 1}}{\\sp{\\sn fBehindDocument}{\\sv 0}}"
        "{\\sp{\\sn fHidden}{\\sv 0}}{\\sp{\\sn fLayoutInCell}{\\sv 1}}}}")


def shape_textbox(left, top, right, bottom, shape_id, z, paragraphs):
    """A text box with no line and no fill, its text in the shape's own story."""
    return (
        "{\\shp{\\*\\shpinst"
        f"\\shpleft{left}\\shptop{top}\\shpright{right}\\shpbottom{bottom}\\shpfhdr0"
        f"\\shpbxmargin\\shpbxignore\\shpbypara\\shpbyignore\\shpwr3\\shpwrk0\\shpfblwtxt0"
        f"\\shpz{z}\\shplid{shape_id}"
        "{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}"
        "{\\sp{\\sn dxTextLeft}{\\sv 0}}{\\sp{\\sn dyTextTop}{\\sv 0}}"
        "{\\sp{\\sn dxTextRight}{\\sv 0}}{\\sp{\\sn dyTextBottom}{\\sv 0}}"
        "{\\sp{\\sn fFilled}{\\sv 0}}{\\sp{\\sn fLine}{\\sv 0}}"
        "{\\sp{\\sn wzName}{\\sv Informationsblock}}"
        "{\\sp{\\sn posrelh}{\\sv 0}}{\\sp{\\sn posrelv}{\\sv 2}}"
        "{\\sp{\\sn fLayoutInCell}{\\sv 1}}{\\sp{\\sn fBehindDocument}{\\sv 0}}"
        "{\\shptxt " + "".join(paragraphs) + "}}}")


def cell_row(widths, cells, *, left=-108, borders=True, top_rule=False, cell_char="", align=None):
    """One table row, its definition written before the cells and again at \\row, as the word
    processor does."""
    edge = "\\brdrs\\brdrw10 "
    definition = [f"\\trowd \\irow0\\irowband0\\ltrrow\\ts11\\trgaph108\\trleft{left}"]
    if borders:
        definition.append(f"\\trbrdrt{edge}\\trbrdrl{edge}\\trbrdrb{edge}\\trbrdrr{edge}"
                          f"\\trbrdrh{edge}\\trbrdrv{edge}")
    definition.append("\\trftsWidth1\\trftsWidthB3\\trftsWidthA3\\trautofit1\\trpaddl108\\trpaddr108"
                      "\\trpaddfl3\\trpaddfr3\\tblrsid0\\tblind0\\tblindtype3 ")
    x = left
    for w in widths:
        x += w
        if borders:
            cb = f"\\clbrdrt{edge}\\clbrdrl{edge}\\clbrdrb{edge}\\clbrdrr{edge}"
        elif top_rule:
            cb = "\\clbrdrt\\brdrs\\brdrw10\\brdrcf2 \\clbrdrl\\brdrnone \\clbrdrb\\brdrnone \\clbrdrr\\brdrnone "
        else:
            cb = ""
        definition.append(f"\\clvertalt{cb}\\cltxlrtb\\clftsWidth3\\clwWidth{w}\\clshdrawnil \\cellx{x}")
    row_def = "".join(definition)
    out = [row_def + "\n"]
    for i, lines in enumerate(cells):
        a = (align[i] if align else "ql")
        for j, (text, raw) in enumerate(lines):
            last = j == len(lines) - 1
            out.append(f"\\pard\\plain \\ltrpar\\{a} \\li0\\ri0\\sa0\\sl240\\slmult1\\widctlpar\\intbl"
                       "\\wrapdefault\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0 "
                       f"{NORMAL_CHAR}{{\\rtlch\\fcs1 \\af1 \\ltrch\\fcs0 {cell_char}"
                       f"{raw if raw is not None else rtf_text(text)}}}"
                       + ("\\cell " if last else "\\par ") + "\n")
    out.append("\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\intbl"
               "\\wrapdefault\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0 " + NORMAL_CHAR +
               "{\\rtlch\\fcs1 \\af1 \\ltrch\\fcs0 {" + row_def + "}\\row }\n")
    return "".join(out)


def rtf_field(instruction, result):
    return (f"{{\\field{{\\*\\fldinst {{\\rtlch\\fcs1 \\af1 \\ltrch\\fcs0 \\f1\\fs16 {instruction} }}}}"
            f"{{\\fldrslt {{\\rtlch\\fcs1 \\af1 \\ltrch\\fcs0 \\f1\\fs16\\noproof {result}}}}}}}")


def word_footer():
    widths = [3118, 3118, 3118]
    cells = []
    for column in FOOTER:
        lines = []
        for line in column:
            if "{PAGE}" in line:
                before, rest = line.split("{PAGE}")
                middle, after = rest.split("{NUMPAGES}")
                raw = (rtf_text(before) + "}" + rtf_field("PAGE", "1") + "{\\rtlch\\fcs1 \\af1 \\ltrch\\fcs0 \\fs16 "
                       + rtf_text(middle) + "}" + rtf_field("NUMPAGES", "1") + "{" + rtf_text(after))
                lines.append((None, raw))
            else:
                lines.append((line, None))
        cells.append(lines)
    return cell_row(widths, cells, left=0, borders=False, top_rule=True, cell_char="\\fs16 ",
                    align=["ql", "ql", "qr"])


def word_rtf(form, pages, before, middle, after, logo_at, numbered):
    address_top, info_top, body_top = FORMS[form]
    margin_top = 25  # mm; the first page's header ends above it
    text_width = tw(210 - 25 - 20)
    out = []
    out.append(
        "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff31507\\deff0\\stshfdbch31505\\stshfloch31506"
        "\\stshfhich31506\\stshfbi31507\\deflang1031\\deflangfe1031\\themelang1031\\themelangfe0"
        "\\themelangcs0\n"
        "{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2{\\*\\panose 02040503050406030204}Cambria;}"
        "{\\f1\\fswiss\\fcharset0\\fprq2{\\*\\panose 020f0502020204030204}Calibri;}"
        "{\\f2\\fbidi \\fnil\\fcharset2\\fprq2{\\*\\panose 05050102010706020507}Symbol;}"
        "{\\f31505\\fbidi \\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman;}"
        "{\\f31506\\fbidi \\fswiss\\fcharset0\\fprq2{\\*\\panose 020f0502020204030204}Calibri;}"
        "{\\f31507\\fbidi \\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman;}}\n"
        "{\\colortbl;\\red0\\green0\\blue0;\\red31\\green56\\blue100;\\red191\\green144\\blue0;}\n"
        "{\\*\\defchp \\f31506\\fs22\\lang1031\\langfe1033\\langfenp1033 }"
        "{\\*\\defpap \\ql \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\wrapdefault\\aspalpha\\aspnum"
        "\\faauto\\adjustright\\rin0\\lin0\\itap0 }\n"
        "{\\stylesheet{" + NORMAL_PARA + NORMAL_CHAR + "\\snext0 \\sqformat \\spriority0 Normal;}"
        "{\\s1\\ql \\li0\\ri0\\sb240\\sl276\\slmult1\\keepn\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto"
        "\\outlinelevel0\\adjustright\\rin0\\lin0\\itap0 \\rtlch\\fcs1 \\af0\\afs32\\alang1025 \\ltrch\\fcs0 "
        "\\f0\\fs32\\cf2\\lang1031\\langfe1033\\cgrid\\langnp1031\\langfenp1033 "
        "\\sbasedon0 \\snext0 \\slink15 \\sqformat \\spriority9 heading 1;}"
        "{\\*\\cs10 \\additive \\ssemihidden \\sunhideused \\spriority1 Default Paragraph Font;}"
        "{\\*\\ts11\\tsrowd\\trftsWidthB3\\trpaddl108\\trpaddr108\\trpaddfl3\\trpaddft3\\trpaddfb3\\trpaddfr3"
        "\\tblind0\\tblindtype3\\tsvertalt\\tsbrdrt\\tsbrdrl\\tsbrdrb\\tsbrdrr\\tsbrdrdgl\\tsbrdrdgr\\tsbrdrh"
        "\\tsbrdrv \\ql \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto"
        "\\adjustright\\rin0\\lin0\\itap0 \\rtlch\\fcs1 \\af31507\\afs22\\alang1025 \\ltrch\\fcs0 "
        "\\f31506\\fs22\\lang1031\\langfe1033\\cgrid\\langnp1031\\langfenp1033 "
        "\\snext11 \\ssemihidden \\sunhideused Normal Table;}"
        "{\\s15\\ql \\li0\\ri0\\widctlpar\\tqc\\tx4536\\tqr\\tx9072\\wrapdefault\\aspalpha\\aspnum\\faauto"
        "\\adjustright\\rin0\\lin0\\itap0 " + NORMAL_CHAR + "\\sbasedon0 \\snext15 \\sunhideused header;}"
        "{\\s16\\ql \\li0\\ri0\\widctlpar\\tqc\\tx4536\\tqr\\tx9072\\wrapdefault\\aspalpha\\aspnum\\faauto"
        "\\adjustright\\rin0\\lin0\\itap0 " + NORMAL_CHAR + "\\sbasedon0 \\snext16 \\sunhideused footer;}"
        "{\\s17\\ql \\li720\\ri0\\sa160\\sl276\\slmult1\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto"
        "\\adjustright\\rin0\\lin720\\itap0\\contextualspace " + NORMAL_CHAR +
        "\\sbasedon0 \\snext17 \\sqformat \\spriority34 List Paragraph;}}\n")
    # Lists: a bullet list and a decimal list, one level each.
    out.append(
        "{\\*\\listtable"
        "{\\list\\listtemplateid1612845034\\listhybrid{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0"
        "\\leveljcn0\\levelfollow0\\levelstartat1\\levelspace0\\levelindent0{\\leveltext\\leveltemplateid"
        "67567617\\'01\\u-3913 ?;}{\\levelnumbers;}\\f2\\fbias0 \\fi-360\\li720\\lin720 }"
        "{\\listname ;}\\listid1047066211}"
        "{\\list\\listtemplateid1395138562\\listhybrid{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0"
        "\\leveljcn0\\levelfollow0\\levelstartat1\\levelspace0\\levelindent0{\\leveltext\\leveltemplateid"
        "67567631\\'02\\'00.;}{\\levelnumbers\\'01;}\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\fi-360\\li720\\lin720 }"
        "{\\listname ;}\\listid1785227512}}\n"
        "{\\*\\listoverridetable{\\listoverride\\listid1047066211\\listoverridecount0\\ls1}"
        "{\\listoverride\\listid1785227512\\listoverridecount0\\ls2}}\n")
    out.append(
        "{\\*\\generator Rundbriefwerkstatt tests/layout/make-letters.py;}{\\info{\\title Brief}"
        "{\\author Hanna Lindner}{\\company Tintenhof}}\n"
        "\\paperw11906\\paperh16838\\margl1417\\margr1134\\margt%d\\margb1701\\gutter0\\ltrsect \n"
        "\\deftab708\\widowctrl\\ftnbj\\aenddoc\\hyphhotz425\\trackmoves0\\trackformatting1\\donotembedsysfont1"
        "\\relyonvml0\\donotembedlingdata0\\grfdocevents0\\validatexml1\\showplaceholdtext0\\ignoremixedcontent0"
        "\\saveinvalidxml0\\showxmlerrors1\\noxlattoyen\\expshrtn\\noultrlspc\\dntblnsbdb\\nospaceforul"
        "\\formshade\\horzdoc\\dgmargin\\dghspace180\\dgvspace180\\dghorigin1417\\dgvorigin1417\\dghshow1"
        "\\dgvshow1\\jexpand\\viewkind1\\viewscale100\\pgbrdrhead\\pgbrdrfoot\\splytwnine\\ftnlytwnine"
        "\\htmautsp\\nolnhtadjtbl\\useltbaln\\alntblind\\lytcalctblwd\\lyttblrtgr\\lnbrkrule\\nobrkwrptbl"
        "\\snaptogridincell\\allowfieldendsel\\wrppunct\\asianbrkrule\\rsidroot0\\newtblstyruls\\nogrowautofit"
        "\\usenormstyforlist\\noindnmbrhd\\felnbrelev\\nocxsptable\\indrlsweleven\\noafcnsttbl\\afelev"
        "\\utinl\\hwelev\\spltpgpar\\notcvasp\\notbrkcnstfrctbl\\notvatxbx\\krnprsnet\\cachedcolbal "
        "\\nouicompat \\fet0{\\*\\wgrffmtfilter 2450}\\nofeaturethrottle1\\ilfomacatclnup0\n" % tw(margin_top))
    # The section: a first page with its own header and footer.
    out.append("\\ltrpar \\sectd \\ltrsect\\linex0\\headery567\\footery567\\colsx708\\endnhere\\titlepg"
               "\\sectlinegrid360\\sectdefaultcl\\sftnbj \n")
    logo_w, logo_h = tw(30), tw(15)
    out.append("{\\headerf \\ltrpar " + para(
        "", sa=0, raw=shape_picture(text_width - logo_w, 0, text_width, logo_h, 2049, 3, header=True,
                                    wrap=3, wrap_side=0)
        + "\\f0\\fs36\\b\\cf2 " + rtf_text(COMPANY)) + para("", sa=0, raw="\\fs18\\i\\cf2 " + rtf_text(MOTTO))
        + "\\pard\\plain \\ltrpar\\s15\\ql \\li0\\ri0\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto"
        "\\adjustright\\rin0\\lin0\\itap0 " + NORMAL_CHAR + "\\par }\n")
    out.append("{\\header \\ltrpar " + para(
        "", sa=0, extra="\\brdrb\\brdrs\\brdrw10\\brsp20\\brdrcf2 ",
        raw="\\fs18\\cf2 " + rtf_text(COMPANY + " · Unser Schreiben vom #HEUTE#")) + "}\n")
    footer = word_footer() + ("\\pard\\plain \\ltrpar\\s16\\ql \\li0\\ri0\\widctlpar\\wrapdefault\\aspalpha"
                              "\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0 " + NORMAL_CHAR + "\\par }\n")
    out.append("{\\footerf \\ltrpar " + footer)
    out.append("{\\footer \\ltrpar " + footer)

    # The address field: a frame on the page, at the window of the envelope.
    frame = (f"\\phpg\\posx{tw(20)}\\pvpg\\posy{tw(address_top)}\\absh-{tw(45)}\\absw{tw(85)}"
             "\\wrapdefault\\dxfrtext180\\dfrmtxtx180\\dfrmtxty0")
    def frame_para(text, char, sa):
        return (f"\\pard\\plain \\ltrpar\\ql \\li{tw(5)}\\ri0\\sa{sa}\\sl240\\slmult1\\widctlpar{frame}"
                f"\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin{tw(5)}\\itap0 " + NORMAL_CHAR
                + f"{{\\rtlch\\fcs1 \\af1 \\ltrch\\fcs0 {char}{rtf_text(text)}}}\\par\n")
    out.append(frame_para(SENDER, "\\fs14\\ul ", 170))
    out.append(frame_para("#ANSCHRIFT#", "", 0))
    # The information block: a text box anchored to the first paragraph after the frame, which
    # stands at the top margin.
    box_left = tw(125) - tw(25)
    box_top = tw(info_top - margin_top)
    info = [("\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\sa28\\sl240\\slmult1\\widctlpar\\tx1701\\wrapdefault"
             "\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0 " + NORMAL_CHAR
             + f"{{\\rtlch\\fcs1 \\af1 \\ltrch\\fcs0 \\fs18 {rtf_text(k)}\\tab {rtf_text(v)}}}\\par\n")
            for k, v in INFO]
    out.append(para("", sa=0, raw=shape_textbox(box_left, box_top, box_left + tw(75), box_top + tw(30),
                                                 2050, 1, info)))
    # The subject line comes below the address field: the word processor's users get there with
    # space before it.
    line = 276 / 240 * 220  # one line of the empty paragraph above, in twips
    out.append(para(SUBJECTS[pages], sb=round(tw(body_top - margin_top) - line), sa=480, keepn=True,
                    char="\\f0\\fs24\\b "))
    out.append(para("#BRIEFANREDE#"))

    def body_paragraphs(span):
        for i in range(*span):
            pre = ""
            if i == logo_at:
                pre = shape_picture(text_width - logo_w, 0, text_width, logo_h, 2051, 2)
            out.append(para(PARAGRAPHS[i], pre=pre))

    body_paragraphs(before)
    out.append(para("Ihre Bestellung umfasst im Einzelnen:", keepn=True))
    for n, item in enumerate(LIST_ITEMS, 1):
        ls, label = (2, f"{n}.") if numbered else (1, "\\'b7")
        labelfont = "" if numbered else "\\f2"
        out.append(
            f"\\pard\\plain \\ltrpar\\s17\\ql \\fi-360\\li720\\ri0\\sa{160 if n == len(LIST_ITEMS) else 0}"
            f"\\sl276\\slmult1\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto\\ls{ls}\\adjustright\\rin0"
            f"\\lin720\\itap0\\contextualspace " + NORMAL_CHAR
            + f"{{\\listtext\\pard\\plain\\ltrpar \\rtlch\\fcs1 \\af1\\afs22 \\ltrch\\fcs0 {labelfont}\\fs22"
            f"\\lang1031\\langfe1033\\langnp1031\\langfenp1033 {label}\\tab}}"
            + f"{{\\rtlch\\fcs1 \\af1 \\ltrch\\fcs0 {rtf_text(item)}}}\\par\n")
    body_paragraphs(middle)
    for r, row in enumerate(TABLE):
        char = "\\b\\fs20 " if r == 0 else "\\fs20 "
        out.append(cell_row([tw(70), tw(25), tw(25)], [[(t, None)] for t in row], cell_char=char,
                            align=["ql", "qr", "qr"]).replace("\\irow0\\irowband0", f"\\irow{r}\\irowband{r}"))
    out.append(para("", sa=0))
    body_paragraphs(after)
    for n, line in enumerate(CLOSING):
        out.append(para(line, sa=0, keepn=n < len(CLOSING) - 1))
    out.append("}")
    return "".join(out)


# --- making them --------------------------------------------------------------------------------

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    keep = "--keep-fodt" in sys.argv
    outdir = os.path.abspath(args[0] if args else os.path.join(here, "letters"))
    os.makedirs(outdir, exist_ok=True)
    with letterkit.office_profile() as profile:
        for name, form, pages, before, middle, after, logo_at, numbered in LETTERS:
            if name.startswith("lo-"):
                path = os.path.join(outdir, name + ".fodt")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(fodt(form, pages, before, middle, after, logo_at, numbered))
                letterkit.convert(path, "rtf", outdir, profile)
                if not keep:
                    os.remove(path)
            else:
                with open(os.path.join(outdir, name + ".rtf"), "w", encoding="ascii", newline="\r\n") as f:
                    f.write(word_rtf(form, pages, before, middle, after, logo_at, numbered))
            print(f"{name}: {os.path.getsize(os.path.join(outdir, name + '.rtf'))} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
