#!/bin/sh
# Remakes tests/rtf/reference/: a word processor's plain-text reading of every corpus file, which
# tst_rtfcorpus compares the letter area's text with. Needs LibreOffice (on Debian:
# apt-get install --no-install-recommends libreoffice-writer-nogui).
#
#   tests/rtf/make-reference.sh [corpus folder]
#
# Texts of files from the GPL folders (pandoc/, rtf2latex2e/) go under reference/gpl/.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
corpus=$(cd "${1:-$here/../../../shared/rtf-corpus}" && pwd)
out=$here/reference

# A profile of our own, so a LibreOffice the user has open is neither used nor disturbed.
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT

rm -rf "$out/libreoffice" "$out/rtf-parser-rs" "$out/rtfjs" "$out/rtfparserkit" "$out/rtfpipe" \
       "$out/striprtf-py" "$out/striprtf-r" "$out/textract" "$out/tika" "$out/gpl/pandoc" "$out/gpl/rtf2latex2e"

# One LibreOffice start per folder; the output keeps the file's name with .txt.
(cd "$corpus" && find . -type f -iname '*.rtf' -printf '%h\n' | sort -u) | while read -r dir; do
    dir=${dir#./}
    case $dir in
    pandoc | pandoc/* | rtf2latex2e | rtf2latex2e/*) dest=$out/gpl/$dir ;;
    *) dest=$out/$dir ;;
    esac
    mkdir -p "$dest"
    find "$corpus/$dir" -maxdepth 1 -type f -iname '*.rtf' -print0 | sort -z |
        xargs -0 timeout 600 soffice "-env:UserInstallation=file://$profile" --headless --norestore \
            --convert-to "txt:Text (encoded):UTF8" --outdir "$dest" >/dev/null 2>&1 || true
done

soffice "-env:UserInstallation=file://$profile" --version | head -n 1 > "$out/VERSION"
echo "written to $out"
