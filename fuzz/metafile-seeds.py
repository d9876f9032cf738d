#!/usr/bin/env python3
"""Writes the metafiles held in RTF files (\\wmetafile and \\emfblip pictures in hex) into a folder,
one file each, as seeds for the metafile fuzz target, and beside them two small metafiles of our own
that use every kind of record the player reads, so the fuzzer starts from each of them.

Usage: metafile-seeds.py OUTPUT-FOLDER FILE.rtf...
"""
import hashlib
import re
import struct
import sys


def wmf_record(function, words=(), tail=b''):
    if len(tail) % 2:
        tail += b'\0'
    body = struct.pack('<%dh' % len(words), *words) + tail
    return struct.pack('<IH', 3 + len(body) // 2, function) + body


def dib(width=4, height=3):
    """A 24-bit DIB of red, green and blue stripes."""
    stride = (width * 3 + 3) // 4 * 4
    rows = b''.join((bytes((0, 0, 255) if y == 0 else (0, 255, 0) if y == 1 else (255, 0, 0)) * width)
                    .ljust(stride, b'\0') for y in range(height))
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(rows), 0, 0, 0, 0) + rows


def own_wmf():
    font = struct.pack('<5h8B', -120, 0, 450, 0, 700, 1, 1, 0, 0, 0, 0, 0, 0) + b'Arial'.ljust(32, b'\0')
    records = [
        wmf_record(0x020B, (0, 0)), wmf_record(0x020C, (600, 1000)),
        wmf_record(0x0103, (8,)), wmf_record(0x0106, (2,)), wmf_record(0x0102, (2,)),
        wmf_record(0x0201, (0x00ff, 0x00)), wmf_record(0x0209, (0x0000, 0x0080)), wmf_record(0x012E, (24,)),
        wmf_record(0x02FC, (0,), struct.pack('<Ih', 0x00ff00, 0)),          # brush 0
        wmf_record(0x02FC, (2,), struct.pack('<Ih', 0x0000ff, 3)),          # hatched brush 1
        wmf_record(0x02FA, (1, 10, 0), struct.pack('<I', 0xff0000)),        # dashed pen 2
        wmf_record(0x02FB, (), font),                                       # font 3
        wmf_record(0x001E), wmf_record(0x0416, (550, 950, 50, 50)),
        wmf_record(0x012D, (0,)), wmf_record(0x012D, (2,)), wmf_record(0x012D, (3,)),
        wmf_record(0x041B, (200, 300, 10, 10)), wmf_record(0x0418, (300, 600, 100, 400)),
        wmf_record(0x061C, (40, 40, 400, 300, 250, 10)),
        wmf_record(0x0817, (500, 900, 300, 700, 590, 990, 300, 700)),
        wmf_record(0x0830, (450, 650, 350, 450, 500, 700, 300, 400)),
        wmf_record(0x081A, (400, 100, 450, 150, 550, 250, 350, 50)),
        wmf_record(0x012D, (1,)),
        wmf_record(0x0324, (3, 10, 590, 100, 450, 190, 590)),
        wmf_record(0x0325, (3, 200, 590, 300, 450, 400, 590)),
        wmf_record(0x0538, (2, 3, 3, 500, 50, 560, 50, 530, 100, 600, 50, 660, 50, 630, 100)),
        wmf_record(0x0214, (20, 20)), wmf_record(0x0213, (580, 980)),
        wmf_record(0x0521, (5,), b'Hallo' + struct.pack('<hh', 300, 500)),
        wmf_record(0x0A32, (400, 500, 4, 0x0004, 380, 480, 460, 700), b'Welt' + struct.pack('<4h', 30, 30, 30, 30)),
        wmf_record(0x0F43, (0x0020, 0x00cc, 0, 3, 4, 0, 0, 100, 200, 450, 700), dib()),
        wmf_record(0x0B41, (0x0020, 0x00cc, 3, 4, 0, 0, 100, 100, 0, 850), dib()),
        wmf_record(0x0940, (0x0020, 0x00cc, 0, 0, 3, 4, 10, 10), dib()),
        wmf_record(0x061D, (0x0021, 0x00f0, 40, 40, 500, 900)),
        wmf_record(0x0127, (-1,)), wmf_record(0x01F0, (2,)), wmf_record(0x0000),
    ]
    body = b''.join(records)
    header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, 4, 64, 0)
    placeable = struct.pack('<IH4hHIH', 0x9AC6CDD7, 0, 0, 0, 1000, 600, 1440, 0, 0)
    return placeable + header + body


def emf_record(kind, values=(), tail=b''):
    tail += b'\0' * (-len(tail) % 4)
    body = struct.pack('<%di' % len(values), *values) + tail
    return struct.pack('<II', kind, 8 + len(body)) + body


def own_emf():
    xform = struct.pack('<6f', 1, 0.1, -0.1, 1, 10, 5)
    logfont = struct.pack('<5i8B', -60, 0, 300, 0, 400, 0, 1, 0, 0, 0, 0, 0, 0) + 'Arial'.encode('utf-16-le').ljust(64, b'\0')
    text = 'Grüße'.encode('utf-16-le')
    exttext = struct.pack('<4iiff', 0, 0, -1, -1, 1, 0, 0) + struct.pack('<2iIII4iI', 300, 200, 5, 76, 0, 0, 0, -1, -1, 0)
    bmi = dib()[:40]
    bits = dib()[40:]
    stretch = struct.pack('<4i', 0, 0, -1, -1) + struct.pack('<6i', 600, 300, 0, 0, 4, 3) \
        + struct.pack('<6I', 80, 40, 120, len(bits), 0, 0x00CC0020) + struct.pack('<2i', 200, 150)
    stretch = stretch.ljust(80 - 8, b'\0') + bmi + bits
    records = [
        emf_record(17, (8,)), emf_record(9, (1000, 600)), emf_record(10, (0, 0)),
        emf_record(11, (1000, 600)), emf_record(12, (0, 0)),
        emf_record(33), emf_record(35, (), xform), emf_record(36, (), xform + struct.pack('<I', 2)),
        emf_record(39, (1, 0, 0x00ffff, 0)), emf_record(38, (2, 2, 8, 0, 0x800000)),
        emf_record(95, (3, 0, 0, 0, 0, 0x2200, 12, 0, 0x008000, 0, 0)),
        emf_record(82, (4,), logfont), emf_record(37, (1,)), emf_record(37, (2,)), emf_record(37, (4,)),
        emf_record(30, (20, 20, 980, 580)), emf_record(19, (2,)), emf_record(18, (1,)), emf_record(22, (6,)),
        emf_record(24, (0x0000ff,)), emf_record(25, (0xffffff,)),
        emf_record(43, (10, 10, 300, 200)), emf_record(42, (400, 100, 600, 300)),
        emf_record(44, (10, 250, 300, 400, 40, 40)),
        emf_record(45, (700, 300, 990, 590, 700, 450, 850, 300)),
        emf_record(46, (400, 350, 700, 500, 450, 350, 650, 500)),
        emf_record(47, (50, 350, 250, 550, 150, 350, 50, 450)),
        emf_record(3, (0, 0, 0, 0, 3, 10, 590, 100, 450, 190, 590)),
        emf_record(87, (0, 0, 0, 0, 3), struct.pack('<6h', 200, 590, 300, 450, 400, 590)),
        emf_record(8, (0, 0, 0, 0, 2, 6, 3, 3, 500, 50, 560, 50, 530, 100, 600, 50, 660, 50, 630, 100)),
        emf_record(2, (0, 0, 0, 0, 4, 20, 20, 200, 100, 400, 0, 600, 80)),
        emf_record(27, (20, 580)), emf_record(54, (980, 20)),
        emf_record(59), emf_record(27, (700, 50)), emf_record(6, (0, 0, 0, 0, 2, 800, 150, 750, 150)),
        emf_record(5, (0, 0, 0, 0, 3, 760, 100, 740, 60, 700, 50)), emf_record(61), emf_record(60),
        emf_record(63), emf_record(84, (), exttext + text), emf_record(81, (), stretch),
        emf_record(75, (0, 5)), emf_record(34, (-1,)), emf_record(40, (2,)), emf_record(14, (0, 0, 16)),
    ]
    body = b''.join(records)
    header = struct.pack('<II4i4iIIIIHHIIIii ii', 1, 88, 0, 0, 999, 599, 0, 0, 26458, 15875, 0x464D4520,
                         0x10000, 88 + len(body), len(records) + 1, 5, 0, 0, 0, 0, 1000, 600, 265, 159)
    return header + body

PICT = re.compile(rb'\\pict\b')
KIND = re.compile(rb'\\(wmetafile|emfblip)')
MAX_SEED = 256 * 1024


def pictures(data):
    for m in PICT.finditer(data):
        # The picture's group: from its opening brace to the brace that closes it.
        start = data.rfind(b'{', 0, m.start())
        depth, i, body = 0, start, bytearray()
        while i < len(data):
            c = data[i:i + 1]
            if c == b'\\' and data[i + 1:i + 2] in (b'{', b'}', b'\\'):
                i += 2
                continue
            if c == b'{':
                depth += 1
            elif c == b'}':
                depth -= 1
                if depth == 0:
                    break
            i += 1
        group = data[start:i]
        kind = KIND.search(group)
        if not kind:
            continue
        # Hex digits after the last control word or nested group.
        tail = re.sub(rb'\{[^{}]*\}', b' ', group[1:])
        words = list(re.finditer(rb'\\[a-z]+-?\d* ?', tail))
        digits = re.sub(rb'[^0-9a-fA-F]', b'', tail[words[-1].end():] if words else tail)
        if len(digits) < 2:
            continue
        yield kind.group(1), bytes.fromhex(digits[:len(digits) // 2 * 2].decode())


def main():
    out = sys.argv[1]
    with open(f'{out}/own.wmf', 'wb') as f:
        f.write(own_wmf())
    with open(f'{out}/own.emf', 'wb') as f:
        f.write(own_emf())
    for name in sys.argv[2:]:
        with open(name, 'rb') as f:
            data = f.read()
        for kind, blob in pictures(data):
            if len(blob) > MAX_SEED:
                continue
            ext = 'emf' if kind == b'emfblip' else 'wmf'
            digest = hashlib.sha1(blob).hexdigest()[:16]
            with open(f'{out}/{digest}.{ext}', 'wb') as f:
                f.write(blob)


if __name__ == '__main__':
    main()
