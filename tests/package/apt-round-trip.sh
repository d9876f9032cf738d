#!/bin/sh
# Installs the package with apt on this system as a user would, checks what it put where, edits
# the template and installs the package again (the edit must stay), removes it (the template, a
# configuration file, stays), purges it and checks that nothing of it is left:
#   apt-round-trip.sh PACKAGE.deb [ATSPI_TREE.py]
# With the window reader tests/accessibility/atspi_tree.py, the installed program is started and
# must show the edited template.
# Only as root (it changes the system, and puts it back); exits 77, skipped, otherwise and when
# the package is already installed here, which this test must not disturb.
set -u
deb=$(readlink -f "$1")
atspi=${2:-}
name=rundbriefwerkstatt

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "SKIP: needs root and apt-get"
    exit 77
fi

# One round trip on this machine at a time, whichever build folder it runs from.
exec 9>/run/lock/rundbriefwerkstatt-apt-round-trip
flock 9

status() { dpkg-query -W -f='${Status}' "$name" 2>/dev/null; }
installed() { [ "$(status)" = "install ok installed" ]; }
# Purged, or never there: dpkg knows of no file of it, not even configuration files.
gone() { case "$(status)" in "" | *" not-installed") true ;; *) false ;; esac; }
if installed; then
    echo "SKIP: $name is installed on this system already"
    exit 77
fi

failures=0
check() { # description, command...
    what=$1; shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
apt() {
    DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=120 "$@"
}
# Whatever happens, the system is left without the package.
trap 'gone || apt purge "$name" >/dev/null 2>&1' EXIT

apt install --no-install-recommends "$deb" || { echo "FAIL apt-get install"; exit 1; }
check "installed" installed
files=$(dpkg-query -L "$name")
check "the command is on the PATH" test "$(command -v $name)" = /usr/bin/$name
check "the command leads to the program" \
    test "$(readlink -f /usr/bin/$name)" = /usr/lib/$name/$name
check "the template is found beside the program" test -f /usr/lib/$name/Brief.rtf
check "it is the configuration file under /etc" \
    test "$(readlink -f /usr/lib/$name/Brief.rtf)" = /etc/$name/Brief.rtf
check "the desktop entry is where menus look" test -f /usr/share/applications/$name.desktop
if command -v man >/dev/null; then
    check "man finds the manual page" test "$(man -w $name)" = /usr/share/man/man1/$name.1.gz
    check "and the German one" test "$(man -L de -w $name)" = /usr/share/man/de/man1/$name.1.gz
fi

# An administrator's letter survives installing the package again, as an upgrade does.
printf '{\\rtf1 Brief des Hauses\\par #ANSCHRIFT#\\par}\n' >/etc/$name/Brief.rtf
apt install --reinstall --no-install-recommends "$deb" </dev/null || { echo "FAIL apt-get install --reinstall"; exit 1; }
check "installing again keeps the edited template" grep -q "Brief des Hauses" /usr/lib/$name/Brief.rtf
if [ -n "$atspi" ]; then
    out=$(mktemp)
    RBW_TEMPLATE_TEXT="Brief des Hauses" /usr/bin/python3 "$atspi" template -- /usr/bin/$name >"$out" 2>&1
    shown=$?
    case $shown in
        0) echo "ok   the program shows the edited template" ;;
        77) echo "SKIP: $(grep '^SKIP' "$out" | head -n 1 | sed 's/^SKIP: //')" ;;
        *) cat "$out"; echo "FAIL the program shows the edited template"; failures=$((failures + 1)) ;;
    esac
    rm -f "$out"
fi

apt remove "$name" || { echo "FAIL apt-get remove"; exit 1; }
check "removed, the template kept" grep -q "Brief des Hauses" /etc/$name/Brief.rtf
apt purge "$name" || { echo "FAIL apt-get purge"; exit 1; }
check "purged, nothing kept back" gone
left=""
for f in $files; do
    case "$f" in
        /usr/lib/$name* | /usr/share/doc/$name* | /etc/$name*) [ -e "$f" ] && left="$left $f" ;;
        *) [ -f "$f" ] || [ -L "$f" ] && left="$left $f" ;;
    esac
done
check "no file of the package left:$left" test -z "$left"

echo "$failures failed"
[ "$failures" -eq 0 ]
