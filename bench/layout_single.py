#!/usr/bin/env python3
"""Holds our printout against the word processor's for letters that have ONE feature each: the
plain letter of `tests/layout/gen-letters.py --single` (A4, one font, no header, footer or shapes)
with one paragraph, line, font, list or tab feature (or one variant of it) added, written the three
ways. Where the wide measurement mixes every feature at random, this tells which rule drifts.

    layout_single.py BUILD_DIR [--features a,b,...|all] [--seeds N] [--jobs J] [--work DIR]
                     [--only lo,word,min] [--before OLD_RESULTS.json]

`gen-letters.py X 0 1 --single=list` names the features. WORK (default BUILD_DIR/layout-single)
keeps the references under each file's checksum and the OCR readings, so a second run prints and
reads only our side again. The table goes to stdout (nothing is written into the tree), each
letter's figures to WORK/results.json; --before puts an earlier run's figures beside them.
"""

import collections
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import layout_wide as wide  # noqa: E402


def run_letters(build, work, features, seeds, jobs, writers):
    tool = os.path.join(build, "rbw_compose_pdf")
    if not os.path.exists(tool):
        tool = os.path.join(build, "rbw_bench_compose_pdf")
    for need in (wide.PAGECOMPARE, tool):
        if not os.path.exists(need):
            sys.exit(f"layout_single: no {need}")
    letters_dir, refs, cache = (os.path.join(work, d) for d in ("letters", "references", "ocr"))
    for d in (letters_dir, refs, cache):
        os.makedirs(d, exist_ok=True)
    shutil.rmtree(letters_dir)
    subprocess.run([sys.executable, os.path.join(wide.LAYOUT, "gen-letters.py"), letters_dir, "0", str(seeds),
                    "--single=" + ",".join(features), "--writers=" + ",".join(writers)], check=True)
    wide.in_batches("rtf", sorted(glob.glob(os.path.join(letters_dir, "lo", "*.fodt"))), letters_dir, work, jobs)
    letters = []
    for rtf, m in wide.generated(letters_dir):
        letters.append({"name": os.path.basename(rtf)[:-4], "rtf": rtf, "writer": m["writer"],
                        "feature": m["features"][0], "ref": os.path.join(refs, wide.sha(rtf) + ".pdf")})
    missing = {l["ref"]: l["rtf"] for l in letters if not os.path.exists(l["ref"])}
    if missing:
        wide.log(f"layout_single: {len(missing)} references from LibreOffice")
        staging = tempfile.mkdtemp(prefix="refs-", dir=work)
        links = []
        for ref, rtf in missing.items():
            links.append(os.path.join(staging, os.path.basename(ref)[:-4] + ".rtf"))
            shutil.copyfile(rtf, links[-1])
        wide.in_batches("pdf", links, refs, work, jobs)
        shutil.rmtree(staging, ignore_errors=True)
    letters = [l for l in letters if os.path.exists(l["ref"])]
    out_dir = os.path.join(work, "printed")
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", OMP_THREAD_LIMIT="1",
               XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", os.path.join(work, "xdg")))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    pc = wide.load_pagecompare()

    def measure(l):
        pdf = os.path.join(out_dir, l["name"] + ".ours.pdf")
        try:
            subprocess.run([tool, l["rtf"], pdf], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=120)
        except subprocess.TimeoutExpired:
            pass
        l["ours"] = None
        if os.path.exists(pdf):
            r = subprocess.run([wide.PAGECOMPARE, l["ref"], pdf, "--json", "--cache", cache], capture_output=True,
                               text=True, env=env)
            if r.returncode == 0:
                l["ours"] = json.loads(r.stdout.splitlines()[0])
                l["ours"]["why"] = wide.diagnose(pc, l["ref"], pdf, cache, l["ours"])
        return l

    wide.each("layout_single: printed and read", letters, measure, jobs)
    with open(os.path.join(work, "results.json"), "w", encoding="utf-8") as f:
        json.dump(letters, f, indent=1)
    return letters


def cell(group):
    if not group:
        return "–"
    ok = sum(1 for l in group if wide.good(l.get("ours")))
    mean = sum((l.get("ours") or {}).get("within_2mm", 0) for l in group) / len(group)
    return f"{ok}/{len(group)} {100 * mean:.0f}%"


def table(letters, writers, before=None):
    by = collections.defaultdict(list)
    for l in letters:
        by[(l["feature"], l["writer"])].append(l)
        by[(l["feature"], "all")].append(l)
    head = "| Feature | " + " | ".join(writers) + " | all |" + (" before |" if before else "") + " What is wrong |"
    lines = [head, "|" + "---|" * (len(writers) + 3 + bool(before))]
    old = collections.defaultdict(list)
    for l in before or []:
        old[l["feature"]].append(l)
    for feature in dict.fromkeys(l["feature"] for l in letters):
        whys = collections.Counter((l.get("ours") or {}).get("why", "not printed") for l in by[(feature, "all")]
                                   if not wide.good(l.get("ours")))
        why = "; ".join(f"{w} ({n})" for w, n in whys.most_common(2))
        row = [feature] + [cell(by[(feature, w)]) for w in writers] + [cell(by[(feature, "all")])]
        if before:
            row.append(cell(old[feature]))
        lines.append("| " + " | ".join(row + [why]) + " |")
    return "\n".join(lines)


def main():
    argv = sys.argv[1:]
    features = wide.option(argv, "--features", "all").split(",")
    seeds = int(wide.option(argv, "--seeds", "2"))
    jobs = int(wide.option(argv, "--jobs", "2"))
    writers = wide.option(argv, "--only", "lo,word,min").split(",")
    before_path = wide.option(argv, "--before", None)
    args = [a for a in argv if not a.startswith("--")]
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
    work = os.path.abspath(wide.option(argv, "--work", os.path.join(build, "layout-single")))
    before = None
    if before_path:  # read first: it may be this work directory's own results
        with open(before_path, encoding="utf-8") as f:
            before = json.load(f)
    letters = run_letters(build, work, features, seeds, jobs, writers)
    print(table(letters, writers, before))


if __name__ == "__main__":
    main()
