#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The web page's benchmarks, on the site that ./web.sh builds:
# - its weight, raw and as a server sends it under gzip -9 and brotli -q 11
#   (each file on its own, at the strongest setting), the whole site and each
#   of its files of 1 kB or more (kB = 1000 bytes); the whole site, since the
#   first visit downloads every file for use offline (the service worker
#   keeps them all), but for the source archive, which a visitor downloads
#   only by its link;
# - its start in headless Chromium, from the navigation's start to a working
#   Calcola, against the first paint of the same page with no script
#   (bench/web_launch.py).
# Usage: bench/web.sh [RUNS]     (RUNS of each page, default 7)
# Another build of the page is measured against the same floor with
#   bench/web_launch.py --floor-of build/web/site [--working first-draw] SITE
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$([ -n "${CI:-}" ] && echo web-ci || echo web)
site=build/$preset/site
[ -f "$site/index.html" ] || { echo "bench/web.sh: no $site/index.html: run ./web.sh first" >&2; exit 1; }
for tool in gzip brotli; do
  command -v "$tool" >/dev/null || { echo "bench/web.sh: $tool is missing (tools/setup.sh --web)" >&2; exit 1; }
done

# One line per file: brotli gzip raw name, in bytes.
sizes=$(cd "$site" && find . -type f ! -name '*.tar.xz' -printf '%P\n' | LC_ALL=C sort | while IFS= read -r file; do
  printf '%d %d %d %s\n' "$(brotli -q 11 -c "$file" | wc -c)" "$(gzip -9 -n -c "$file" | wc -c)" \
    "$(stat -c %s "$file")" "$file"
done)
sort -k1,1nr <<<"$sizes" | awk -v site="$site" '
  function kb(n) { return sprintf("%8.1f", n / 1000) }
  { br += $1; gz += $2; raw += $3; files++
    if ($3 >= 1000) {
      name = $4; for (i = 5; i <= NF; i++) name = name " " $i
      line[++big] = sprintf("  %-30s %s %s %s", name, kb($3), kb($2), kb($1))
    } else { small++; sbr += $1; sgz += $2; sraw += $3 } }
  END {
    printf "weight of %s, in kB (1000 bytes):\n", site
    printf "  %-30s %8s %8s %8s\n", "", "raw", "gzip -9", "brotli"
    printf "  %-30s %s %s %s\n", "the whole site (" files " files)", kb(raw), kb(gz), kb(br)
    for (i = 1; i <= big; i++) print line[i]
    if (small) printf "  %-30s %s %s %s\n", small " files under 1 kB", kb(sraw), kb(sgz), kb(sbr)
    printf "goal: the whole site at most 150 kB under brotli -q 11: %s\n", br <= 150000 ? "met" : "NOT met"
  }'

/usr/bin/python3 bench/web_launch.py --runs "${1:-7}" "$site"
