#!/usr/bin/env bash
# One change-watcher check over 10,000 files against a bare loop of 10,000 stat calls.
# Usage: bench/bench_watch.sh [BUILD_DIR]     (default out/default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../out/default}
work=/tmp/zvk-bench-watch
python3 "$here/../../shared/bench/gensite.py" --out "$work/dev" --folders 500 --pages-per-folder 20 \
  --page-kb 1 --force >/dev/null
"$build/bench/watch_bench" "$work/dev" 51
