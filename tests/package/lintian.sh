#!/bin/sh
# Checks the package as Debian checks its own: lintian must find no error and no warning (the
# informational tags it prints are shown, not counted):
#   lintian.sh PACKAGE.deb [PACKAGE.ddeb...]
# Exits 77, skipped, where lintian is not installed (scripts/setup --test installs it).
set -u
if ! command -v lintian >/dev/null; then
    echo "SKIP: lintian is not installed"
    exit 77
fi
# lintian warns when it runs as root, which is how the tests run on the build machines.
out=$(lintian --info --fail-on error,warning "$@" 2>&1)
status=$?
printf '%s\n' "$out" | grep -v '^running with root privileges'
[ "$status" -eq 0 ] && echo "lintian: no errors, no warnings"
exit "$status"
