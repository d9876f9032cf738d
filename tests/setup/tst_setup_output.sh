#!/bin/sh
# What scripts/setup shows while it installs: what it installs and how that went, not apt's and
# dpkg's progress lines, which go into a log file that the output names; on a failure the log's
# last lines. Runs the real script against stand-ins for apt-get, dpkg-query and sudo, so nothing
# is installed:
#   tst_setup_output.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
export FAKE_STATE="$work/installed" TMPDIR="$work"
: >"$FAKE_STATE"

cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
# dpkg-query -W -f='${Status}' NAME
eval "name=\${$#}"
grep -qx "$name" "$FAKE_STATE" && printf 'install ok installed'
exit 0
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
# Says as much as the real one does, installs by noting the names.
for a in "$@"; do [ "$a" = update ] && { echo "Hit:1 http://archive bookworm InRelease"; exit 0; }; done
i=0
while [ $i -le 20 ]; do echo "(Reading database ... $((i * 5))%"; i=$((i + 1)); done
for a in "$@"; do
    case "$a" in -*|install|*=*) continue ;; esac
    if [ "$a" = "${FAKE_BROKEN:-}" ]; then
        echo "E: Unable to locate package $a"
        exit 100
    fi
    echo "Unpacking $a (1.0-1) ..."
    echo "Setting up $a (1.0-1) ..."
    echo "$a" >>"$FAKE_STATE"
done
exit 0
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
PATH="$work/bin:$PATH"

failures=0
check() { # description, command...
    what=$1; shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
contains() { grep -q -- "$2" "$1"; }
lacks() { ! grep -q -- "$2" "$1"; }
log_named() { sed -n 's/.*output goes to \(.*\)$/\1/p' "$work/out"; }

# Everything missing: installed quietly.
sh "$src/scripts/setup" >"$work/out" 2>&1
rc=$?
cat "$work/out"
check "installing succeeds" test $rc -eq 0
check "no progress lines of dpkg on the screen" lacks "$work/out" "Reading database"
check "says what it installs" contains "$work/out" "installing .* qt6-base-dev"
check "names each package as it is set up" contains "$work/out" "setup:   cmake 1.0-1"
check "says how it went" contains "$work/out" "done"
log=$(log_named)
check "names its log file" test -n "$log"
check "the log file holds apt's whole output" contains "${log:-/nonexistent}" "Reading database ... 95%"
check "the output stays short" test "$(wc -l <"$work/out")" -lt 25

# Nothing missing any more: nothing to say.
sh "$src/scripts/setup" >"$work/out" 2>&1
check "a second run is silent and succeeds" test $? -eq 0 -a ! -s "$work/out"

# A package apt cannot find: the failure and the log's tail.
FAKE_BROKEN=cups sh "$src/scripts/setup" --test >"$work/out" 2>&1
rc=$?
cat "$work/out"
check "a failed installation fails" test $rc -ne 0
check "says it failed" contains "$work/out" "installing failed"
check "shows the log's last lines, with apt's own reason" contains "$work/out" "E: Unable to locate package cups"
check "names the packages not installed" contains "$work/out" "not installed:.* cups"
check "the log file is named on a failure too" test -n "$(log_named)"

[ $failures -eq 0 ]
