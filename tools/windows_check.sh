#!/usr/bin/env bash
# The Windows program under Wine against the Linux program, end to end:
#   tools/windows_check.sh LINUX_BIN WINDOWS_RUN [CORPUS_DIR]
# WINDOWS_RUN runs the .exe with its arguments (the build's tuvero-wine).
# 1. tools/compare_outputs.sh over examples/ and the whole corpus: every
#    output file, the console text and the exit status the same.
# 2. Modules whose samples all have names, backward: the same bytes with no
#    made-up DMI name to mask.
# 3. Drop-style: the song given as a full Windows path (Z:\...\demo.dmm, Wine
#    maps Z: to /) from another folder finds its DMIs beside it and writes
#    the XM beside it, the bytes of the Linux run's.
# Exit status: 0 the same, 1 differences, 77 no Linux program to compare with.
set -uo pipefail

[[ $# -eq 2 || $# -eq 3 ]] || { echo "usage: $0 LINUX_BIN WINDOWS_RUN [CORPUS_DIR]" >&2; exit 2; }
corpus=${3:-}
if [[ ! -x $1 ]]; then
  echo "skipped: no Linux program at $1 to compare with (run cmake --workflow --preset default first)"
  exit 77
fi
[[ -x $2 ]] || { echo "$0: not an executable: $2" >&2; exit 2; }
# Absolute, as the runs start in folders of their own.
linux=$(cd "$(dirname -- "$1")" && pwd)/$(basename -- "$1")
windows=$(cd "$(dirname -- "$2")" && pwd)/$(basename -- "$2")
repo=$(cd "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
examples=$repo/examples
work=$(mktemp -d) || exit 2
trap 'rm -rf -- "$work"' EXIT
failed=0

fail() {
  echo "DIFFERENT: $*"
  failed=1
}

if [[ -n $corpus && -d $corpus ]]; then
  "$repo/tools/compare_outputs.sh" "$linux" "$windows" "$corpus" || failed=1
else
  echo "note: no corpus at '${corpus}', examples only"
  # An empty corpus folder: compare_outputs takes no corpus as a setup error.
  mkdir -p "$work/no-corpus"
  "$repo/tools/compare_outputs.sh" "$linux" "$windows" "$work/no-corpus" || failed=1
fi

# Runs BIN in a fresh folder holding copies of the inputs; the folder's files
# and the console text are left in OUT.
run_in() {
  local out=$1 bin=$2
  shift 2
  local -a inputs=()
  while [[ $1 != -- ]]; do inputs+=("$1"); shift; done
  shift
  mkdir -p "$out/files"
  local i
  for i in "${inputs[@]}"; do cp -- "$i" "$out/files/"; done
  (cd "$out/files" && "$bin" "$@" >"../console" 2>/dev/null </dev/null)
  echo $? >"$out/status"
}

same_runs() {
  local what=$1 a=$2 b=$3
  diff -r -q "$a/files" "$b/files" >/dev/null || fail "$what: files $(diff -r -q "$a/files" "$b/files" | head -n 3)"
  cmp -s "$a/console" "$b/console" || fail "$what: console text"
  cmp -s "$a/status" "$b/status" || fail "$what: exit status"
}

if [[ -n $corpus && -d $corpus ]]; then
  for name in m__lind.mod ft2_delay_envelope_on.xm; do
    module=$corpus/good/$name
    if [[ ! -f $module ]]; then
      echo "note: $module is not in the corpus"
      continue
    fi
    run_in "$work/named-$name/linux" "$linux" "$module" -- "$name"
    run_in "$work/named-$name/windows" "$windows" "$module" -- "$name"
    if ls "$work/named-$name/linux/files" | grep -q '^DMIU'; then fail "$name: a sample without a name"; fi
    same_runs "backward $name" "$work/named-$name/linux" "$work/named-$name/windows"
  done
fi

# Drop-style: full path, started from another folder.
drop=$work/drop
mkdir -p "$drop/song" "$drop/elsewhere" "$drop/linux"
cp -- "$examples"/demo.dmm "$examples"/BASS "$examples"/DRUM "$examples"/LEAD "$examples"/PAD "$drop/song/"
cp -- "$drop/song"/* "$drop/linux/"
windows_path="Z:${drop//\//\\}\\song\\demo.dmm"
(cd "$drop/elsewhere" && "$windows" "$windows_path" >"$drop/windows.console" 2>/dev/null </dev/null) ||
  fail "drop-style: exit status $?"
(cd "$drop/linux" && "$linux" demo.dmm >"$drop/linux.console" 2>/dev/null </dev/null)
if [[ ! -f $drop/song/demo.xm ]]; then
  fail "drop-style: no demo.xm beside the song"
else
  cmp -s "$drop/song/demo.xm" "$drop/linux/demo.xm" || fail "drop-style: demo.xm bytes"
fi
[[ -z $(ls -A "$drop/elsewhere") ]] || fail "drop-style: files in the starting folder: $(ls -A "$drop/elsewhere")"
grep -q '^Warning' "$drop/windows.console" && fail "drop-style: $(grep '^Warning' "$drop/windows.console" | head -n 1)"
# The console names the song and the XM by their full paths; the rest reads
# the same.
SONG=$windows_path XM=${windows_path%.dmm}.xm perl -pe 's/\Q$ENV{SONG}\E/demo.dmm/g; s/\Q$ENV{XM}\E/demo.xm/g' \
  "$drop/windows.console" >"$drop/windows.normalised"
cmp -s "$drop/windows.normalised" "$drop/linux.console" ||
  fail "drop-style: console text $(diff "$drop/linux.console" "$drop/windows.normalised" | head -n 4)"

if [[ $failed -eq 0 ]]; then echo "windows_check: the Windows program matches the Linux program"; fi
exit $failed
