#!/usr/bin/env python3
"""Runs every comparison of the benchmark and writes bench/RESULTS.md. Called by scripts/bench,
which builds the programs and starts the X server and the print server first.

    run.py BUILD_DIR

Environment: DISPLAY (an X server for the start-up runs), RBW_PRINTER (the PDF-writing queue, when
there is a print server), RBW_PDF_DIR (where that queue writes), RBW_BENCH_ONLY=startup (the start-up
rows alone, printed, RESULTS.md left as it is), RBW_BENCH_ONLY=typing (the typing section of
RESULTS.md alone, written), RBW_BENCH_QUICK=1 (fewer runs, for
trying the harness out; the results are then not written to RESULTS.md).
"""

import json
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from layout_wide import replace_section
from results_prose import where_loading_goes

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1])
INPUT = os.path.join(BUILD, "bench-input")
QUICK = os.environ.get("RBW_BENCH_QUICK") == "1"
STARTUP_ONLY = os.environ.get("RBW_BENCH_ONLY") == "startup"
TYPING_ONLY = os.environ.get("RBW_BENCH_ONLY") == "typing"
TYPING_BEGIN = "<!-- typing: written by bench/run.py -->"
TYPING_END = "<!-- end of typing -->"
RUNS = 5 if QUICK else 30      # short whole-process runs
STARTUP_RUNS = 5 if QUICK else 40
SLOW_RUNS = 3 if QUICK else 7  # LibreOffice, printing
REPS = 3 if QUICK else 9       # in-process repetitions
MEM_RUNS = 3 if QUICK else 5
HOSTILE_RUNS = 2 if QUICK else 3  # each of some fifty hostile templates, shown and printed
WORK = tempfile.mkdtemp(prefix="rbw-bench-")
LO_PROFILE = os.path.join(WORK, "lo-profile")
SOFFICE = f"soffice --headless --norestore -env:UserInstallation=file://{LO_PROFILE}"

OFFSCREEN = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                 XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", os.path.join(WORK, "xdg")))
X11 = dict(OFFSCREEN, QT_QPA_PLATFORM="xcb")
os.makedirs(OFFSCREEN["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def run(cmd, env=None, **kw):
    return subprocess.run(cmd, shell=isinstance(cmd, str), env=env or OFFSCREEN, check=True, **kw)


def hyperfine(commands, runs, env=None, warmup=2, prepare=None):
    """Medians in seconds, one per command, from hyperfine's JSON export."""
    out = os.path.join(WORK, "hyperfine.json")
    cmd = ["hyperfine", "--style", "basic", "--warmup", str(warmup), "--runs", str(runs),
           "--export-json", out]
    if prepare:
        cmd += ["--prepare", prepare]
    cmd += list(commands)
    run(cmd, env=env, stdout=subprocess.DEVNULL)
    with open(out) as f:
        results = json.load(f)["results"]
    return [r["median"] for r in results]


def alternating(commands, runs, env, warmup=3):
    """Medians in seconds, a (to first paint, to exit) pair per command, from runs taken in turn
    (each command once, then each again), so that a change in the machine's load falls on every
    command alike. Each round takes the commands in an order of its own: a program started right
    after a lighter one starts faster, and in a fixed order each command would always follow the
    same one. Both are from starting the process: to the moment it reports its first paint done
    (a line "first-paint NANOSECONDS", the monotonic clock, on its standard output;
    bench/firstpaint.h), and to its exit."""
    paint = [[] for _ in commands]
    done = [[] for _ in commands]
    order = random.Random(1)  # the same orders in every run of the benchmark
    for round_ in range(warmup + runs):
        turn = list(enumerate(commands))
        order.shuffle(turn)
        for i, command in turn:
            began = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
            p = subprocess.run([command], env=env, check=True, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
            ended = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
            if round_ < warmup:
                continue
            m = re.search(r"^first-paint (\d+)$", p.stdout, re.M)
            if not m:
                raise RuntimeError(f"{command}: reported no first paint")
            paint[i].append((int(m.group(1)) - began) / 1e9)
            done[i].append((ended - began) / 1e9)
    return [(statistics.median(p), statistics.median(d)) for p, d in zip(paint, done)]


def max_rss_kib(command, env):
    """Median over several runs of /usr/bin/time -v's maximum resident set size, in KiB."""
    values = []
    for _ in range(MEM_RUNS):
        p = subprocess.run(["/usr/bin/time", "-v", "sh", "-c", command + " >/dev/null 2>&1"],
                           env=env, capture_output=True, text=True)
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
        if p.returncode != 0 or not m:
            raise RuntimeError(f"{command}: {p.stderr[-500:]}")
        values.append(int(m.group(1)))
    return statistics.median(values)


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    qt = subprocess.run(["sh", "-c", "dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null"],
                        capture_output=True, text=True).stdout
    lo = subprocess.run(["sh", "-c", "soffice --version 2>/dev/null"], capture_output=True,
                        text=True).stdout.strip()
    unrtf = subprocess.run(["sh", "-c", "dpkg-query -W -f='${Version}' unrtf 2>/dev/null"],
                           capture_output=True, text=True).stdout
    return (f"{os.cpu_count()} cores (`nproc` {subprocess.run(['nproc'], capture_output=True, text=True).stdout.strip()}), "
            f"{cpu}, {mem:.0f} GiB memory; {platform.system()} {platform.release()}; "
            f"Qt {qt}; {lo}; unrtf {unrtf}")


def default_printer():
    """The queue to print on: the tests' PDF queue, or the server's default destination."""
    if os.environ.get("RBW_PRINTER"):
        return os.environ["RBW_PRINTER"]
    p = subprocess.run(["lpstat", "-d"], capture_output=True, text=True) \
        if shutil.which("lpstat") else None
    m = re.search(r"destination: (\S+)", p.stdout) if p else None
    return m.group(1) if m else ""


PRINTER = default_printer()


def wait_for_queue():
    if PRINTER:
        subprocess.run("while [ -n \"$(lpstat -o 2>/dev/null)\" ]; do sleep 0.1; done", shell=True)


LOAD_AT_START = ""
LOAD_AT_STARTUP = ""
PDFS_BEFORE = set()


def typing_section():
    """Typing a character into a 20-page letter, from the key press to the repaint (one frame is
    16 ms): bench/inprocess.cpp's typing benchmark, its median and slowest keystroke."""
    out = os.path.join(WORK, "typing.json")
    run([os.path.join(BUILD, "rbw_bench_inprocess"), "--benchmark_filter=^typing/",
         f"--benchmark_out={out}", "--benchmark_out_format=json"],
        env=dict(OFFSCREEN, RBW_BENCH_INPUT=INPUT, RBW_BENCH_PRINT="pdf"), stdout=subprocess.DEVNULL)
    with open(out) as f:
        got = {b["aggregate_name"]: b for b in json.load(f)["benchmarks"] if b.get("aggregate_name")}
    median, slowest = got["median"]["real_time"], got["max"]["real_time"]
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    load = " ".join(f"{x:.2f}" for x in os.getloadavg())
    return "\n".join([
        TYPING_BEGIN, "## Typing", "",
        f"Run on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} from commit {commit}, load average "
        f"{load}. `bench/inprocess.cpp` (typing/): a 20-page letter it writes itself (a header, the page "
        "number in the footer, paragraphs of running text) in the program's window, shown offscreen, "
        "the caret on page 10 and that page on the screen; each keystroke is a key press and release "
        "sent to the letter control, timed until the viewport's next paint is done; "
        f"{got['median']['repetitions']} keystrokes.", "",
        "| Measured | Median | Slowest | Goal | Met |", "|---|---|---|---|---|",
        f"| repaint after typing | {median:.1f} ms | {slowest:.1f} ms | ≤ 16 ms (one frame) | "
        f"{'yes' if median <= 16 else '**no**'} |",
        TYPING_END])


def write_typing(section):
    replace_section(os.path.join(HERE, "RESULTS.md"), section, TYPING_BEGIN, TYPING_END)


def main():
    if TYPING_ONLY:
        section = typing_section()
        print(section)
        write_typing(section)
        return
    global LOAD_AT_START
    LOAD_AT_START = " ".join(f"{x:.2f}" for x in os.getloadavg())
    # What the print queue wrote before this run; whatever it writes during the run is removed.
    global PDFS_BEFORE
    PDFS_BEFORE = set(os.listdir(os.environ["RBW_PDF_DIR"])) if os.path.isdir(
        os.environ.get("RBW_PDF_DIR", "")) else set()
    started = time.time()
    log("== making the letters (LibreOffice writes them)")
    run([sys.executable, os.path.join(HERE, "make-letters.py"), INPUT])
    with open(os.path.join(INPUT, "letters.json")) as f:
        letters = {l["name"]: l for l in json.load(f)["letters"]}
    small, large = "letter-1300k", "letter-2600k"
    rtf = {n: os.path.join(INPUT, n + ".rtf") for n in letters}

    tool = os.path.join(BUILD, "rbw_bench_tool")
    # The bare window shows the sample's text; beside a copy of both start-up programs lies the
    # 1.3 MB letter as Brief.rtf (the program reads the template from its own folder).
    with open(os.path.join(BUILD, "Brief.txt"), "wb") as f:
        run([tool, "text", os.path.join(BUILD, "Brief.rtf")], stdout=f)
    big = os.path.join(BUILD, "bench-big")
    os.makedirs(big, exist_ok=True)
    for program in ("rbw_bench_start", "rbw_bench_bare"):
        shutil.copy2(os.path.join(BUILD, program), big)
    shutil.copy2(rtf[small], os.path.join(big, "Brief.rtf"))
    with open(os.path.join(big, "Brief.txt"), "wb") as f:
        run([tool, "text", rtf[small]], stdout=f)

    rows = []  # (section, what, ours, peer, ratio text, goal text, met)

    def ratio_row(section, what, ours, peer_name, peer, goal, met, unit="ms", scale=1000):
        rows.append((section, what, f"{ours * scale:.1f} {unit}", peer_name,
                     f"{peer * scale:.1f} {unit}" if peer is not None else "",
                     f"{ours / peer:.2f}×" if peer else "", goal, met))

    # The short letter with a table and a picture (bench/letter): beside one copy of the program
    # as Brief.rtf, beside the bare QTextEdit window as HTML with its picture.
    table = os.path.join(BUILD, "bench-letter")
    os.makedirs(table, exist_ok=True)
    for program in ("rbw_bench_start", "rbw_bench_bare_html"):
        shutil.copy2(os.path.join(BUILD, program), table)
    for name in os.listdir(os.path.join(HERE, "letter")):
        if name.startswith("Brief"):
            shutil.copy2(os.path.join(HERE, "letter", name), table)

    # 1. Start-up under a real X server, the programs in turn.
    log("== start-up (Xvfb, xcb)")
    global LOAD_AT_STARTUP
    LOAD_AT_STARTUP = " ".join(f"{x:.2f}" for x in os.getloadavg())
    start, bare, start_table, bare_table, start_big = alternating(
        [os.path.join(BUILD, "rbw_bench_start"), os.path.join(BUILD, "rbw_bench_bare"),
         os.path.join(table, "rbw_bench_start"), os.path.join(table, "rbw_bench_bare_html"),
         os.path.join(big, "rbw_bench_start")], STARTUP_RUNS, X11)
    table_kb = f"{os.path.getsize(os.path.join(table, 'Brief.rtf')) / 1e3:.0f} KB RTF"
    ratio_row("Start-up", "program, sample template, to first paint", start[0],
              "bare Qt window, same text", bare[0], "≤ 1.15×", start[0] / bare[0] <= 1.15)
    ratio_row("Start-up", f"program, letter with a table and a picture ({table_kb}), to first "
              "paint", start_table[0], "bare QTextEdit window, the same letter through setHtml",
              bare_table[0], "≤ 1.2×", start_table[0] / bare_table[0] <= 1.2)
    ratio_row("Start-up", "program, 1.3 MB letter as template, to first paint", start_big[0],
              "bare Qt window, sample text", bare[0], "≤ 1.5×", start_big[0] / bare[0] <= 1.5)
    # The same runs to the process's exit, which takes the window and the letter down again.
    ratio_row("Start-up", "program, sample template, to exit after the first paint", start[1],
              "bare Qt window, same text", bare[1], "", None)
    ratio_row("Start-up", f"program, letter with a table and a picture ({table_kb}), to exit",
              start_table[1], "bare QTextEdit window, the same letter through setHtml",
              bare_table[1], "", None)
    ratio_row("Start-up", "program, 1.3 MB letter as template, to exit", start_big[1],
              "bare Qt window, sample text", bare[1], "", None)

    if STARTUP_ONLY:
        # While working on the start: the start-up rows and their instruction counts, nothing else.
        for section, what, ours, peer_name, peer, ratio, goal, met in rows:
            print(f"{what}: {ours} against {peer} ({peer_name}): {ratio} (goal {goal})")
        for program, folder in (("rbw_bench_start", BUILD), ("rbw_bench_bare", BUILD),
                                ("rbw_bench_start", table), ("rbw_bench_bare_html", table),
                                ("rbw_bench_start", big)):
            p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                os.path.join(folder, program)], env=X11, capture_output=True,
                               text=True)
            refs = re.findall(r"I\s+refs:\s+([\d,]+)", p.stderr)
            print(f"{os.path.relpath(os.path.join(folder, program), BUILD)}: "
                  f"{refs[-1] if refs else '?'} instructions to the first paint")
        return

    # 2. Template loading, in process (Google Benchmark) ...
    log("== in-process: loading, merging, printing")
    gb_out = os.path.join(WORK, "inprocess.json")
    env = dict(OFFSCREEN, RBW_BENCH_INPUT=INPUT, RBW_BENCH_REPETITIONS=str(REPS))
    if not PRINTER:
        env["RBW_BENCH_PRINT"] = "pdf"
    median = {}
    labels = {}
    # One process a kind of task, so that none inherits another's documents or pending layout.
    for kind in ("load/RichTextBox", "load/QTextDocument", "read/", "merge/", "print/", "type/"):
        run([os.path.join(BUILD, "rbw_bench_inprocess"), f"--benchmark_filter=^{kind}",
             f"--benchmark_out={gb_out}", "--benchmark_out_format=json"], env=env,
            stdout=subprocess.DEVNULL)
        with open(gb_out) as f:
            gb = json.load(f)
        for b in gb["benchmarks"]:
            if b.get("aggregate_name") == "median":
                name = b["run_name"].split("/iterations")[0]
                median[name] = b["real_time"] / 1000.0  # ms to s
                if b.get("label"):
                    labels[name] = b["label"]

    def m(kind, name):
        return median[f"{kind}/{name}"]

    # Typing: a character on page 10 of a 20-page letter, composed again from the page it changes.
    shown = m("type", "character on page 10 of 20, pages shown")
    ratio_row("Editing", "a character typed on page 10 of a 20-page letter (letterhead, numbered "
              "footer), until the pages shown are composed again", shown, "", None,
              "≤ 16 ms (a frame)", shown <= 0.016)
    ratio_row("Editing", "the same, until the whole letter is composed again",
              m("type", "character on page 10 of 20, whole letter"), "", None, "", None)

    # ... and whole-process against LibreOffice and unrtf.
    log("== whole-process loading: the program's control, unrtf, LibreOffice")
    outdir = os.path.join(WORK, "out")
    os.makedirs(outdir, exist_ok=True)
    run(f"{SOFFICE} --convert-to txt:Text --outdir {outdir} {rtf[small]}",
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # makes the profile once
    (ours_sample,) = hyperfine([f"{tool} load {os.path.join(BUILD, 'Brief.rtf')}"], RUNS)
    whole = {}
    for n in (small, large):
        ours_p, unrtf_p = hyperfine([f"{tool} load {rtf[n]}", f"unrtf --text {rtf[n]}"], RUNS)
        (lo_p,) = hyperfine([f"{SOFFICE} --convert-to txt:Text --outdir {outdir} {rtf[n]}"],
                            SLOW_RUNS, warmup=1)
        whole[n] = (ours_p, unrtf_p, lo_p)

    for n in (small, large):
        size = f"{letters[n]['rtf_bytes'] / 1e6:.2f} MB"
        ours, html = m("load/RichTextBox::LoadFile", n), m("load/QTextDocument::setHtml", n)
        ratio_row("Loading", f"{size} RTF, LoadFile into the shown control", ours,
                  f"QTextDocument::setHtml of the same letter as HTML ({letters[n]['html_bytes'] / 1e6:.2f} MB), same control",
                  html, "≤ 1×", ours <= html)
        ours, html = m("read/rtf::read", n), m("read/QTextDocument::setHtml", n)
        ratio_row("Loading", f"{size} RTF, reader alone (no control)", ours,
                  "QTextDocument::setHtml alone", html, "", None)
        ours_p, unrtf_p, lo_p = whole[n]
        ours = m("load/RichTextBox::LoadFile", n)
        ratio_row("Loading", f"{size} RTF, LoadFile into the shown control (in process)", ours,
                  "LibreOffice headless, RTF to text, whole process", lo_p, "≤ 1/50",
                  ours * 50 <= lo_p)
        ratio_row("Loading", f"{size} RTF, whole process: start, load into the control, exit",
                  ours_p, "LibreOffice headless, RTF to text, whole process", lo_p, "≤ 1/50",
                  ours_p * 50 <= lo_p)
        ratio_row("Loading", f"{size} RTF, whole process (as above)", ours_p,
                  "unrtf --text, whole process", unrtf_p, "< 1×", ours_p < unrtf_p)
    ratio_row("Loading", "sample template (2 KB), whole process: the fixed cost of a process "
              "(Qt, fonts) in the rows above", ours_sample, "", None, "", None)
    grow = m("load/RichTextBox::LoadFile", large) / m("load/RichTextBox::LoadFile", small)
    rows.append(("Loading", "2.6 MB against 1.3 MB, LoadFile", f"{grow:.2f}×", "", "", "",
                 "≤ 2.2×", grow <= 2.2))

    # 3. Merge.
    for n in (small, large):
        ms = m("merge/ReplacePlaceholder", n)
        count = letters[n]["placeholders_total"]
        ratio_row("Merge", f"{count} placeholders in the {letters[n]['rtf_bytes'] / 1e6:.2f} MB letter, "
                  "window shown (offscreen)", ms, "", None,
                  "< 100 ms" if n == small else "", ms < 0.1 if n == small else None)
        ratio_row("Merge", f"{count} placeholders in the {letters[n]['rtf_bytes'] / 1e6:.2f} MB letter, "
                  "on the document alone (no control)", m("merge/DocumentCursor", n), "", None,
                  "", None)
    grow = m("merge/ReplacePlaceholder", large) / m("merge/ReplacePlaceholder", small)
    rows.append(("Merge", "2.6 MB against 1.3 MB", f"{grow:.2f}×", "", "", "", "≤ 2.2×",
                 grow <= 2.2))

    # 4. Printing the merged 1.3 MB letter.
    log("== printing: the program against LibreOffice's PDF export")
    # The print server may have gone away during the run (another test run stops it): start it
    # again, and if the queue still does not print, print into a file and say so.
    cups = bool(PRINTER)
    if cups and subprocess.run(["lpstat", "-r"], capture_output=True).returncode != 0:
        subprocess.run(["sh", "-c", "cupsd; i=0; while ! lpstat -r >/dev/null 2>&1 && "
                        "[ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done"], capture_output=True)
    if cups and subprocess.run([tool, "print", rtf[small]], env=OFFSCREEN,
                               capture_output=True).returncode != 0:
        log("the print queue does not print: printing into a PDF file instead")
        cups = False
    pdf_out = os.path.join(WORK, "letter.pdf")
    ours_cmd = f"{tool} print {rtf[small]}" if cups else f"{tool} print-pdf {rtf[small]} {pdf_out}"
    wait = "while [ -n \"$(lpstat -o 2>/dev/null)\" ]; do sleep 0.1; done" if cups else "true"
    (ours_print,) = hyperfine([ours_cmd], SLOW_RUNS, warmup=1, prepare=wait)
    wait_for_queue()
    (lo_pdf,) = hyperfine([f"{SOFFICE} --convert-to pdf --outdir {outdir} {rtf[small]}"],
                          SLOW_RUNS, warmup=1)
    target = f"CUPS queue {PRINTER} (cups-pdf)" if cups else \
        "QPrinter::PdfFormat to a file (no print server)"
    inproc = m("print/RichTextBox::SelPrint", small)
    ratio_row("Printing", f"merged 1.3 MB letter, SelPrint alone, to {target}", inproc,
              "", None, "", None)
    ratio_row("Printing", "whole process: start, load, merge, print (spooled)", ours_print,
              "LibreOffice headless, RTF to PDF, whole process", lo_pdf, "≤ 1/3",
              ours_print * 3 <= lo_pdf)
    if os.path.isdir(os.environ.get("RBW_PDF_DIR", "")):
        for name in set(os.listdir(os.environ["RBW_PDF_DIR"])) - PDFS_BEFORE:
            try:
                os.remove(os.path.join(os.environ["RBW_PDF_DIR"], name))
            except OSError:
                pass

    # 4b. Hostile templates (bench/hostile.py): each kind shown in the window, and printed. The
    # goal is a small fixed time whatever the template holds.
    log("== hostile templates: the window to its first paint, and printing into a PDF file")
    hostile = os.path.join(INPUT, "hostile")
    run([sys.executable, os.path.join(HERE, "hostile.py"), hostile])
    with open(os.path.join(hostile, "hostile.json")) as f:
        kinds = json.load(f)["kinds"]
    hostile_pdf = os.path.join(WORK, "hostile.pdf")
    for k in kinds:
        template = os.path.join(hostile, k["name"] + ".rtf")
        folder = os.path.join(WORK, "hostile-" + k["name"])
        os.makedirs(folder, exist_ok=True)
        shutil.copy2(os.path.join(BUILD, "rbw_bench_start"), folder)
        shutil.copy2(template, os.path.join(folder, "Brief.rtf"))
        (window,) = hyperfine([os.path.join(folder, "rbw_bench_start")], HOSTILE_RUNS, env=X11,
                              warmup=1)
        (printed,) = hyperfine([f"{tool} queue-pdf {template} {hostile_pdf}"], HOSTILE_RUNS,
                               warmup=1)
        size = f"{k['bytes'] / 1e3:.1f} KB" if k["bytes"] < 1e6 else f"{k['bytes'] / 1e6:.2f} MB"
        rows.append(("Hostile templates", f"{k['what']} ({size}): window, to exit after its "
                     "first paint", f"{window:.2f} s", "", "", "", "≤ 2 s", window <= 2))
        rows.append(("Hostile templates", f"{k['what']} ({size}): load, merge and print into "
                     "the PDF file the queue gets, whole process", f"{printed:.2f} s", "", "", "", "≤ 2 s",
                     printed <= 2))
        shutil.rmtree(folder, ignore_errors=True)

    # 5. Peak memory.
    log("== peak memory")
    mem = {
        "prog_sample": max_rss_kib(os.path.join(BUILD, "rbw_bench_start"), X11),
        "bare_sample": max_rss_kib(os.path.join(BUILD, "rbw_bench_bare"), X11),
        "prog_big": max_rss_kib(os.path.join(big, "rbw_bench_start"), X11),
        "bare_big": max_rss_kib(os.path.join(big, "rbw_bench_bare"), X11),
        "lo_sample": max_rss_kib(f"{SOFFICE} --convert-to odt --outdir {outdir} "
                                 f"{os.path.join(BUILD, 'Brief.rtf')}", OFFSCREEN),
        "lo_big": max_rss_kib(f"{SOFFICE} --convert-to odt --outdir {outdir} {rtf[small]}",
                              OFFSCREEN),
    }

    def mib(k):
        return f"{mem[k] / 1024:.1f} MiB"

    diff = (mem["prog_sample"] - mem["bare_sample"]) / 1024
    rows.append(("Memory", "program, sample template (to first paint)", mib("prog_sample"),
                 "bare Qt window, same text", mib("bare_sample"), f"+{diff:.1f} MiB",
                 "≤ +10 MB", diff * 1024 * 1024 <= 10e6))
    rows.append(("Memory", "program, 1.3 MB letter as template", mib("prog_big"),
                 "bare Qt window, the letter's text", mib("bare_big"),
                 f"+{(mem['prog_big'] - mem['bare_big']) / 1024:.1f} MiB", "", None))
    rows.append(("Memory", "program, sample template", mib("prog_sample"),
                 "LibreOffice headless, sample RTF to ODT", mib("lo_sample"),
                 f"{mem['prog_sample'] / mem['lo_sample']:.2f}×", "", None))
    rows.append(("Memory", "program, 1.3 MB letter", mib("prog_big"),
                 "LibreOffice headless, 1.3 MB RTF to ODT", mib("lo_big"),
                 f"{mem['prog_big'] / mem['lo_big']:.2f}×", "", None))

    # Repeatable instruction counts of the program's own steps (callgrind), for profiling.
    log("== instruction counts (callgrind)")
    counts = []
    for label, toggle, args in [
            ("LoadFile, 1.3 MB letter", "letter::RichTextBox::LoadFile*", ["load", rtf[small]]),
            ("merge, 1.3 MB letter (control not shown)", "mergeFirstCustomer*",
             ["count", rtf[small]])]:
        cg = os.path.join(WORK, "callgrind.out")
        run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={cg}",
             f"--toggle-collect={toggle}", tool] + args,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", cg],
                                   capture_output=True, text=True).stdout
        total = None
        top = []
        for line in annotated.splitlines():
            mt = re.match(r"\s*([\d,]+) \(\s*([\d.]+)%\)\s+\S*?:(.+?) \[", line)
            if not mt:
                mp = re.match(r"\s*([\d,]+) \(100.0%\)\s+PROGRAM TOTALS", line)
                if mp:
                    total = int(mp.group(1).replace(",", ""))
                continue
            fn = mt.group(3)
            if any(s in fn for s in ("(below main)", "__libc_start", "main", "0x0")):
                continue
            top.append((fn, float(mt.group(2))))
        counts.append((label, total, top[:10], {fn: share for fn, share in top}))

    write(rows, counts, labels, letters, started)
    if not QUICK:
        write_typing(typing_section())


def write(rows, counts, labels, letters, started):
    lines = ["# Benchmark results", "",
             "Written by `scripts/bench` (do not edit by hand). Every time is the median of "
             "several runs; a ratio is the program's median over the peer's.", "",
             f"Machine: {machine()}.", "",
             f"Run on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} "
             f"from commit {subprocess.run(['git', '-C', ROOT, 'rev-parse', '--short', 'HEAD'], capture_output=True, text=True).stdout.strip() or os.environ.get('RBW_BENCH_COMMIT', '?')}"
             f"{' with uncommitted changes' if subprocess.run(['git', '-C', ROOT, 'status', '--porcelain', '--', 'src'], capture_output=True, text=True).stdout.strip() else ''}; "
             f"took {(time.time() - started) / 60:.1f} minutes.", "",
             "| Area | Measured | Program | Peer | Peer's time or size | Ratio | Goal | Met |",
             "|---|---|---|---|---|---|---|---|"]
    lines[6:6] = [f"Load average when the run began: {LOAD_AT_START}. Other work on the machine "
                  "adds noise; the callgrind counts at the end do not depend on it.", ""]
    for section, what, ours, peer_name, peer, ratio, goal, met in rows:
        mark = "" if met is None else ("yes" if met else "**no**")
        lines.append(f"| {section} | {what} | {ours} | {peer_name} | {peer} | {ratio} | {goal} | {mark} |")
    l1, l2 = letters["letter-1300k"], letters["letter-2600k"]
    lines += ["", "## How it was measured", "",
              "- Start-up: `bench/start_form1.cpp` is the program's `main` (fonts, German "
              "translations, `Form1`, `show`); it handles the window's first expose, in which the "
              "window paints and hands its picture to the X server, writes the monotonic clock's "
              "time after it to standard output, and ends through a zero timer "
              "(`bench/firstpaint.h`); `bench/start_bare.cpp` does the same for a "
              "`QPlainTextEdit` showing the sample's text, `bench/start_bare_html.cpp` for a "
              "`QTextEdit` showing `bench/letter/Brief.html` through `setHtml` (the letter with a "
              "table and a picture that LibreOffice wrote as `bench/letter/Brief.rtf` too, from "
              "`bench/letter/make-letter.py`). All run under Xvfb (xcb), timed from process start "
              f"to that first paint (the goals) and to exit, {STARTUP_RUNS} runs each taken in "
              "turn (one of each program in an order of the round's own, then the next round), "
              f"medians; load average when they began: {LOAD_AT_STARTUP}.",
              f"- Letters: `bench/make-letters.py` writes a German business letter as flat ODT "
              f"({l1['paragraphs']} and {l2['paragraphs']} paragraphs, headings, bold and italic "
              f"runs, tables, {l1['placeholders_total']} and {l2['placeholders_total']} "
              f"placeholders) and LibreOffice converts it to RTF ({l1['rtf_bytes']:,} and "
              f"{l2['rtf_bytes']:,} bytes) and to HTML. They are made at bench time and not kept "
              "in the repository.",
              "- In-process times (loading, merging, `SelPrint`) come from Google Benchmark "
              "(`bench/inprocess.cpp`, one task a repetition, medians), with "
              "`QT_QPA_PLATFORM=offscreen`. Loading replaces the document of the letter control "
              "in the shown window; Qt's HTML import builds a document with `setHtml` from the "
              "file and hands it to an equal `QTextEdit` beside it. Layout then goes on in "
              "steps on the event loop for both, as Qt does. The merge runs the three "
              "`merge::ReplacePlaceholder` calls of \"Platzhalter ersetzen\" on the program's "
              "`Form1`, shown offscreen, after the letter is loaded and laid out; on the "
              "document alone, the same calls go to a `merge::DocumentCursor` over the letter "
              "as the reader made it, with no control and no layout.",
              "- Whole-process times (`bench/tool.cpp`, the letter control created but not "
              "shown, offscreen) are timed with hyperfine against `unrtf --text` and "
              "`soffice --headless --convert-to` with a warmed-up profile.",
              f"- Printing: {labels.get('print/RichTextBox::SelPrint/letter-1300k', '')}; the "
              "time is until the job is handed over (spooled); the queue is left to finish "
              "between runs.",
              "- Hostile templates: `bench/hostile.py` writes each kind (the shapes of nesting and "
              "the numbers the reader bounds, the paper sizes it clamps, and the repetitions of "
              "`tests/app/tst_badinput.cpp`'s memory table); each is the template beside "
              "`rbw_bench_start` under Xvfb, timed to its exit after the first paint, and "
              f"`rbw_bench_tool queue-pdf` (loaded into the letter control, merged, composed on its "
              "pages and painted into the PDF file printing hands the queue), hyperfine medians of {HOSTILE_RUNS} runs.",
              "- Memory: `/usr/bin/time -v`'s maximum resident set size, median of several runs; "
              "the start-up programs as above, LibreOffice converting to ODT.",
              "", "## Instruction counts (callgrind, repeatable)", ""]
    for label, total, top, _ in counts:
        lines.append(f"**{label}**: {total:,} instructions. Inclusive shares:" if total else
                     f"**{label}**:")
        lines.append("")
        for fn, share in top:
            lines.append(f"- {share:.1f}% `{fn}`")
        lines.append("")
    # Said from the LoadFile shares listed just above, and checked against them by a test.
    lines += where_loading_goes(counts[0][2])
    text = "\n".join(lines) + "\n"
    print(text)
    if QUICK:
        log("quick run: RESULTS.md left as it was")
    else:
        # The sections other scripts write (bench/layout.py's, which scripts/bench runs after
        # this, bench/layout_wide.py's, bench/screen_paper.py's) stay until they write them again.
        path = os.path.join(HERE, "RESULTS.md")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                old = f.read()
            for kept in re.finditer(r"<!-- ([^>]*?): written by [^>]* -->.*?<!-- end of \1 -->", old,
                                    re.S):
                if not kept.group(0).startswith(TYPING_BEGIN):
                    text += "\n" + kept.group(0) + "\n"
        with open(path, "w") as f:
            f.write(text)
        log("written: bench/RESULTS.md")


if __name__ == "__main__":
    try:
        main()
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
