#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The web page's benchmarks, on the site that ./web.sh builds: its weight,
# raw and as a server sends it under gzip and brotli (each file at the
# strongest setting), and its launch in headless Chromium against a bare Qt
# window built the same way (bench/web_launch.py).
# Usage: bench/web.sh [RUNS]     (RUNS of each page, default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$([ -n "${CI:-}" ] && echo web-ci || echo web)
site=build/$preset/site
floor=build/$preset/bench/web_floor-site
for page in "$site" "$floor"; do
  [ -f "$page/index.html" ] || { echo "bench/web.sh: no $page/index.html: run ./web.sh first" >&2; exit 1; }
done

# Every file of the site: the first visit downloads them all, since the
# service worker keeps each one for use offline.
weigh() {
  local raw=0 gz=0 br=0 file
  for file in "$1"/*; do
    raw=$((raw + $(stat -c %s "$file")))
    gz=$((gz + $(gzip -9 -n -c "$file" | wc -c)))
    br=$((br + $(brotli -q 11 -c "$file" | wc -c)))
  done
  awk -v n="$2" -v r="$raw" -v g="$gz" -v b="$br" 'BEGIN {
    printf "%-26s %6.2f MB raw, %5.2f MB gzip -9, %5.2f MB brotli -q 11\n", n, r / 1e6, g / 1e6, b / 1e6 }'
}
weigh "$site" "page ($(ls "$site" | wc -l) files):"
for file in "$site"/*.wasm "$site"/*.js; do
  weigh_one=$(mktemp -d)
  cp "$file" "$weigh_one"/
  weigh "$weigh_one" "  $(basename "$file"):"
  rm -rf "$weigh_one"
done
weigh "$floor" "bare window page:"
/usr/bin/python3 bench/web_launch.py "$site" "$floor" "${1:-7}"
