#!/usr/bin/env python3
"""Scores how well printed letters stand on the page, ours and AbiWord's, against the word
processor's printout of the same file, and writes the table into bench/RESULTS.md and docs/benchmarks.md.

    layout.py BUILD_DIR [--no-ours]

For every letter of tests/layout/letters and the corpus files named in
tests/layout/corpus-letters.txt (when ../shared/rtf-corpus is there), it prints the file
  - with our program: BUILD_DIR/rbw_bench_print_letter, which loads it as the window loads
    Brief.rtf and prints it with SelPrint on the default queue (RBW_PDF_DIR is where that queue
    writes; scripts/cups-test-env sets both up), unmerged;
  - with AbiWord: abiword --to=pdf;
and holds each printout against tests/layout/reference/ with ../shared/tools/pagecompare: the share
of words within 2 mm and 5 mm of where the reference has them, and of lines broken as there.
Without a print queue, or with --no-ours, our column says it was not measured. The files the queue
writes for this run are removed afterwards.
"""

import concurrent.futures
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LAYOUT = os.path.join(ROOT, "tests", "layout")
SHARED = os.path.join(os.path.dirname(ROOT), "shared")
PAGECOMPARE = os.path.join(SHARED, "tools", "pagecompare")
BEGIN = "<!-- page layout: written by bench/layout.py -->"
END = "<!-- end of page layout -->"


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def letters():
    out = []
    for rtf in sorted(glob.glob(os.path.join(LAYOUT, "letters", "*.rtf"))):
        name = os.path.splitext(os.path.basename(rtf))[0]
        out.append((name, rtf, os.path.join(LAYOUT, "reference", name + ".pdf")))
    corpus = os.path.join(SHARED, "rtf-corpus")
    if os.path.isdir(corpus):
        with open(os.path.join(LAYOUT, "corpus-letters.txt"), encoding="utf-8") as f:
            for line in f:
                fields = line.split()
                if fields and not fields[0].startswith("#"):
                    # The file, and the reference's name where it is not the file's own.
                    name = fields[0]
                    ref = fields[1] if len(fields) > 1 else name[:-4]
                    out.append((name, os.path.join(corpus, name),
                                os.path.join(LAYOUT, "reference", "corpus", ref + ".pdf")))
    return out


def print_ours(tool, rtf, title, pdf_dir, env):
    """Prints through the queue; returns the PDF it wrote, or None. Whoever resets the shared
    queue cancels every job on it, so a job whose file does not come is printed again."""
    for attempt in range(3):
        name = f"{title}t{attempt}"
        subprocess.run([tool, rtf, name], env=env, check=True, stdout=subprocess.DEVNULL)
        deadline = time.time() + 90
        last = None
        while time.time() < deadline:
            found = glob.glob(os.path.join(pdf_dir, glob.escape(name) + "*.pdf"))
            if len(found) == 1:
                size = os.path.getsize(found[0])
                # The queue writes the file in one go and then closes it; a size that holds, and
                # a file pdfinfo reads, is a finished one.
                if size and size == last and subprocess.run(
                        ["pdfinfo", found[0]], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode == 0:
                    return found[0]
                last = size
            time.sleep(0.3)
        log(f"layout: no printout of {rtf} from the queue, printing it again")
    return None


def print_abiword(rtf, out):
    """The PDF AbiWord wrote, or why there is none."""
    try:
        r = subprocess.run(["abiword", "--to=pdf", "--to-name=" + out, rtf], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
    except subprocess.TimeoutExpired:
        return None, "did not finish"
    if r.returncode == 0 and os.path.exists(out):
        return out, None
    if r.returncode < 0 or r.returncode == 128 + 6:
        return None, "aborts reading it"
    return None, f"failed (exit {r.returncode})"


def score(reference, printed):
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    r = subprocess.run([PAGECOMPARE, reference, printed, "--json"], capture_output=True, text=True,
                       env=env)
    if r.returncode != 0:
        return None
    return json.loads(r.stdout.splitlines()[0])


def cell(r, why="not printed"):
    if r is None:
        return why, ""
    return (str(r["pages"]), f"{100 * r['within_2mm']:.0f}% / {100 * r['within_5mm']:.0f}% / "
                             f"{100 * r['lines_kept']:.0f}%")


def replace_section(path, section):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        tail = rest.split(END, 1)[1]
        text = head + section + tail
    else:
        text = text.rstrip("\n") + "\n\n" + section + "\n"
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def version(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, text=True).stdout.strip().splitlines()[0]
    except (OSError, IndexError):
        return "?"


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build-bench"))
    tool = os.path.join(build, "rbw_bench_print_letter")
    pdf_dir = os.environ.get("RBW_PDF_DIR", "")
    # The queue makes its folder with the first file it writes.
    ours = "--no-ours" not in sys.argv and bool(pdf_dir) and os.path.exists(tool)
    if ours:
        os.makedirs(pdf_dir, exist_ok=True)
    if not ours:
        log("layout: our printouts are not measured (no print queue, no tool, or --no-ours)")
    if not os.path.exists(PAGECOMPARE):
        sys.exit(f"layout: no {PAGECOMPARE}")
    work = tempfile.mkdtemp(prefix="rbw-layout-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
               XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", os.path.join(work, "xdg")))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    made = []
    try:
        printed = {}
        abiword_failed = {}
        for n, (name, rtf, reference) in enumerate(letters()):
            log(f"== {name}")
            mine = None
            if ours:
                queued = print_ours(tool, rtf, f"RBWLayoutBench{os.getpid()}x{n:03d}", pdf_dir, env)
                if queued:
                    # Taken out of the shared folder at once: others clear it now and then.
                    mine = os.path.join(work, f"ours-{n}.pdf")
                    shutil.copyfile(queued, mine)
                    made.append(queued)
            abi, why = print_abiword(rtf, os.path.join(work, f"abiword-{n}.pdf"))
            printed[name] = (reference, mine, abi)
            abiword_failed[name] = why
        # OCR is what takes the time: every comparison at once, one tesseract thread each.
        jobs = {}
        with concurrent.futures.ThreadPoolExecutor(max(2, os.cpu_count() or 2)) as pool:
            for name, (reference, mine, abi) in printed.items():
                jobs[(name, "ours")] = pool.submit(score, reference, mine) if mine else None
                jobs[(name, "abiword")] = pool.submit(score, reference, abi) if abi else None
                jobs[(name, "reference")] = pool.submit(
                    subprocess.run, ["pdfinfo", reference], capture_output=True, text=True)
            results = {k: (f.result() if f else None) for k, f in jobs.items()}
    finally:
        for pdf in made:
            if os.path.exists(pdf):
                os.remove(pdf)
        shutil.rmtree(work, ignore_errors=True)

    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    with open(os.path.join(LAYOUT, "reference", "VERSION"), encoding="utf-8") as f:
        reference_version = f.read().strip()
    lines = [BEGIN, "## Page layout against the word processor's printout", "",
             f"Written by `bench/layout.py` on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} "
             f"from commit {commit}. Each letter of `tests/layout` printed by our program (SelPrint "
             "on the default queue, unmerged) and by AbiWord "
             f"({version(['abiword', '--version'])}, `--to=pdf`), held against "
             f"{reference_version}'s printout of the same RTF file by `pagecompare` (OCR at 150 "
             "dpi): the share of the reference's words within 2 mm and within 5 mm of their place, "
             "and of its lines broken at the same words.", "",
             "| Letter | Pages | Our pages | Ours: 2 mm / 5 mm / lines kept | AbiWord's pages | "
             "AbiWord: 2 mm / 5 mm / lines kept |",
             "|---|---|---|---|---|---|"]
    for name in printed:
        info = results[(name, "reference")].stdout
        pages = next((l.split()[-1] for l in info.splitlines() if l.startswith("Pages:")), "?")
        our_pages, our_figures = cell(results[(name, "ours")]) if ours else ("not measured", "")
        abi_pages, abi_figures = cell(results[(name, "abiword")], abiword_failed[name] or "not printed")
        lines.append(f"| {name} | {pages} | {our_pages} | {our_figures} | {abi_pages} | {abi_figures} |")
    lines.append(END)
    section = "\n".join(lines)
    print(section)
    replace_section(os.path.join(HERE, "RESULTS.md"), section)
    replace_section(os.path.join(ROOT, "docs", "benchmarks.md"), section)
    log("written: bench/RESULTS.md and docs/benchmarks.md")


if __name__ == "__main__":
    main()
