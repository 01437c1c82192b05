#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz) and runs each one, starting from the seeds in
# fuzz/corpus/<target>/ (copied, so the repository is not changed).
# Usage: fuzz/run.sh [SECONDS_EACH] [RUNS]     default 8 seconds each, no run limit
#   the CI run:   fuzz/run.sh 8
#   a long run:   fuzz/run.sh 1800 10000000    (each target until 10 million runs or 30 minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-8}
runs=${2:--1}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
work=$(mktemp -d /tmp/zvk-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
for target in placeva placemb stamping ini cmdline integer updatereply; do
  mkdir -p "$work/$target"
  cp fuzz/corpus/"$target"/* "$work/$target"/
  if ! out/fuzz/fuzz/${target}_fuzz "$work/$target" -max_total_time="$seconds" -runs="$runs" \
        -rss_limit_mb=2048 -timeout=120 -print_final_stats=1 -artifact_prefix="$work/$target-" \
        >"$work/$target.log" 2>&1; then
    echo "FAILED: $target"; tail -40 "$work/$target.log"; status=1
  fi
  printf '%-12s %12s runs  %s\n' "$target" \
    "$(grep -oE 'number_of_executed_units: +[0-9]+' "$work/$target.log" | awk '{print $2}')" \
    "$(grep -oE 'peak_rss_mb: +[0-9]+' "$work/$target.log" | awk '{print $2 " MB peak"}')"
done
exit $status
