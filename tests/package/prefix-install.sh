#!/bin/sh
# Installs the build into a fresh prefix as `cmake --install` does, and checks that the template
# lies under the prefix's etc with a relative link to it in the program's folder, and that
# installing again keeps a template someone edited; leaves the tree in SCRATCH/prefix:
#   prefix-install.sh CMAKE BUILD_DIR SOURCE_DIR SCRATCH
set -u
cmake=$1 build=$2 source=$3 scratch=$4
prefix=$scratch/prefix
rm -rf "$prefix"
failures=0
check() { # description, command...
    what=$1; shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

"$cmake" --install "$build" --prefix "$prefix" --strip >/dev/null || { echo "FAIL cmake --install"; exit 1; }
link=$prefix/lib/rundbriefwerkstatt/Brief.rtf
check "the program's folder holds a link to the template" \
    test "$(readlink "$link")" = ../../etc/rundbriefwerkstatt/Brief.rtf
check "the template under etc is the sample" cmp -s "$link" "$source/resources/Brief.rtf"
check "the program is stripped" sh -c "! readelf -S '$prefix/lib/rundbriefwerkstatt/rundbriefwerkstatt' | grep -q '\.debug_info'"

printf '{\\rtf1 Eigener Brief\\par}\n' >"$prefix/etc/rundbriefwerkstatt/Brief.rtf"
"$cmake" --install "$build" --prefix "$prefix" --strip >/dev/null || { echo "FAIL cmake --install, again"; exit 1; }
check "installing again keeps the edited template" grep -q "Eigener Brief" "$link"
check "and the link" test "$(readlink "$link")" = ../../etc/rundbriefwerkstatt/Brief.rtf
# The sample again, for tst_package_starts, which starts the program from this tree.
cp "$source/resources/Brief.rtf" "$prefix/etc/rundbriefwerkstatt/Brief.rtf"

echo "$failures failed"
[ "$failures" -eq 0 ]
