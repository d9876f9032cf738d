#!/usr/bin/env python3
"""Writes the metafiles held in RTF files (\\wmetafile and \\emfblip pictures in hex) into a folder,
one file each, as seeds for the metafile fuzz target.

Usage: metafile-seeds.py OUTPUT-FOLDER FILE.rtf...
"""
import hashlib
import re
import sys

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
