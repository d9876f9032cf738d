#!/usr/bin/env python3
"""Draws the program's three pictures and writes them into resources/.

    icon.ico  window and program icon: a printer printing a sheet, 32x32 and 16x16, 16 colours
    hand.ico  pointer shown over the publisher link: a hand with raised index finger, 32x32, 16 colours
    logo.gif  the publisher's 88x31 button, three frames, 1.5 s each, looping forever

hand.ico is an icon, not a cursor file, so it carries no hot spot. The program makes the
cursor itself and must use the fingertip as hot spot:

    HAND_HOT_SPOT_X = 7
    HAND_HOT_SPOT_Y = 0

Only the standard library is used, so that anyone can rebuild the pictures with a bare
python3. The output is the same bytes on every run: nothing depends on time, locale or
dictionary order. Run from the repository root:

    python3 resources/make-pictures.py
"""

import os
import struct

HAND_HOT_SPOT_X = 7
HAND_HOT_SPOT_Y = 0

HERE = os.path.dirname(os.path.abspath(__file__))


# --------------------------------------------------------------------------------------------
# A tiny canvas of palette indices.

class Canvas:
    def __init__(self, width, height, fill):
        self.width = width
        self.height = height
        self.px = [[fill] * width for _ in range(height)]

    def set(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def rect(self, x0, y0, x1, y1, c):
        """Fills the rectangle with both corners inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def hline(self, x0, x1, y, c):
        for x in range(x0, x1 + 1):
            self.set(x, y, c)

    def shifted_down(self, rows, fill):
        """Moves the drawing down, so that a picture drawn from the top edge sits centred."""
        self.px = [[fill] * self.width for _ in range(rows)] + self.px[:self.height - rows]
        return self

    def art(self, x0, y0, rows, colours):
        """Copies ASCII art; characters missing from colours are left alone."""
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch in colours:
                    self.set(x0 + dx, y0 + dy, colours[ch])


# --------------------------------------------------------------------------------------------
# ICO with 4-bit DIB images.

def dib_4bpp(canvas, palette, transparent):
    """BITMAPINFOHEADER, 16-entry palette, XOR bitmap and AND mask, rows bottom-up.

    Pixels with the index `transparent` get mask bit 1 and colour 0, which is what
    readers expect for a see-through pixel."""
    w, h = canvas.width, canvas.height
    assert len(palette) == 16
    xor_stride = ((w * 4 + 31) // 32) * 4
    and_stride = ((w + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 4, 0,
                         (xor_stride + and_stride) * h, 0, 0, 16, 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    xor = bytearray()
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x in range(w):
            c = canvas.get(x, y)
            if c == transparent:
                bits[x // 8] |= 0x80 >> (x % 8)
                c = 0
            row[x // 2] |= (c << 4) if x % 2 == 0 else c
        xor += row
        mask += bits
    return header + pal + bytes(xor) + bytes(mask)


def ico(images):
    """images: list of (canvas, palette, transparent index)."""
    out = struct.pack('<HHH', 0, 1, len(images))
    blobs = [dib_4bpp(c, p, t) for (c, p, t) in images]
    offset = 6 + 16 * len(images)
    for (c, _, _), blob in zip(images, blobs):
        out += struct.pack('<BBBBHHII', c.width % 256, c.height % 256, 16, 0, 1, 4,
                           len(blob), offset)
        offset += len(blob)
    return out + b''.join(blobs)


# --------------------------------------------------------------------------------------------
# The printer icon.

# Index 0 doubles as the transparent colour: the AND mask hides it, and black itself is
# drawn with index 1 so that it never collides with see-through pixels.
P_CLEAR, P_BLACK, P_WHITE, P_BODY, P_LIGHT, P_SHADE, P_OUTLINE, P_TEXT, \
    P_GREEN, P_DKGREEN, P_SLOT, P_BLUE = range(12)
PRINTER_PALETTE = [
    (0, 0, 0),        # transparent
    (0, 0, 0),        # black
    (255, 255, 255),  # paper
    (200, 200, 204),  # printer body
    (236, 236, 240),  # top highlight
    (150, 150, 156),  # lower shading
    (72, 72, 80),     # outline
    (128, 128, 136),  # text lines on the sheet
    (40, 220, 60),    # power light
    (20, 110, 30),    # power light rim
    (36, 36, 40),     # paper slot
    (60, 90, 180),    # coloured first line, a heading on the sheet
    (0, 0, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0),
]


def printer_32():
    c = Canvas(32, 32, P_CLEAR)
    # The sheet stands up out of the slot in the top; its lower part hides inside.
    c.rect(8, 0, 23, 12, P_WHITE)
    c.frame(8, 0, 23, 13, P_OUTLINE)
    c.hline(10, 17, 2, P_BLUE)
    for y, x1 in ((4, 21), (6, 20), (8, 21), (10, 18)):
        c.hline(10, x1, y, P_TEXT)
    # Upper housing with the paper slot.
    c.rect(4, 11, 27, 14, P_LIGHT)
    c.frame(4, 11, 27, 15, P_OUTLINE)
    c.hline(7, 24, 12, P_SLOT)
    c.hline(8, 23, 11, P_WHITE)
    c.set(8, 11, P_OUTLINE)
    c.set(23, 11, P_OUTLINE)
    # Main body, rounded at the corners.
    c.rect(1, 15, 30, 26, P_BODY)
    c.hline(2, 29, 16, P_LIGHT)
    c.rect(2, 23, 29, 25, P_SHADE)
    c.frame(1, 15, 30, 26, P_OUTLINE)
    for (x, y) in ((1, 15), (30, 15), (1, 26), (30, 26)):
        c.set(x, y, P_CLEAR)
    c.set(2, 16, P_OUTLINE)
    c.set(29, 16, P_OUTLINE)
    c.set(2, 25, P_OUTLINE)
    c.set(29, 25, P_OUTLINE)
    c.hline(4, 27, 15, P_OUTLINE)
    # Front output slot with the edge of a printed sheet in it.
    c.hline(6, 25, 19, P_SLOT)
    c.hline(7, 24, 20, P_WHITE)
    c.hline(6, 25, 21, P_OUTLINE)
    c.set(6, 20, P_OUTLINE)
    c.set(25, 20, P_OUTLINE)
    # Power light and a button beside it.
    c.rect(26, 17, 27, 18, P_GREEN)
    c.set(27, 18, P_DKGREEN)
    c.rect(22, 17, 23, 17, P_SHADE)
    # Feet.
    c.hline(3, 6, 27, P_OUTLINE)
    c.hline(25, 28, 27, P_OUTLINE)
    return c.shifted_down(2, P_CLEAR)


def printer_16():
    c = Canvas(16, 16, P_CLEAR)
    c.rect(4, 0, 11, 6, P_WHITE)
    c.frame(4, 0, 11, 7, P_OUTLINE)
    c.hline(6, 8, 2, P_BLUE)
    c.hline(6, 9, 4, P_TEXT)
    # Upper housing.
    c.rect(2, 6, 13, 7, P_LIGHT)
    c.frame(2, 5, 13, 8, P_OUTLINE)
    c.hline(3, 12, 6, P_SLOT)
    c.hline(4, 11, 5, P_WHITE)
    c.set(4, 5, P_OUTLINE)
    c.set(11, 5, P_OUTLINE)
    # Body.
    c.rect(0, 8, 15, 13, P_BODY)
    c.hline(1, 14, 9, P_LIGHT)
    c.hline(1, 14, 12, P_SHADE)
    c.frame(0, 8, 15, 13, P_OUTLINE)
    for (x, y) in ((0, 8), (15, 8), (0, 13), (15, 13)):
        c.set(x, y, P_CLEAR)
    c.hline(2, 13, 8, P_OUTLINE)
    c.hline(3, 12, 11, P_SLOT)
    c.set(13, 10, P_GREEN)
    # Feet.
    c.hline(2, 3, 14, P_OUTLINE)
    c.hline(12, 13, 14, P_OUTLINE)
    return c.shifted_down(1, P_CLEAR)


# --------------------------------------------------------------------------------------------
# The link hand. B black outline, W white fill, '.' transparent.

HAND_ART = [
    "......BBB.............",
    ".....BWWWB............",
    ".....BWWWB............",
    ".....BWWWB............",
    ".....BWWWB............",
    ".....BWWWB............",
    ".....BWWWBBB..........",
    ".....BWWWBWWBBB.......",
    ".....BWWWBWWBWWBBB....",
    ".....BWWWBWWBWWBWWB...",
    ".....BWWWBWWBWWBWWWB..",
    ".BBB.BWWWBWWBWWBWWWB..",
    "BWWWBBWWWWWWWWWWWWWB..",
    "BWWWWBWWWWWWWWWWWWWB..",
    ".BWWWWWWWWWWWWWWWWWB..",
    "..BWWWWWWWWWWWWWWWWB..",
    "..BWWWWWWWWWWWWWWWWB..",
    "...BWWWWWWWWWWWWWWWB..",
    "...BWWWWWWWWWWWWWWB...",
    "....BWWWWWWWWWWWWWB...",
    "....BWWWWWWWWWWWWWB...",
    ".....BWWWWWWWWWWWB....",
    ".....BWWWWWWWWWWWB....",
    ".....BBBBBBBBBBBBB....",
]

H_CLEAR, H_BLACK, H_WHITE = range(3)
HAND_PALETTE = [(0, 0, 0), (0, 0, 0), (255, 255, 255)] + [(0, 0, 0)] * 13


def hand_32():
    c = Canvas(32, 32, H_CLEAR)
    c.art(0, 0, HAND_ART, {'B': H_BLACK, 'W': H_WHITE})
    assert c.get(HAND_HOT_SPOT_X, HAND_HOT_SPOT_Y) == H_BLACK, 'hot spot is off the fingertip'
    return c


# --------------------------------------------------------------------------------------------
# GIF89a with an LZW encoder.

def lzw_encode(indices, min_code_size=8):
    """Plain GIF LZW with a growing code width and a clear code when the table is full."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    acc = 0
    nbits = 0

    def emit(code, width):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def fresh():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = fresh()
    emit(clear, width)
    word = (indices[0],)
    for p in indices[1:]:
        longer = word + (p,)
        if longer in table:
            word = longer
            continue
        emit(table[word], width)
        table[longer] = next_code
        # The decoder learns this entry one code later, so it widens when this one
        # reaches the next power of two.
        if next_code == (1 << width) and width < 12:
            width += 1
        next_code += 1
        if next_code == 4096:
            emit(clear, width)
            table, next_code, width = fresh()
        word = (p,)
    emit(table[word], width)
    emit(end, width)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif(frames, palette, delay, transparent):
    w, h = frames[0].width, frames[0].height
    assert len(palette) == 256
    out = bytearray(b'GIF89a')
    # Global colour table present, 8 bits colour resolution, 2^(7+1) = 256 entries.
    out += struct.pack('<HHBBB', w, h, 0x80 | (7 << 4) | 7, 0, 0)
    for (r, g, b) in palette:
        out += bytes((r, g, b))
    out += b'\x21\xFF\x0BNETSCAPE2.0' + struct.pack('<BBH', 3, 1, 0) + b'\x00'
    for f in frames:
        # Disposal 2 (restore to background) so each frame shows on its own and a
        # transparent pixel never reveals the frame before it.
        out += b'\x21\xF9\x04' + struct.pack('<BHB', (2 << 2) | 1, delay, transparent) + b'\x00'
        out += b'\x2C' + struct.pack('<HHHHB', 0, 0, f.width, f.height, 0)
        out.append(8)
        flat = [v for row in f.px for v in row]
        out += sub_blocks(lzw_encode(flat, 8))
    out.append(0x3B)
    return bytes(out)


# --------------------------------------------------------------------------------------------
# The publisher's button.

G_BG, G_BG_DARK, G_RIM_LIGHT, G_RIM_DARK, G_TEXT, G_TEXT_SHADOW, G_FEATHER, G_VANE, \
    G_QUILL_SHAFT, G_INK, G_POT, G_POT_LIGHT, G_GLINT, G_NIB, G_GLASS, G_BG_TOP = range(16)
G_CLEAR = 255
LOGO_PALETTE = [
    (16, 32, 88),     # button face, dark blue
    (10, 20, 60),     # button face, inner bottom line
    (96, 128, 208),   # rim, lit side
    (4, 8, 32),       # rim, shadow side
    (244, 236, 208),  # lettering, parchment
    (4, 8, 36),       # lettering shadow
    (255, 255, 255),  # feather
    (176, 188, 220),  # feather vane
    (220, 200, 150),  # quill shaft
    (48, 80, 210),    # ink
    (28, 32, 58),     # ink pot, empty upper part
    (200, 210, 240),  # ink pot highlight
    (200, 216, 255),  # glint
    (60, 60, 72),     # nib
    (120, 132, 176),  # ink pot glass
    (32, 52, 124),    # button face, inner top line
]
LOGO_PALETTE += [(0, 0, 0)] * (256 - len(LOGO_PALETTE))

# 5 pixels wide, 9 high: 7 rows above the baseline and 2 for descenders.
FONT = {
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "....."],
    'F': ["#####", "#....", "#....", "####.", "#....", "#....", "#....", ".....", "....."],
    'i': ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###.", ".....", "....."],
    'n': [".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#", ".....", "....."],
    't': [".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##.", ".....", "....."],
    'e': [".....", ".....", ".###.", "#...#", "#####", "#....", ".###.", ".....", "....."],
    'h': ["#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#", ".....", "....."],
    'o': [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###.", ".....", "....."],
    'f': ["..##.", ".#...", "####.", ".#...", ".#...", ".#...", ".#...", ".....", "....."],
    'd': ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####", ".....", "....."],
    'r': [".....", ".....", "#.##.", "##..#", "#....", "#....", "#....", ".....", "....."],
    'k': ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#.", ".....", "....."],
    'l': [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.", ".....", "....."],
    's': [".....", ".....", ".####", "#....", ".###.", "....#", "####.", ".....", "....."],
    'a': [".....", ".....", ".###.", "....#", ".####", "#...#", ".####", ".....", "....."],
    'm': [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#", ".....", "....."],
    'u': [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#", ".....", "....."],
    'g': [".....", ".....", ".####", "#...#", "#...#", ".####", "....#", "#...#", ".###."],
}


def text_width(text):
    return len(text) * 6 - 1


def draw_text(c, x, y, text, colour, shadow):
    for ch in text:
        glyph = FONT[ch]
        for dy, row in enumerate(glyph):
            for dx, bit in enumerate(row):
                if bit == '#':
                    c.set(x + dx + 1, y + dy + 1, shadow)
        for dy, row in enumerate(glyph):
            for dx, bit in enumerate(row):
                if bit == '#':
                    c.set(x + dx, y + dy, colour)
        x += 6


# The quill in its ink pot, 17 wide and 24 high. F feather, v vane, s shaft, n nib,
# G glass, P dark glass, p glass highlight, I ink.
QUILL_ART = [
    "..............FF.",
    ".............FFF.",
    "............FFvF.",
    "...........FFvFF.",
    "..........FFvFF..",
    ".........FFvFF...",
    "........FFvFFF...",
    "........FvFFF....",
    ".......FFvFF.....",
    ".......FvFF......",
    "......FFvF.......",
    "......FvF........",
    ".....FFsF........",
    ".....Fs..........",
    ".....s...........",
    "....s............",
    "..GGsGG..........",
    "...GnPG..........",
    ".GGGGGGGG........",
    "GPPPPPPPPG.......",
    "GpIIIIIIIG.......",
    "GpIIIIIIIG.......",
    "GIIIIIIIIG.......",
    ".GGGGGGGG........",
]
QUILL_COLOURS = {'F': G_FEATHER, 'v': G_VANE, 's': G_QUILL_SHAFT, 'n': G_NIB,
                 'G': G_GLASS, 'P': G_POT, 'p': G_POT_LIGHT, 'I': G_INK}
QUILL_X, QUILL_Y = 4, 4


def button_base():
    c = Canvas(88, 31, G_BG)
    # Rim: lit on top and left, dark at bottom and right, as a raised button, with a
    # softer inner line on each side.
    c.frame(0, 0, 87, 30, G_RIM_LIGHT)
    c.hline(0, 87, 30, G_RIM_DARK)
    for y in range(31):
        c.set(87, y, G_RIM_DARK)
    c.frame(1, 1, 86, 29, G_BG_TOP)
    c.hline(1, 86, 29, G_BG_DARK)
    for y in range(1, 30):
        c.set(86, y, G_BG_DARK)
    # Rounded corners: the outermost corner pixel and its neighbours are cut away.
    for (x, y) in ((0, 0), (1, 0), (0, 1), (87, 0), (86, 0), (87, 1),
                   (0, 30), (1, 30), (0, 29), (87, 30), (86, 30), (87, 29)):
        c.set(x, y, G_CLEAR)
    c.set(1, 1, G_RIM_LIGHT)
    c.set(86, 1, G_RIM_DARK)
    c.set(1, 29, G_RIM_LIGHT)
    c.set(86, 29, G_RIM_DARK)
    c.art(QUILL_X, QUILL_Y, QUILL_ART, QUILL_COLOURS)
    return c


def logo_frames():
    words = ["Tintenhof", "Federkiel", "sammlung"]
    frames = []
    for word in words:
        c = button_base()
        x = 22 + (64 - text_width(word)) // 2
        draw_text(c, x, 10, word, G_TEXT, G_TEXT_SHADOW)
        frames.append(c)
    # The first frame must also serve as the still picture, so it stays plain; the
    # others catch a glint, first on the feather tip, then on the ink pot.
    for (x, y) in ((18, 4), (17, 5), (19, 3)):
        frames[1].set(x, y, G_GLINT)
    for (x, y) in ((QUILL_X + 2, QUILL_Y + 19), (QUILL_X + 3, QUILL_Y + 19),
                   (QUILL_X + 7, QUILL_Y + 18)):
        frames[2].set(x, y, G_GLINT)
    return frames


# --------------------------------------------------------------------------------------------

def write(name, data):
    path = os.path.join(HERE, name)
    with open(path, 'wb') as f:
        f.write(data)
    print(f'{name}: {len(data)} bytes')


def main():
    write('icon.ico', ico([(printer_32(), PRINTER_PALETTE, P_CLEAR),
                           (printer_16(), PRINTER_PALETTE, P_CLEAR)]))
    write('hand.ico', ico([(hand_32(), HAND_PALETTE, H_CLEAR)]))
    write('logo.gif', gif(logo_frames(), LOGO_PALETTE, 150, G_CLEAR))
    print(f'hand hot spot (fingertip): HAND_HOT_SPOT_X = {HAND_HOT_SPOT_X}, '
          f'HAND_HOT_SPOT_Y = {HAND_HOT_SPOT_Y}')


if __name__ == '__main__':
    main()
