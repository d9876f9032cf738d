"""What the scripts that write letters share: pictures as PNG from the standard library alone, and
headless LibreOffice turning a flat ODT into the formats the letters are kept in.

bench/make-letters.py, bench/letter/make-letter.py and tests/layout/make-letters.py import it from
here. The committed letters and references are made with it: a change here that changes a byte of
what they write means making those again.
"""

import contextlib
import shutil
import struct
import subprocess
import tempfile
import zlib


def png(width, height, pixel):
    """A truecolour PNG from pixel(x, y) -> (r, g, b)."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


@contextlib.contextmanager
def office_profile():
    """A LibreOffice user profile of its own for the conversions, so that they neither meet an
    office the user has open nor take on the user's settings; removed afterwards."""
    profile = tempfile.mkdtemp(prefix="rbw-lo-profile-")
    try:
        yield profile
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def convert(source, fmt, outdir, profile):
    """Has headless LibreOffice write `source` as `fmt` (rtf, html) into `outdir`."""
    subprocess.run(["soffice", "--headless", "--norestore", f"-env:UserInstallation=file://{profile}",
                    "--convert-to", fmt, "--outdir", outdir, source],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
