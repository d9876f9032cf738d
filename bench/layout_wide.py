#!/usr/bin/env python3
"""Holds our printout of many letters against the word processor's printout of the same files:
generated letters (tests/layout/gen-letters.py, each written three ways) and the letter-like files
of the shared corpus; AbiWord's printout beside ours as the peer.

    layout_wide.py BUILD_DIR [--seeds N] [--held-out FIRST] [--jobs J] [--no-write] [--no-abiword]
                   [--only lo,word,min,corpus] [--work DIR]
    layout_wide.py --table-from WORK/results.json [--held-out FIRST] [--no-write]

Everything it makes goes to WORK (default BUILD_DIR/layout-wide): the letters, LibreOffice's
references (made once per distinct file, kept under the file's checksum), our PDFs
(BUILD_DIR/rbw_compose_pdf paints each letter as printing does), AbiWord's and the OCR readings
(pagecompare --cache). Nothing of it is committed. Seeds from FIRST on (a quarter of them by
default) are held out: they are measured and reported apart, and are not the letters to look at
while working on a rule. The table goes into bench/RESULTS.md, the figures of each letter into
WORK/results.json.
"""

import collections
import concurrent.futures
import glob
import hashlib
import html
import importlib.machinery
import importlib.util
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LAYOUT = os.path.join(ROOT, "tests", "layout")
SHARED = os.path.join(os.path.dirname(ROOT), "shared")
CORPUS = os.path.join(SHARED, "rtf-corpus")
PAGECOMPARE = os.path.join(SHARED, "tools", "pagecompare")
BEGIN = "<!-- wide page layout: written by bench/layout_wide.py -->"
END = "<!-- end of wide page layout -->"
GOOD = 0.90
# Where the word processor prints a generated letter against the format, the letter is counted
# apart: (feature, writers, why).
AGAINST_FORMAT = [
    ("gutter", ("word", "min"), "LibreOffice drops the document's \\gutter at \\sectd and ignores \\guttersxn, "
     "so the section keeps no gutter in its margin"),
    ("textbox-from-margin", ("word",),
     "LibreOffice places a shape whose posrelv is 0 (the margin) from its paragraph instead"),
    ("shape-group", ("word",),
     "LibreOffice draws each text box of a group of shapes as one line across the page, not at its place in the group"),
    ("table-after-table", ("lo",),
     "LibreOffice sets all rows of two tables that follow each other at the last row's alignment and left "
     "edge, a row narrower than the last stretched to its right edge, where each row's own \\trleft, "
     "\\trqc/\\trqr and \\cellx place it"),
    ("table-nested-inner", ("lo",),
     "LibreOffice's RTF of a table nested in a cell other than its row's last ends the row with an empty "
     "\\cell for each nested row, and LibreOffice then sets that row in as many equal columns, whatever "
     "its \\cellx say, the nested table running over the cell beside it"),
    ("picture-wrap-topbottom", ("word",),
     "LibreOffice runs the text beside a picture shape of \\shpwr1, which keeps the text above and below it"),
    ("table-heading", ("word", "min"),
     "LibreOffice does not repeat a table's heading rows (\\trhdr) at the top of the pages the table runs on to"),
]


# Corpus files the word processor prints against the format, with what it does.
CORPUS_AGAINST_FORMAT = {
    "rtf-parser-rs/file-sample_100kB.rtf":
        "LibreOffice sets a heading in two columns the file does not ask for, and its Symbol "
        "bullets as missing-glyph boxes",
    "rtf-parser-rs/file-sample_500kB.rtf":
        "LibreOffice sets text whose font is missing in its default sans face, not in the \\falt "
        "alternative the file names for it",
    "textract/raw_text.rtf":
        "LibreOffice sets text whose font is missing in its default sans face, not in the \\falt "
        "alternative the file names for it",
    "rtfpipe/rtf2xml/japanese.rtf":
        "LibreOffice sets text whose font is missing in its default sans face, not in the \\falt "
        "alternative the file names for it",
    "rtfjs/japanese-single-double-byte_source.rtf":
        "LibreOffice runs the text beside a picture shape of \\shpwr1, which keeps the text above "
        "and below it",
}


# A file that names no paper: the format's default is Letter, which the word processor takes; ours
# prints a letter naming no paper on A4 on purpose (the paper of the letters it is made for), so
# every line stands elsewhere on the page and the page count differs.
NO_PAPER = ("the file names no paper size: LibreOffice takes Letter, the format's default; ours prints "
            "a letter that names none on A4 on purpose")


def names_paper(path):
    with open(path, "rb") as f:
        return re.search(rb"\\(paperw|paperh|pgwsxn|pghsxn)-?\d", f.read()) is not None


def apart(letter):
    if letter["set"] == "corpus":
        if letter["name"] in CORPUS_AGAINST_FORMAT:
            return CORPUS_AGAINST_FORMAT[letter["name"]]
        return None if names_paper(letter["rtf"]) else NO_PAPER
    for feature, writers, why in AGAINST_FORMAT:
        if feature == "textbox-from-margin" and not letter.get("margin_box_moved", True):
            continue  # the word processor's printout has its boxes where the format puts them
        if letter["writer"] in writers and feature in letter["features"]:
            return why
    return None


def log(*args):
    print(*args, file=sys.stderr, flush=True)


class Progress:
    def __init__(self, what, total):
        self.what, self.total, self.done, self.start = what, total, 0, time.time()

    def step(self):
        self.done += 1
        print(f"\r{self.what}: {self.done}/{self.total} ({time.time() - self.start:.0f} s)", end="",
              file=sys.stderr, flush=True)
        if self.done == self.total:
            print(file=sys.stderr, flush=True)


def generated(letters_dir):
    """Each letter the generator wrote into letters_dir that has its RTF there: (the RTF, what the
    generator says of it)."""
    for meta in sorted(glob.glob(os.path.join(letters_dir, "*.json"))):
        rtf = meta[:-5] + ".rtf"
        if os.path.exists(rtf):
            with open(meta, encoding="utf-8") as f:
                yield rtf, json.load(f)


def each(what, letters, measure, jobs):
    """measure on every letter, jobs at a time, with a progress line while it runs."""
    progress = Progress(what, len(letters))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for _ in pool.map(measure, letters):
            progress.step()


def option(argv, name, default):
    if name in argv:
        i = argv.index(name)
        value = argv[i + 1]
        del argv[i:i + 2]
        return value
    return default


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def soffice(fmt, files, outdir, profile):
    """One headless office converting a batch; returns when it is done."""
    os.makedirs(outdir, exist_ok=True)
    subprocess.run(["timeout", "900", "soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--norestore", "--convert-to", fmt, "--outdir", outdir] + files,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def in_batches(fmt, files, outdir, work, jobs):
    """Converts files with `jobs` offices side by side, each with a profile of its own."""
    if not files:
        return
    batches = [files[i::jobs] for i in range(jobs)]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(lambda n: soffice(fmt, batches[n], outdir, os.path.join(work, f"profile{n}")),
                      [n for n in range(jobs) if batches[n]]))


def corpus_letters():
    """Letter-like files of the corpus: their own page setup and at least 60 words of Latin-script
    text (counted on the word processor's reading, see below), and those the layout test prints."""
    out = []
    with open(os.path.join(CORPUS, "MANIFEST.tsv"), encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    for row in rows:
        path = os.path.join(CORPUS, row[0])
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            head = f.read()
        if re.search(rb"\\(paperw|margl|margr|margt|margb)-?\d", head):
            out.append((row[0], path, row[4] if len(row) > 4 else "?"))
    return out


def latin_words(pdf):
    t = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, errors="replace").stdout
    return sum(1 for w in t.split() if re.search(r"[A-Za-zÀ-ɏ]{2}", w))


def page_texts(pdf):
    """Each page's words, in one string per page."""
    t = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, errors="replace").stdout
    return [" ".join(page.split()) for page in t.split("\f")]


# Letters our PDF sets as one glyph (a ligature), which pdftotext reads as a space or as nothing.
LIGATURES = ("ffi", "ffl", "ff", "fi", "fl", "ft", "fj", "tt", "ti", "tz")


def pages_with(pages, text):
    """The pages on which the first two words of text stand in a row: a cell's first line holds
    them, where the reading of a table runs through its cells line by line. A ligature may stand
    where its letters were ("Au rag" for "Auftrag")."""
    words = [re.sub("|".join(LIGATURES), lambda m: f"(?:{m.group(0)}|\\s?)", re.escape(w))
             for w in text.split()[:2]]
    if not words:
        return []
    key = re.compile(r"\s*".join(words))
    return [i for i, page in enumerate(pages) if key.search(page)]


def heading_repeated(gen, letter, ours):
    """Whether our printout (the PDF ours) repeats a table's heading row (\\trhdr) on a page the
    word processor's does not show it on: the table runs on to a page where ours heads it with
    that row again. The word processor repeats none (it reads no \\trhdr from RTF): the letter has
    the feature table-heading, however few the table's rows."""
    if (letter["set"] == "corpus" or "table-heading" in letter["features"] or not ours
            or not os.path.exists(ours) or not os.path.exists(letter["ref"])
            or "table-heading" in gen.NOT_WRITTEN.get(letter["writer"], ())):
        return False
    model = gen.model(int(letter["name"][3:7]))
    heads = [b["rows"][0][0] for b in model["blocks"] if b["kind"] == "table" and b["heading"]]
    if not heads:
        return False
    ref, got = page_texts(letter["ref"]), page_texts(ours)
    return any(len(pages_with(got, h)) > len(pages_with(ref, h)) for h in heads)


def words_placed(pdf):
    """Each page's words in reading order, each with the top of its box (points); ligatures are
    read as their letters."""
    t = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True, errors="replace").stdout
    pages = []
    for page in t.split("<page ")[1:]:
        pages.append([(unicodedata.normalize("NFKC", html.unescape(w)), float(y)) for y, w in
                      re.findall(r'<word xMin="[^"]*" yMin="([^"]*)" xMax="[^"]*" yMax="[^"]*">([^<]*)</word>', page)])
    return pages


def tops_of(pages, line):
    """(page, top) of each place where the first words of line stand in a row."""
    key = line.split()[:3]
    return [(n, page[i][1]) for n, page in enumerate(pages) for i in range(len(page) - len(key) + 1)
            if [w for w, _ in page[i:i + len(key)]] == key]


def margin_box_moved(gen, letter, ours):
    """Whether the word processor's printout (against the format) shows a text box whose place the
    letter gives from the top margin (posrelv 0) elsewhere: it places such a box from its
    paragraph, which is the same place where that paragraph begins at the margin. Where its box
    stands at the margin, or where ours (the PDF ours) has it, the letter shows nothing of that
    rule. A box whose first words are not found counts as moved."""
    if letter["set"] == "corpus" or letter["writer"] != "word" or not os.path.exists(letter["ref"]):
        return False
    model = gen.model(int(letter["name"][3:7]))
    ref = words_placed(letter["ref"])
    got = words_placed(ours) if ours and os.path.exists(ours) else []
    near = 72 / 25.4 * 2
    for b in model["blocks"]:
        if b["kind"] != "box" or b["vrel"] != "margin":
            continue
        # The box's first line: the margin, the box's distance from it and its inner top margin.
        top = (model["margins"]["t"] + b["y"]) / 20 + 3.6
        theirs, own = tops_of(ref, b["lines"][0]), tops_of(got, b["lines"][0])
        if not any(abs(y - top) <= near or any(n == m and abs(y - z) <= near for m, z in own)
                   for n, y in theirs):
            return True
    return False


def writer_class(writer):
    w = writer.lower()
    if "libreoffice" in w or "openoffice" in w:
        return "corpus: LibreOffice"
    if "word" in w or "microsoft" in w:
        return "corpus: Word"
    return "corpus: other"


def load_module(name, path):
    """A Python file that is no module of a package (a tool, a script with a dash in its name)."""
    loader = importlib.machinery.SourceFileLoader(name, path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(name, loader))
    loader.exec_module(module)
    return module


def load_pagecompare():
    return load_module("pagecompare", PAGECOMPARE)


def diagnose(pc, ref, got, cache, r):
    """What is wrong, in a few words: pages, words missing, a shift of the whole text, line breaks."""
    why = []
    if r["pages"] != r["ref_pages"]:
        why.append(f"pages {r['ref_pages']}→{r['pages']}")
    if r["found"] < 0.9:
        why.append(f"{100 * (1 - r['found']):.0f}% of words not found")
    # Aligning the words of a long file once more would take minutes: its figures say enough.
    if r["words"] > 4000:
        return ", ".join(why) or "words off by 2–5 mm"
    try:
        a, _ = pc.ocr_words(ref, 150, cache)
        b, _ = pc.ocr_words(got, 150, cache)
        import difflib
        sm = difflib.SequenceMatcher(None, [w["key"] for w in a], [w["key"] for w in b], autojunk=False)
        dx, dy = [], []
        for op, i1, i2, j1, j2 in sm.get_opcodes():
            if op == "equal":
                for i, j in zip(range(i1, i2), range(j1, j2)):
                    if a[i]["page"] == b[j]["page"]:
                        dx.append(b[j]["x"] - a[i]["x"])
                        dy.append(b[j]["y"] - a[i]["y"])
        if dy:
            mx, my = statistics.median(dx), statistics.median(dy)
            if abs(my) > 1.5:
                why.append(f"text {abs(my):.1f} mm too {'low' if my > 0 else 'high'}")
            if abs(mx) > 1.5:
                why.append(f"text {abs(mx):.1f} mm to the {'right' if mx > 0 else 'left'}")
    except Exception:  # a reading that is not there: the figures say enough
        pass
    if r["lines_kept"] < 0.9:
        why.append(f"lines broken elsewhere ({100 * r['lines_kept']:.0f}% kept)")
    return ", ".join(why) or "words off by 2–5 mm"


def generator():
    return load_module("gen_letters", os.path.join(LAYOUT, "gen-letters.py"))


def table_from(path, held, write):
    """The table again from an earlier run's figures, the letters' features as the generator
    tells them now."""
    with open(path, encoding="utf-8") as f:
        letters = json.load(f)
    gen = generator()
    for l in letters:
        if l["set"] != "corpus":
            l["features"] = gen.features(gen.model(int(l["name"][3:7])), l["writer"])
            ours = os.path.join(os.path.dirname(path), "printed", l["name"].replace("/", "_") + ".ours.pdf")
            if heading_repeated(gen, l, ours):
                l["features"] = sorted(l["features"] + ["table-heading"])
            if "textbox-from-margin" in l["features"]:
                l["margin_box_moved"] = margin_box_moved(gen, l, ours)
            l["set"] = "held-out" if int(l["name"][3:7]) >= held else "tuning"
    section = table(letters, held)
    print(section)
    if write:
        replace_section(os.path.join(HERE, "RESULTS.md"), section)


def main():
    argv = sys.argv[1:]
    source = option(argv, "--table-from", None)
    if source:
        return table_from(source, int(option(argv, "--held-out", "90")), "--no-write" not in argv)
    seeds = int(option(argv, "--seeds", "120"))
    held = int(option(argv, "--held-out", str(seeds - seeds // 4)))
    jobs = int(option(argv, "--jobs", str(max(2, min(6, (os.cpu_count() or 2) // 2)))))
    only = option(argv, "--only", "lo,word,min,corpus").split(",")
    args = [a for a in argv if not a.startswith("--")]
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
    work = os.path.abspath(option(argv, "--work", os.path.join(build, "layout-wide")))
    # The test build's tool, or the benchmark build's.
    tool = os.path.join(build, "rbw_compose_pdf")
    if not os.path.exists(tool):
        tool = os.path.join(build, "rbw_bench_compose_pdf")
    abiword = "--no-abiword" not in argv and shutil.which("abiword")
    for need in (PAGECOMPARE, tool):
        if not os.path.exists(need):
            sys.exit(f"layout_wide: no {need}")
    letters_dir = os.path.join(work, "letters")
    refs = os.path.join(work, "references")  # by checksum of the RTF file
    cache = os.path.join(work, "ocr")
    for d in (letters_dir, refs, cache):
        os.makedirs(d, exist_ok=True)

    # The generated letters, and LibreOffice's RTF of the flat ODT ones.
    writers = [w for w in ("lo", "word", "min") if w in only]
    if writers:
        shutil.rmtree(letters_dir)
        subprocess.run([sys.executable, os.path.join(LAYOUT, "gen-letters.py"), letters_dir, "0", str(seeds),
                        "--writers=" + ",".join(writers)], check=True)
        fodts = sorted(glob.glob(os.path.join(letters_dir, "lo", "*.fodt")))
        log(f"layout_wide: {len(fodts)} flat ODT letters to RTF")
        in_batches("rtf", fodts, letters_dir, work, jobs)
    letters = []  # name, rtf, set (tuning, held-out, corpus), writer, features
    for rtf, m in generated(letters_dir):
        letters.append({"name": os.path.basename(rtf)[:-4], "rtf": rtf, "writer": m["writer"],
                        "set": "held-out" if m["seed"] >= held else "tuning", "features": m["features"]})
    if "corpus" in only and os.path.isdir(CORPUS):
        for name, path, writer in corpus_letters():
            letters.append({"name": name, "rtf": path, "writer": writer_class(writer), "set": "corpus",
                            "features": []})

    # References, each made once: a file that has its reference already keeps it.
    for l in letters:
        l["ref"] = os.path.join(refs, sha(l["rtf"]) + ".pdf")
    missing = {}
    for l in letters:
        if not os.path.exists(l["ref"]):
            missing.setdefault(l["ref"], l["rtf"])
    if missing:
        log(f"layout_wide: {len(missing)} references from LibreOffice")
        staging = tempfile.mkdtemp(prefix="refs-", dir=work)
        links = []
        for ref, rtf in missing.items():
            link = os.path.join(staging, os.path.basename(ref)[:-4] + ".rtf")
            shutil.copyfile(rtf, link)
            links.append(link)
        in_batches("pdf", links, refs, work, jobs)
        shutil.rmtree(staging, ignore_errors=True)
    letters = [l for l in letters if os.path.exists(l["ref"])]
    # The corpus files the layout test prints count whatever their length.
    with open(os.path.join(LAYOUT, "corpus-letters.txt"), encoding="utf-8") as f:
        tested = {line.split()[0] for line in f if line.strip() and not line.startswith("#")}
    for l in letters:
        if l["set"] == "corpus" and l["name"] not in tested and latin_words(l["ref"]) < 60:
            l["skip"] = True
    letters = [l for l in letters if not l.get("skip")]

    # Ours and AbiWord's, then every comparison.
    out_dir = os.path.join(work, "printed")
    abi_dir = os.path.join(work, "abiword")
    os.makedirs(abi_dir, exist_ok=True)
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", OMP_THREAD_LIMIT="1",
               XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", os.path.join(work, "xdg")))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)

    def ours(l):
        pdf = os.path.join(out_dir, l["name"].replace("/", "_") + ".ours.pdf")
        try:
            subprocess.run([tool, l["rtf"], pdf], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=120)
        except subprocess.TimeoutExpired:
            pass
        return pdf if os.path.exists(pdf) else None

    def abi(l):
        # AbiWord's printout of a file stays what it was: kept under the file's checksum, as the
        # references are, so that its reading is not done again on every run.
        pdf = os.path.join(abi_dir, os.path.basename(l["ref"]))
        if os.path.exists(pdf):
            return pdf
        try:
            subprocess.run(["abiword", "--to=pdf", "--to-name=" + pdf, l["rtf"]], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        except subprocess.TimeoutExpired:
            pass
        return pdf if os.path.exists(pdf) else None

    pc = load_pagecompare()

    def score(ref, got):
        if not got:
            return None
        r = subprocess.run([PAGECOMPARE, ref, got, "--json", "--cache", cache], capture_output=True, text=True,
                           env=env)
        if r.returncode != 0:
            return None
        result = json.loads(r.stdout.splitlines()[0])
        result["why"] = diagnose(pc, ref, got, cache, result)
        return result

    def measure(l):
        l["ours"] = score(l["ref"], ours(l))
        l["abiword"] = score(l["ref"], abi(l)) if abiword else None
        return l

    each("layout_wide: printed and read", letters, measure, jobs)
    gen = generator()
    for l in letters:
        ours_pdf = os.path.join(out_dir, l["name"].replace("/", "_") + ".ours.pdf")
        if heading_repeated(gen, l, ours_pdf):
            l["features"] = sorted(l["features"] + ["table-heading"])
        if "textbox-from-margin" in l["features"]:
            l["margin_box_moved"] = margin_box_moved(gen, l, ours_pdf)
    if letters and not any(l["ours"] for l in letters):
        sys.exit(f"layout_wide: {tool} printed none of the letters")
    with open(os.path.join(work, "results.json"), "w", encoding="utf-8") as f:
        json.dump([{k: v for k, v in l.items()} for l in letters], f, indent=1)
    section = table(letters, held)
    print(section)
    if "--no-write" not in argv:
        replace_section(os.path.join(HERE, "RESULTS.md"), section)
        log("written: bench/RESULTS.md")


def good(r):
    return r is not None and r["within_2mm"] >= GOOD and r["pages"] == r["ref_pages"]


def figures(group, who):
    if not group:
        return "–"
    n = len(group)
    ok = sum(1 for l in group if good(l.get(who)))
    mean = sum((l.get(who) or {}).get("within_2mm", 0) for l in group) / n
    return f"{100 * ok / n:.0f}% ({ok}/{n}), mean {100 * mean:.0f}%"


def table(letters, held):
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    lines = [BEGIN, "## Page layout of many letters against the word processor's printout", "",
             f"Written by `bench/layout_wide.py` on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} "
             f"from commit {commit}. Generated letters (`tests/layout/gen-letters.py`, seeds from {held} on "
             "held out) and the corpus files with their own page setup and at least 60 words, each "
             "printed by our program (`rbw_compose_pdf`, as printing paints) and by AbiWord, held against "
             "LibreOffice's PDF of the same RTF file by `pagecompare`. A letter counts as good with the "
             "same number of pages and at least 90 % of its words within 2 mm; 'mean' is the mean share "
             "within 2 mm.", "",
             "| Set | Writer | Letters | Ours: good, mean | AbiWord: good, mean |", "|---|---|---|---|---|"]
    counted = [l for l in letters if not apart(l)]
    by = collections.defaultdict(list)
    for l in counted:
        by[(l["set"], l["writer"])].append(l)
        by[(l["set"], "all")].append(l)
    for key in sorted(by, key=lambda k: (["tuning", "held-out", "corpus"].index(k[0]), k[1] == "all", k[1])):
        g = by[key]
        lines.append(f"| {key[0]} | {key[1]} | {len(g)} | {figures(g, 'ours')} | {figures(g, 'abiword')} |")
    set_apart = [l for l in letters if apart(l)]
    if set_apart:
        lines += ["", "Counted apart: letters the word processor prints against the format "
                  "(ours follows the format), or where ours keeps a rule of its own on purpose (said in "
                  "the reason).", "", "| Why | Letters | Ours: good, mean | AbiWord: good, mean |",
                  "|---|---|---|---|"]
        # A reason shared by several files or features is one row.
        for why in dict.fromkeys([w for _, _, w in AGAINST_FORMAT] + list(CORPUS_AGAINST_FORMAT.values()) +
                                 [NO_PAPER]):
            g = [l for l in set_apart if apart(l) == why]
            if g:
                lines.append(f"| {why} | {len(g)} | {figures(g, 'ours')} | {figures(g, 'abiword')} |")
    lines += ["", "By feature (generated letters of both sets, those counted apart left out): the share "
              "of the letters with the feature that are good.", "", "| Feature | Letters | Ours | AbiWord |",
              "|---|---|---|---|"]
    feats = collections.defaultdict(list)
    for l in counted:
        for f in l["features"]:
            feats[f].append(l)
    for f in sorted(feats):
        g = feats[f]
        lines.append(f"| {f} | {len(g)} | {figures(g, 'ours')} | {figures(g, 'abiword')} |")
    lines += ["", "The worst twenty (ours, by share within 2 mm):", "",
              "| Letter | Set | Pages ref/ours | 2 mm / 5 mm / lines kept | What is wrong |", "|---|---|---|---|---|"]
    worst = sorted(counted, key=lambda l: (l["ours"] or {}).get("within_2mm", -1))[:20]
    for l in worst:
        r = l["ours"]
        if r is None:
            lines.append(f"| {l['name']} | {l['set']} | – | – | not printed |")
            continue
        lines.append(f"| {l['name']} | {l['set']} | {r['ref_pages']}/{r['pages']} | "
                     f"{100 * r['within_2mm']:.0f}% / {100 * r['within_5mm']:.0f}% / {100 * r['lines_kept']:.0f}% | "
                     f"{r['why']} |")
    lines.append(END)
    return "\n".join(lines)


def replace_section(path, section, begin=BEGIN, end=END):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if begin in text and end in text:
        head, rest = text.split(begin, 1)
        text = head + section + rest.split(end, 1)[1]
    else:
        text = text.rstrip("\n") + "\n\n" + section + "\n"
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
