#!/usr/bin/env python3
"""Holds the letter area against the printout of the same letter: the screen is the only preview a
user has before "Drucken", so its lines must break where the paper's do, its first words must be the
first page's header, and it must show nothing that does not print.

    screen_paper.py BUILD_DIR [--seeds N] [--held-out FIRST] [--jobs J] [--zoom Z] [--scale S]
                    [--only tests,lo,word,min,corpus] [--work DIR] [--no-write] [--reuse]

For every letter (the layout test's letters, tests/layout/letters/*.rtf; generated letters,
tests/layout/gen-letters.py, seeds from FIRST on held out and reported apart; the letter-like corpus
files bench/layout_wide.py measures) it paints the printout as printing does (BUILD_DIR/rbw_compose_pdf)
and the sheets as the letter area shows them at zoom Z (default 1, 100 %) on a screen scaled by S
(default 3, so that OCR reads the sheets at 288 pixels an inch; BUILD_DIR/rbw_view_pdf grabs them
from the real control, offscreen), reads both by OCR (pagecompare's reading) and counts:

  lines     of the printout's lines with at least two words found on screen, those whose words
            stand together on one line of the screen (broken alike), over all letters of a set;
  found     the printout's words found on screen, and the screen's words found in the printout
            (what is shown and does not print lowers the second);
  first     letters whose first line on screen shares at least half its words with the printout's
            (OCR reads a line's blocks in either order);
  exact     the tool's own count beside OCR's: of the body's lines the page layer composed, those
            the letter area's lines start at the same character.

Everything it makes goes to WORK (default BUILD_DIR/screen-paper); the table goes into
bench/RESULTS.md unless --no-write, the figures of each letter into WORK/results.json. --reuse takes
the letters and PDFs of the last run again (for the table alone: the readings come from the cache).
"""

import difflib
import glob
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LAYOUT = os.path.join(ROOT, "tests", "layout")
BEGIN = "<!-- screen against paper: written by bench/screen_paper.py -->"
END = "<!-- end of screen against paper -->"


sys.path.insert(0, HERE)
import layout_wide as wide  # noqa: E402

pc = wide.load_pagecompare()


def first_line(words):
    """The words of the first line OCR reads: two blocks side by side at the same height (a sender
    beside a logo) come in either order, so the line's words count, not their order."""
    return {w["key"] for w in words if words and w["line"] == words[0]["line"]}


def lines_alike(ref, got):
    """(lines, kept, found, first): the reference's lines with two or more words found in got, of
    them those whose words stand on one line of got; the share of ref's words found in got;
    whether the first lines share at least half their words."""
    sm = difflib.SequenceMatcher(None, [w["key"] for w in ref], [w["key"] for w in got], autojunk=False)
    got_line = {}
    for op, i1, i2, j1, j2 in sm.get_opcodes():
        if op == "equal":
            for i, j in zip(range(i1, i2), range(j1, j2)):
                got_line[i] = (got[j]["page"] == ref[i]["page"], got[j]["line"])
    lines = {}
    for i, w in enumerate(ref):
        if i in got_line:
            lines.setdefault(w["line"], []).append(got_line[i])
    multi = [s for s in lines.values() if len(s) >= 2]
    kept = sum(1 for s in multi if len(set(s)) == 1 and s[0][0])
    a, b = first_line(ref), first_line(got)
    first = bool(a and b and len(a & b) * 2 >= min(len(a), len(b)))
    return len(multi), kept, len(got_line) / max(len(ref), 1), first


def main():
    argv = sys.argv[1:]
    seeds = int(wide.option(argv, "--seeds", "120"))
    held = int(wide.option(argv, "--held-out", "90"))
    jobs = int(wide.option(argv, "--jobs", str(max(2, min(6, (os.cpu_count() or 2) // 2)))))
    zoom = wide.option(argv, "--zoom", "1")
    scale = wide.option(argv, "--scale", "3")
    only = wide.option(argv, "--only", "tests,lo,word,min,corpus").split(",")
    # The PDFs of an earlier run of the same build again, read from the OCR cache.
    reuse = "--reuse" in argv
    args = [a for a in argv if not a.startswith("--")]
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
    work = os.path.abspath(wide.option(argv, "--work", os.path.join(build, "screen-paper")))
    tools = {}
    for name in ("compose_pdf", "view_pdf"):
        tools[name] = os.path.join(build, "rbw_" + name)
        if not os.path.exists(tools[name]):
            tools[name] = os.path.join(build, "rbw_bench_" + name)
        if not os.path.exists(tools[name]):
            sys.exit(f"screen_paper: no rbw_{name} in {build}")
    letters_dir = os.path.join(work, "letters")
    cache = os.path.join(work, "ocr")
    out_dir = os.path.join(work, "pdf")
    for d in (letters_dir, cache, out_dir):
        os.makedirs(d, exist_ok=True)

    letters = []  # name, rtf, set
    if "tests" in only:
        for rtf in sorted(glob.glob(os.path.join(LAYOUT, "letters", "*.rtf"))):
            letters.append({"name": os.path.basename(rtf)[:-4], "rtf": rtf, "set": "test letters"})
    writers = [w for w in ("lo", "word", "min") if w in only]
    if writers:
        if not reuse:
            shutil.rmtree(letters_dir)
            subprocess.run([sys.executable, os.path.join(LAYOUT, "gen-letters.py"), letters_dir, "0",
                            str(seeds), "--writers=" + ",".join(writers)], check=True, stdout=subprocess.DEVNULL)
            fodts = sorted(glob.glob(os.path.join(letters_dir, "lo", "*.fodt")))
            if fodts:
                wide.log(f"screen_paper: {len(fodts)} flat ODT letters to RTF")
                wide.in_batches("rtf", fodts, letters_dir, work, jobs)
        for rtf, m in wide.generated(letters_dir):
            letters.append({"name": os.path.basename(rtf)[:-4], "rtf": rtf,
                            "set": "generated, held out" if m["seed"] >= held else "generated"})
    if "corpus" in only and os.path.isdir(wide.CORPUS):
        for name, path, _ in wide.corpus_letters():
            letters.append({"name": name, "rtf": path, "set": "corpus"})

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", OMP_THREAD_LIMIT="1",
               XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", os.path.join(work, "xdg")))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)

    def run(cmd):
        try:
            return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=180).stdout
        except subprocess.TimeoutExpired:
            return ""

    def measure(l):
        base = os.path.join(out_dir, l["name"].replace("/", "_"))
        paper, screen = base + ".paper.pdf", base + ".screen.pdf"
        counted = base + ".screen.txt"
        if not (reuse and os.path.exists(paper) and os.path.exists(screen)):
            for made in (paper, screen, counted):
                if os.path.exists(made):
                    os.remove(made)
            run([tools["compose_pdf"], l["rtf"], paper])
            with open(counted, "w") as f:
                f.write(run([tools["view_pdf"], l["rtf"], screen, zoom, scale]))
        elif not os.path.exists(counted):
            # Counted again without painting over the PDF read before.
            again = base + ".again.pdf"
            with open(counted, "w") as f:
                f.write(run([tools["view_pdf"], l["rtf"], again, zoom, scale]))
            if os.path.exists(again):
                os.remove(again)
        with open(counted) as f:
            shown = f.read().split()
        # The tool's own count: the composed body lines, those the screen breaks alike.
        l["exact"] = [int(n) for n in shown[1:3]] if len(shown) >= 3 else None
        if not (os.path.exists(paper) and os.path.exists(screen)):
            l["error"] = "not painted"
            return l
        a, pa = pc.ocr_words(paper, 150, cache)
        b, pb = pc.ocr_words(screen, 150, cache)
        n, kept, found, first = lines_alike(a, b)
        l.update(pages=(pa, pb), words=len(a), lines=n, kept=kept, found=found, first=first,
                 shown_printed=lines_alike(b, a)[2])
        return l

    wide.each("screen_paper: painted and read", letters, measure, jobs)
    with open(os.path.join(work, "results.json"), "w", encoding="utf-8") as f:
        json.dump(letters, f, indent=1)
    section = table(letters, zoom, scale, held)
    print(section)
    if "--no-write" not in argv:
        wide.replace_section(os.path.join(HERE, "RESULTS.md"), section, BEGIN, END)
        wide.log("written: bench/RESULTS.md")


def table(letters, zoom, scale, held):
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    out = [BEGIN, "## The letter area against the printout", "",
           f"Written by `bench/screen_paper.py` on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} from "
           f"commit {commit}: each letter's sheets as the letter area shows them (`rbw_view_pdf`, the real "
           f"control offscreen at {float(zoom) * 100:.0f} % zoom on a screen scaled {scale}×) held against "
           "its printout (`rbw_compose_pdf`), both read by OCR. 'Lines alike': of the printout's lines with "
           f"two or more words found on screen, those broken alike (generated seeds from {held} on held "
           "out); 'letters ≥ 98 %': letters whose lines are; 'first words': letters whose first line on "
           "screen shares half its words or more with the printout's; 'found' and 'shown, printed': the printout's words found "
           "on screen and the screen's found in the printout (mean per letter); 'exact': the tool's own count, "
           "of the body's lines the page layer composed, those the letter area starts at the same character.", "",
           "| Set | Letters | Lines alike | Letters ≥ 98 % | First words | Found | Shown, printed | Pages alike | Exact |",
           "|---|---|---|---|---|---|---|---|---|"]
    sets = ["test letters", "generated", "generated, held out", "corpus"]
    for s in sets:
        g = [l for l in letters if l["set"] == s and "error" not in l]
        if not g:
            continue
        n = sum(l["lines"] for l in g)
        kept = sum(l["kept"] for l in g)
        good = sum(1 for l in g if l["lines"] == 0 or l["kept"] >= 0.98 * l["lines"])
        first = sum(1 for l in g if l["first"])
        pages = sum(1 for l in g if l["pages"][0] == l["pages"][1])
        exact = [l["exact"] for l in g if l.get("exact")]
        exact_text = (f"{100 * sum(e[1] for e in exact) / max(1, sum(e[0] for e in exact)):.2f}% "
                      f"({sum(e[1] for e in exact)}/{sum(e[0] for e in exact)})") if exact else "–"
        out.append(f"| {s} | {len(g)} | {100 * kept / max(n, 1):.1f}% ({kept}/{n}) | {good}/{len(g)} | "
                   f"{first}/{len(g)} | {100 * sum(l['found'] for l in g) / len(g):.1f}% | "
                   f"{100 * sum(l['shown_printed'] for l in g) / len(g):.1f}% | {pages}/{len(g)} | {exact_text} |")
    failed = [l for l in letters if "error" in l]
    if failed:
        out += ["", "Not painted: " + ", ".join(l["name"] for l in failed)]
    worst = sorted((l for l in letters if "error" not in l and l["lines"]),
                   key=lambda l: l["kept"] / l["lines"])[:10]
    out += ["", "The ten letters with the fewest lines alike:", "",
            "| Letter | Set | Pages paper/screen | Lines alike | First words | Shown, printed |", "|---|---|---|---|---|---|"]
    for l in worst:
        out.append(f"| {l['name']} | {l['set']} | {l['pages'][0]}/{l['pages'][1]} | "
                   f"{100 * l['kept'] / l['lines']:.0f}% ({l['kept']}/{l['lines']}) | "
                   f"{'yes' if l['first'] else 'no'} | {100 * l['shown_printed']:.0f}% |")
    out.append(END)
    return "\n".join(out)


if __name__ == "__main__":
    main()
