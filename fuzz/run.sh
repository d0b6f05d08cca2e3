#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds each, with the memory and time
# limits the program must stay within. New inputs go into a scratch folder;
# the seed corpora are read only. Exits non-zero on any finding.
#   fuzz/run.sh SECONDS [scratch folder]
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS [scratch folder]}
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${2:-$(mktemp -d)}
mkdir -p "$scratch"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

corpus="$root/../shared/corpus"
seeds_for() {
  case "$1" in
    fuzz_dmm | fuzz_wad) echo "$root/examples" ;;
    fuzz_module) echo "$corpus/good $corpus/bad $corpus/s3m-it/good $corpus/s3m-it/bad" ;;
  esac
}

status=0
for target in fuzz_dmm fuzz_wad fuzz_module; do
  work="$scratch/$target"
  mkdir -p "$work/new" "$work/artifacts"
  seeds=()
  for d in $(seeds_for "$target"); do [ -d "$d" ] && seeds+=("$d"); done
  echo "== $target: ${seconds}s"
  if ! "$root/build/fuzz/fuzz/$target" "$work/new" "${seeds[@]}" \
      -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 \
      -artifact_prefix="$work/artifacts/" -print_final_stats=1 >"$work/log" 2>&1; then
    status=1
    echo "!! $target found a problem; see $work/log and $work/artifacts/"
    tail -n 40 "$work/log"
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$work/log" || true
  fi
done
exit $status
