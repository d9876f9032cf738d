#!/bin/sh
# The print tests' environment (scripts/cups-test-env) as the tests and the machine meet it:
#   tst_cups_env.sh SOURCE_DIR
# - it starts a print server of its own with a PDF-writing default queue, which prints;
# - the machine's print server, its default printer, /etc/cups and the user's lpoptions are left
#   as they were, and stopping the private server leaves nothing behind;
# - when the server's own user cannot enter a folder on the way to its files, no queue is set up
#   and the reason names that folder, so the print tests skip saying why.
# Each case with a server folder of its own, so it runs beside the print tests. Needs root (the
# server does); exits 77, skipped, otherwise or without the print server's programs.
set -u
src=$1
if [ "$(id -u)" -ne 0 ]; then echo "SKIP: needs root"; exit 77; fi
if ! command -v cupsd >/dev/null 2>&1 && [ ! -x /usr/sbin/cupsd ]; then
    echo "SKIP: no print server installed"
    exit 77
fi
export PATH="$PATH:/usr/sbin:/sbin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
check() { # description, command...
    what=$1; shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

# What the machine has before: its server's default, its configuration, the user's own choices.
machine_default() { env -u CUPS_SERVER -u CUPS_SERVERROOT LC_ALL=C lpstat -d 2>&1; }
before_default=$(machine_default)
touch "$work/marker"
sleep 1
lpoptions_before=$(cat "$HOME/.cups/lpoptions" 2>/dev/null || echo none)

# The private server, printing.
dir=$work/own/rbw-cups-test
mkdir -p "$work/own"
chmod 0755 "$work" "$work/own"
(
    cd "$work"
    RBW_CUPS_DIR=$dir
    . "$src/scripts/cups-test-env"
    echo "server=${CUPS_SERVER:-}" >"$work/seen"
    echo "printer=${RBW_PRINTER:-}" >>"$work/seen"
    echo "default=$(LC_ALL=C lpstat -d 2>&1)" >>"$work/seen"
    if [ -n "${RBW_PRINTER:-}" ]; then
        echo "Brief" | lp -t RBWEnvTest >/dev/null 2>&1
        i=0
        while [ -z "$(ls "$RBW_PDF_DIR" 2>/dev/null | grep RBWEnvTest)" ] && [ $i -lt 300 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        echo "pdf=$(ls "$RBW_PDF_DIR" 2>/dev/null | grep RBWEnvTest)" >>"$work/seen"
    fi
    echo "pid=$(cat "$dir/cupsd.pid" 2>/dev/null)" >>"$work/seen"
    rbw_cups_stop
)
cat "$work/seen"
seen() { sed -n "s/^$1=//p" "$work/seen"; }
check "CUPS_SERVER names the private server's socket" test "$(seen server)" = "$dir/cups.sock"
check "the PDF queue is set up" test "$(seen printer)" = RBW-PDF
check "it is the private server's default" test "$(seen default)" = "system default destination: RBW-PDF"
check "a job comes out as a PDF file in the queue's folder" test -n "$(seen pdf)"
pid=$(seen pid)
check "the private server is stopped afterwards" test -n "$pid" -a ! -e "/proc/${pid:-0}"
check "its folder is gone" test ! -e "$dir"
check "the machine's default printer is as it was" test "$(machine_default)" = "$before_default"
check "nothing under /etc/cups was written" test -z "$(find /etc/cups -newer "$work/marker" 2>/dev/null)"
check "the user's lpoptions are as they were" \
    test "$(cat "$HOME/.cups/lpoptions" 2>/dev/null || echo none)" = "$lpoptions_before"

# A folder on the way that the server's user lp cannot enter.
mkdir -p "$work/closed"
chmod 0700 "$work/closed"
(
    cd "$work"
    RBW_CUPS_DIR=$work/closed/rbw-cups-test
    . "$src/scripts/cups-test-env" 2>"$work/said"
    echo "printer=${RBW_PRINTER:-}" >"$work/seen"
    echo "why=${RBW_PRINT_SKIPPED:-}" >>"$work/seen"
    rbw_cups_stop
)
cat "$work/said"
check "no queue where the server could run no filter" test -z "$(seen printer)"
check "the reason names the closed folder" grep -q "^why=.*lp cannot enter $work/closed (mode 700)" "$work/seen"
check "the script says so" grep -q "lp cannot enter $work/closed" "$work/said"

[ $failures -eq 0 ]
