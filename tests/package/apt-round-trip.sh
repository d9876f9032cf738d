#!/bin/sh
# Installs the package with apt on this system as a user would, checks what it put where, removes
# it and checks that nothing of it is left:
#   apt-round-trip.sh PACKAGE.deb
# Only as root (it changes the system, and puts it back); exits 77, skipped, otherwise and when
# the package is already installed here, which this test must not disturb.
set -u
deb=$(readlink -f "$1")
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
trap 'installed && apt remove "$name" >/dev/null 2>&1' EXIT

apt install --no-install-recommends "$deb" || { echo "FAIL apt-get install"; exit 1; }
check "installed" installed
files=$(dpkg-query -L "$name")
check "the command is on the PATH" test "$(command -v $name)" = /usr/bin/$name
check "the command leads to the program" \
    test "$(readlink -f /usr/bin/$name)" = /usr/lib/$name/$name
check "the template lies beside the program" test -f /usr/lib/$name/Brief.rtf
check "the desktop entry is where menus look" test -f /usr/share/applications/$name.desktop

apt remove "$name" || { echo "FAIL apt-get remove"; exit 1; }
# The package has no configuration files, so removing it leaves nothing kept back for a purge.
check "removed, nothing kept back" gone
left=""
for f in $files; do
    case "$f" in
        /usr/lib/$name* | /usr/share/doc/$name*) [ -e "$f" ] && left="$left $f" ;;
        *) [ -f "$f" ] || [ -L "$f" ] && left="$left $f" ;;
    esac
done
check "no file of the package left:$left" test -z "$left"

echo "$failures failed"
[ "$failures" -eq 0 ]
