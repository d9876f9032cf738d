#!/usr/bin/python3
"""Checks the Debian package made by build-package.cmake: its control fields, the files it
installs, the desktop entry and the AppStream data as Debian's validators see them.

    check_package.py SCRATCH SOURCE_DIR VERSION

SCRATCH holds rundbriefwerkstatt.deb and root/, the package unpacked with dpkg-deb -x.
"""

import configparser
import gzip
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import unittest

SCRATCH = SOURCE_DIR = VERSION = None

PROGRAM_DIR = "usr/lib/rundbriefwerkstatt"
PRINTING = PROGRAM_DIR + "/printing/rundbriefwerkstatt-printing.so"
DESKTOP = "usr/share/applications/rundbriefwerkstatt.desktop"
METAINFO = "usr/share/metainfo/example.tintenhof.rundbriefwerkstatt.metainfo.xml"
TEMPLATE = "etc/rundbriefwerkstatt/Brief.rtf"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
SCALABLE_ICON = "usr/share/icons/hicolor/scalable/apps/rundbriefwerkstatt.svg"
MAN_PAGES = {"en": "usr/share/man/man1/rundbriefwerkstatt.1.gz",
             "de": "usr/share/man/de/man1/rundbriefwerkstatt.1.gz"}
CHANGELOG = "usr/share/doc/rundbriefwerkstatt/changelog.Debian.gz"

# Every file the package installs, with its mode; a symbolic link with its target instead.
FILES = {
    PROGRAM_DIR + "/rundbriefwerkstatt": 0o755,
    PROGRAM_DIR + "/Brief.rtf": "/" + TEMPLATE,
    TEMPLATE: 0o644,
    PRINTING: 0o644,
    "usr/bin/rundbriefwerkstatt": "../lib/rundbriefwerkstatt/rundbriefwerkstatt",
    DESKTOP: 0o644,
    METAINFO: 0o644,
    SCALABLE_ICON: 0o644,
    MAN_PAGES["en"]: 0o644,
    MAN_PAGES["de"]: 0o644,
    CHANGELOG: 0o644,
    "usr/share/doc/rundbriefwerkstatt/copyright": 0o644,
    "usr/share/lintian/overrides/rundbriefwerkstatt": 0o644,
}
FILES.update({"usr/share/icons/hicolor/%dx%d/apps/rundbriefwerkstatt.png" % (s, s): 0o644
              for s in ICON_SIZES})

# What the program needs installed to run: the Qt libraries it links and the print system's
# library (found by dpkg-shlibdeps), Qt's German translations, the fonts of the window, the faces
# with the metrics of the fonts letters name, and the desktop's browser opener.
DEPENDENCIES = ["libqt6core6", "libqt6gui6", "libqt6widgets6", "libcups2",
                "libc6", "libstdc++6", "qt6-translations-l10n", "fonts-wine", "fonts-liberation2",
                "fonts-crosextra-carlito", "fonts-crosextra-caladea", "xdg-utils"]
# What a letter may need that the program does not.
RECOMMENDS = ["fonts-noto-cjk"]


def root(path=""):
    return os.path.join(SCRATCH, "root", path)


def deb():
    return os.path.join(SCRATCH, "rundbriefwerkstatt.deb")


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


def control_field(name):
    return run("dpkg-deb", "-f", deb(), name).stdout.rstrip("\n")


def dependency_names(field="Depends"):
    names = []
    for alternatives in control_field(field).split(","):
        for alternative in alternatives.split("|"):
            names.append(alternative.split("(")[0].split(":")[0].strip())
    return names


def publisher_address():
    """The address the window's link opens, as the program's source holds it."""
    with open(os.path.join(SOURCE_DIR, "src", "app", "form1.cpp"), encoding="utf-8") as f:
        return re.search(r'publisherAddress = "([^"]+)"', f.read()).group(1)


def png_facts(path):
    """Width, height and colour type from the PNG's header chunk."""
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    width, height = struct.unpack(">II", head[16:24])
    return width, height, head[25]


def desktop_entry():
    parser = configparser.RawConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str  # keys are case-sensitive, and Name[en] is a key of its own
    parser.read(root(DESKTOP), encoding="utf-8")
    return parser["Desktop Entry"]


class Package(unittest.TestCase):
    def test_files(self):
        for path, expected in FILES.items():
            with self.subTest(path=path):
                full = root(path)
                if isinstance(expected, str):
                    self.assertTrue(os.path.islink(full))
                    self.assertEqual(os.readlink(full), expected)
                else:
                    info = os.lstat(full)
                    self.assertTrue(stat.S_ISREG(info.st_mode))
                    self.assertEqual(stat.S_IMODE(info.st_mode), expected)

    def test_nothing_else(self):
        found = set()
        for folder, dirs, files in os.walk(root()):
            for name in files:
                found.add(os.path.relpath(os.path.join(folder, name), root()))
            for name in dirs:  # os.walk lists symbolic links to folders among the folders
                if os.path.islink(os.path.join(folder, name)):
                    found.add(os.path.relpath(os.path.join(folder, name), root()))
        self.assertEqual(found, set(FILES))

    def test_entries_owned_by_root_with_plain_modes(self):
        # Whoever built the package, what it unpacks belongs to root and is not writable by others.
        listing = run("dpkg-deb", "-c", deb()).stdout.splitlines()
        for line in listing:
            with self.subTest(line=line):
                self.assertTrue(line.startswith(("drwxr-xr-x root/root", "-rw-r--r-- root/root",
                                                 "-rwxr-xr-x root/root", "lrwxrwxrwx root/root")))

    def test_program_finds_template_beside_itself(self):
        # The command on the PATH leads to the real program, and the link in that folder leads to
        # the template under /etc (an absolute link, so it is followed inside the unpacked tree).
        real = os.path.realpath(root("usr/bin/rundbriefwerkstatt"))
        self.assertEqual(real, os.path.realpath(root(PROGRAM_DIR + "/rundbriefwerkstatt")))
        beside = os.readlink(os.path.join(os.path.dirname(real), "Brief.rtf"))
        with open(root(beside.lstrip("/")), "rb") as installed, \
                open(os.path.join(SOURCE_DIR, "resources", "Brief.rtf"), "rb") as sample:
            self.assertEqual(installed.read(), sample.read())

    def test_template_is_a_configuration_file(self):
        # dpkg keeps an administrator's edits of a configuration file across upgrades.
        conffiles = run("dpkg-deb", "--info", deb(), "conffiles")
        self.assertEqual(conffiles.returncode, 0, conffiles.stderr)
        self.assertEqual(conffiles.stdout.split(), ["/" + TEMPLATE])

    def test_programs_stripped_with_debug_symbols_apart(self):
        debug = os.path.join(SCRATCH, "rundbriefwerkstatt-dbgsym.ddeb")
        debug_files = run("dpkg-deb", "-c", debug).stdout
        for binary in (PROGRAM_DIR + "/rundbriefwerkstatt", PRINTING):
            with self.subTest(binary=binary):
                sections = run("readelf", "-S", "-n", root(binary)).stdout
                self.assertNotIn(".debug_info", sections)
                self.assertNotIn(".symtab", sections)
                self.assertIn(".gnu_debuglink", sections)
                build_id = re.search(r"Build ID: ([0-9a-f]{2})([0-9a-f]+)", sections)
                self.assertIsNotNone(build_id)
                self.assertIn("./usr/lib/debug/.build-id/%s/%s.debug" % build_id.groups(),
                              debug_files)
        self.assertEqual(run("dpkg-deb", "-f", debug, "Depends").stdout.strip(),
                         "rundbriefwerkstatt (= %s)" % control_field("Version"))

    def test_manual_pages(self):
        for language, path in MAN_PAGES.items():
            with self.subTest(language=language):
                with gzip.open(root(path), "rt", encoding="utf-8") as f:
                    page = f.read()
                self.assertTrue(page.startswith(".TH RUNDBRIEFWERKSTATT 1 "))
                self.assertIn("/etc/rundbriefwerkstatt/Brief.rtf", page)
                if shutil.which("man"):
                    shown = subprocess.run(["man", "--warnings", "-l", root(path)],
                                           capture_output=True, text=True,
                                           env=dict(os.environ, MANWIDTH="80",
                                                    LC_ALL="C.UTF-8", MAN_KEEP_STDERR="1"))
                    self.assertEqual(shown.returncode, 0, shown.stderr)
                    self.assertEqual(shown.stderr, "")
                    self.assertIn("rundbriefwerkstatt - ", shown.stdout)

    def test_changelog(self):
        # Debian's changelog, whose newest entry names the package's version and its maintainer.
        with gzip.open(root(CHANGELOG), "rt", encoding="utf-8") as f:
            changelog = f.read()
        first = changelog.splitlines()[0]
        self.assertEqual(first, "rundbriefwerkstatt (%s) bookworm; urgency=medium"
                         % control_field("Version"))
        trailer = re.search(r"^ -- (.+ <[^>]+>)  ", changelog, re.MULTILINE)
        self.assertIsNotNone(trailer)
        self.assertEqual(trailer.group(1), control_field("Maintainer"))

    def test_program_has_no_build_paths(self):
        dynamic = run("readelf", "-d", root(PROGRAM_DIR + "/rundbriefwerkstatt"))
        self.assertEqual(dynamic.returncode, 0, dynamic.stderr)
        self.assertNotIn("RPATH", dynamic.stdout)
        self.assertNotIn("RUNPATH", dynamic.stdout)
        self.assertIn("libQt6Widgets.so.6", dynamic.stdout)

    def test_printing_loaded_only_to_print(self):
        # The print system's library comes with the printing library, which the program loads on
        # the first print; the program itself does not link it. Neither needs Qt's print support:
        # the letter goes to the queue as a PDF of its own.
        program = run("readelf", "-d", root(PROGRAM_DIR + "/rundbriefwerkstatt")).stdout
        self.assertNotIn("libQt6PrintSupport", program)
        self.assertNotIn("libcups", program)
        library = run("readelf", "-d", root(PRINTING))
        self.assertEqual(library.returncode, 0, library.stderr)
        self.assertNotIn("libQt6PrintSupport", library.stdout)
        self.assertIn("libcups.so.2", library.stdout)
        self.assertNotIn("RPATH", library.stdout)
        self.assertNotIn("RUNPATH", library.stdout)
        # Its own copies of the reader and the page layer stay its own.
        exported = run("nm", "-D", "--defined-only", root(PRINTING)).stdout.splitlines()
        functions = {line.split()[-1] for line in exported if line.split()[-2] in ("T", "W")}
        self.assertEqual(functions, {"rbw_printing_functions"})

    def test_icons(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                path = root("usr/share/icons/hicolor/%dx%d/apps/rundbriefwerkstatt.png"
                            % (size, size))
                self.assertEqual(png_facts(path), (size, size, 6))  # 6: colour with alpha
        with open(root(SCALABLE_ICON), encoding="utf-8") as f:
            svg = f.read()
        self.assertRegex(svg, r'<svg [^>]*viewBox="0 0 32 32"')

    def test_no_maintainer_scripts(self):
        # Nothing to run on install or removal, so removing the package leaves nothing behind.
        listing = run("dpkg-deb", "-I", deb()).stdout
        for script in ("preinst", "postinst", "prerm", "postrm"):
            with self.subTest(script=script):
                self.assertNotRegex(listing, r"\b%s\b" % script)

    def test_control_fields(self):
        architecture = run("dpkg", "--print-architecture").stdout.strip()
        expected = {
            "Package": "rundbriefwerkstatt",
            "Version": VERSION + "-1",
            "Architecture": architecture,
            "Section": "text",
            "Priority": "optional",
            "Homepage": "https://%s/" % publisher_address(),
        }
        for field, value in expected.items():
            with self.subTest(field=field):
                self.assertEqual(control_field(field), value)

    def test_description_in_english_and_german(self):
        lines = control_field("Description").splitlines()
        self.assertEqual(lines[0], "prepare and print form letters")
        long = [line[1:] for line in lines[1:]]
        self.assertTrue(all(line.startswith(" ") for line in lines[1:]))
        self.assertIn(".", long)  # the paragraph break between the two languages
        text = " ".join(long)
        self.assertIn("prepares and prints form letters", text)
        self.assertIn("bereitet Serienbriefe vor und druckt sie", text)

    def test_dependencies(self):
        names = dependency_names()
        for name in DEPENDENCIES:
            with self.subTest(dependency=name):
                self.assertIn(name, names)
        # The libraries come with the versions dpkg-shlibdeps found.
        depends = control_field("Depends")
        for library in ("libqt6core6", "libqt6widgets6", "libcups2", "libc6"):
            with self.subTest(versioned=library):
                self.assertRegex(depends, r"(^|, )%s \(>= [0-9][^)]*\)" % library)

    def test_each_dependency_once(self):
        names = dependency_names()
        self.assertEqual(sorted(names), sorted(set(names)), control_field("Depends"))

    def test_recommends(self):
        self.assertEqual(dependency_names("Recommends"), RECOMMENDS)

    def test_maintainer(self):
        # One maintainer, named alike in the control file and the copyright file.
        maintainer = control_field("Maintainer")
        self.assertRegex(maintainer, r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        with open(root("usr/share/doc/rundbriefwerkstatt/copyright"), encoding="utf-8") as f:
            self.assertIn("Upstream-Contact: " + maintainer + "\n", f.read())

    def test_dependencies_are_debian_packages(self):
        for name in dependency_names():
            with self.subTest(dependency=name):
                status = run("dpkg-query", "-W", "-f=${Status}", name)
                self.assertEqual(status.stdout, "install ok installed", status.stderr)

    def test_desktop_entry_valid(self):
        result = run("desktop-file-validate", root(DESKTOP))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout + result.stderr, "")

    def test_desktop_entry(self):
        entry = desktop_entry()
        expected = {
            "Type": "Application",
            "Name": "Rundbriefwerkstatt",
            "GenericName": "Serienbriefe",
            "Comment": "Serienbriefe vorbereiten und drucken",
            "Exec": "rundbriefwerkstatt",
            "TryExec": "rundbriefwerkstatt",
            "Icon": "rundbriefwerkstatt",
            "Terminal": "false",
            "Categories": "Office;",
        }
        for key, value in expected.items():
            with self.subTest(key=key):
                self.assertEqual(entry.get(key), value)
        # What it names is what the package installs.
        self.assertTrue(os.path.lexists(root("usr/bin/" + entry["Exec"])))
        for size in ICON_SIZES:
            self.assertTrue(os.path.exists(root("usr/share/icons/hicolor/%dx%d/apps/%s.png"
                                                % (size, size, entry["Icon"]))))

    def test_appstream_valid(self):
        result = run("appstreamcli", "validate", "--no-net", "--explain", root(METAINFO))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(root(METAINFO), encoding="utf-8") as f:
            metainfo = f.read()
        self.assertIn('<launchable type="desktop-id">%s</launchable>'
                      % os.path.basename(DESKTOP), metainfo)
        self.assertIn("<binary>rundbriefwerkstatt</binary>", metainfo)


if __name__ == "__main__":
    SCRATCH, SOURCE_DIR, VERSION = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
