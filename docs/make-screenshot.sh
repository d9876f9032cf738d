#!/bin/sh
# Makes docs/screenshot.png, the README's picture of the window: the program as built in build/,
# with the sample template beside it, under a virtual screen.
set -eu
cd "$(dirname "$0")/.."
[ -x build/rundbriefwerkstatt ] || { echo "make-screenshot: build the program first (README, Quick start)" >&2; exit 1; }
tool=../shared/tools/screenshot
[ -x "$tool" ] || { echo "make-screenshot: $tool is missing" >&2; exit 1; }
"$tool" docs/screenshot.png 2 -- build/rundbriefwerkstatt
