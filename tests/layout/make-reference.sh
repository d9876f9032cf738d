#!/bin/sh
# Remakes tests/layout/reference/: the word processor's printout of each layout letter, the PDF
# that tst_layout and bench/layout.py hold our printout against. Each PDF is LibreOffice's reading
# of the RTF file itself (not of the document it was made from), so both sides read the same bytes.
# Needs LibreOffice (on Debian: apt-get install --no-install-recommends libreoffice-writer-nogui).
#
#   tests/layout/make-reference.sh [corpus folder]
#
# The letters of tests/layout/letters/ give reference/NAME.pdf; the corpus files named in
# corpus-letters.txt give reference/corpus/FOLDER/NAME.pdf. The PDFs are made once and committed,
# as the corpus's reference texts are: a later LibreOffice lays out a little differently.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
corpus=$(cd "${1:-$here/../../../shared/rtf-corpus}" && pwd)
out=$here/reference

# A profile of our own, so a LibreOffice the user has open is neither used nor disturbed.
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT

topdf() { # OUTDIR FILE...
    dir=$1
    shift
    mkdir -p "$dir"
    timeout 600 soffice "-env:UserInstallation=file://$profile" --headless --norestore \
        --convert-to pdf --outdir "$dir" "$@" >/dev/null 2>&1
}

rm -rf "$out"
topdf "$out" "$here"/letters/*.rtf
grep -v '^#' "$here/corpus-letters.txt" | grep . | while read -r file name; do
    topdf "$out/corpus/$(dirname "$file")" "$corpus/$file"
    # A reference named otherwise than its file (second field).
    if [ -n "$name" ]; then
        mv "$out/corpus/${file%.rtf}.pdf" "$out/corpus/$name.pdf"
    fi
done

soffice "-env:UserInstallation=file://$profile" --version | head -n 1 > "$out/VERSION"
for pdf in $(cd "$out" && find . -name '*.pdf' | sort); do
    printf '%s\t%s\n' "${pdf#./}" "$(pdfinfo "$out/$pdf" | awk '/^Pages:/ { print $2 }')"
done > "$out/PAGES.tsv"
echo "written to $out"
