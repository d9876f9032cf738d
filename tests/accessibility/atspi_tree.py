#!/usr/bin/python3
"""Starts the program in an X server of its own with a desktop accessibility bus of its own, and
reads its window the way a screen reader does: over AT-SPI.

    atspi_tree.py tree     -- PROGRAM   prints the accessible tree
    atspi_tree.py controls -- PROGRAM   checks each control's role and name, and the tree's shape
    atspi_tree.py template -- PROGRAM   checks that the letter area shows a template, no message
                                        (and the text RBW_TEMPLATE_TEXT names, where set)

The program runs in a fresh empty folder, so that a Brief.rtf in the current directory cannot be
what it shows. Exit status 0 passed, 1 failed, 77 skipped (no X server or no pyatspi to run with).

Needs Debian's xvfb, dbus-daemon, at-spi2-core and python3-pyatspi; run with /usr/bin/python3,
the interpreter python3-pyatspi is installed for.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
APP_NAME = "rundbriefwerkstatt"
# How long the program may take to come up on a loaded machine. Nothing is measured against it:
# it only keeps a program that never shows its window from holding the test forever.
DEADLINE_SECONDS = 60

# The window's controls as the screen reader gets them: role and name, in the order the window
# makes them. The list is named by its current entry and labelled by "Kunde:".
CONTROLS = [
    ("push button", "Drucken"),
    ("push button", "Platzhalter ersetzen"),
    ("combo box", "Haberl Konrad"),
    ("text", "Brief"),
    ("label", "Tintenhof - Federkielsammlung"),
    ("label", "Kniffkiste"),
    ("label", "Rundbriefwerkstatt"),
    ("label", "Federkielsammlung"),
    ("link", "tintenhof.example"),
    ("label", "© 2026 Tintenhof. Alle Rechte vorbehalten."),
    ("link", "Logo von Tintenhof"),
    ("label", "Kunde:"),
]


def fail(message):
    print("FAIL: " + message)
    return 1


def adopt_orphans():
    """The bus's services outlive their parents by a moment; as the subreaper this script gets
    them when their parents are gone and reaps them, instead of leaving zombies to an init that
    may not reap."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def reap_orphans():
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            time.sleep(0.1)


def start_x_server():
    """Xvfb picks a free display itself and writes its number down a pipe."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


def start_session_bus():
    """A session bus of this run's own; the accessibility bus is started on it by D-Bus
    activation when the program or this script first asks for it."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           start_new_session=True)
    address = bus.stdout.readline().strip()
    if not address:
        bus.kill()
        raise RuntimeError("dbus-daemon did not start")
    return bus, address


def stop(process):
    """Ends the process and all it started in its session (the bus launches its services there)."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def node(acc):
    return acc.getRoleName(), acc.name or ""


def text_of(acc):
    try:
        text = acc.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def find_window(pyatspi, program):
    """The program's frame once its controls are in it, or None when the deadline passes."""
    deadline = time.monotonic() + DEADLINE_SECONDS
    while time.monotonic() < deadline and program.poll() is None:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or app.name != APP_NAME:
                continue
            for window in app:
                if window is not None and window.getRoleName() == "frame" and window.childCount:
                    return app, window
        time.sleep(0.2)
    return None, None


def listing(acc, depth=0):
    role, name = node(acc)
    line = "  " * depth + "[%s] %r" % (role, name)
    relations = []
    for relation in acc.getRelationSet():
        kind = relation.getRelationType().value_nick
        if kind in ("labelled-by", "label-for"):
            relations.append("%s %r" % (kind, relation.getTarget(0).name))
    try:
        action = acc.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
        if actions:
            relations.append("actions " + ", ".join(actions))
    except NotImplementedError:
        pass
    if relations:
        line += "  (" + "; ".join(relations) + ")"
    lines = [line]
    # Below the controls are only the scroll areas' parts and the list's entries.
    if depth < 2:
        for child in acc:
            if child is not None:
                lines += listing(child, depth + 1)
    return lines


def check_controls(app, window):
    if node(window) != ("frame", "Rundbriefwerkstatt"):
        return fail("window is %r" % (node(window),))
    found = [node(child) for child in window]
    if found != CONTROLS:
        return fail("controls are\n  %s\nexpected\n  %s" % (found, CONTROLS))
    children = {node(child): child for child in window}
    combo = children[("combo box", "Haberl Konrad")]
    labels = [r.getTarget(0).name for r in combo.getRelationSet()
              if r.getRelationType().value_nick == "labelled-by"]
    if labels != ["Kunde:"]:
        return fail("the list is labelled by %r" % labels)
    for link in ("tintenhof.example", "Logo von Tintenhof"):
        action = children[("link", link)].queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            return fail("link %r has actions %r" % (link, names))
    print("PASS: %d controls with their roles and names" % len(found))
    return 0


def check_template(app, window):
    letters = [child for child in window if node(child) == ("text", "Brief")]
    if len(letters) != 1:
        return fail("no letter area among %r" % [node(c) for c in window])
    shown = text_of(letters[0]) or ""
    if "#ANSCHRIFT#" not in shown:
        return fail("the letter area shows %r, not the template" % shown[:200])
    expected = os.environ.get("RBW_TEMPLATE_TEXT")
    if expected and expected not in shown:
        return fail("the letter area shows %r, not %r" % (shown[:200], expected))
    # Qt's marks for a frame's bounds and a paragraph's end are not text anyone sees.
    marks = sorted({"U+%04X" % ord(c) for c in shown if c in "\ufdd0\ufdd1\u2028\u2029"})
    if marks:
        return fail("the letter area's text holds %s" % ", ".join(marks))
    # A template that cannot be loaded is reported in a message box, a second window.
    others = [node(w) for w in app if w is not None and w != window]
    if others:
        return fail("other windows are open: %r" % others)
    print("PASS: the letter area shows the template (%d characters)" % len(shown))
    return 0


def main(argv):
    if len(argv) < 4 or argv[1] not in ("tree", "controls", "template") or argv[2] != "--":
        print(__doc__)
        return 2
    what, command = argv[1], argv[3:]
    for tool in ("Xvfb", "dbus-daemon"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed" % tool)
            return SKIP
    try:
        import gi
        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        print("SKIP: pyatspi is not installed for %s" % sys.executable)
        return SKIP

    adopt_orphans()
    folder = tempfile.mkdtemp(prefix="rbw-atspi-")
    xvfb = bus = program = None
    try:
        xvfb, display = start_x_server()
        # The accessibility bus's launcher puts its socket in the runtime folder, named after the
        # display: with both of this run's own, runs side by side do not meet on one bus.
        os.environ.update(DISPLAY=display, XDG_RUNTIME_DIR=folder)
        bus, address = start_session_bus()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        import pyatspi  # connects to the bus named in the environment, so only now

        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.pop("QT_QPA_PLATFORM", None)  # the accessibility bridge comes with the X platform

        program = subprocess.Popen(command, cwd=folder, env=env, start_new_session=True)
        app, window = find_window(pyatspi, program)
        if window is None:
            return fail("no window of %s on the accessibility bus (exit status %r)"
                        % (APP_NAME, program.poll()))
        print("\n".join(listing(app)))
        if what == "controls":
            return check_controls(app, window)
        if what == "template":
            return check_template(app, window)
        return 0
    finally:
        for process in (program, bus, xvfb):
            if process is not None:
                stop(process)
        reap_orphans()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
