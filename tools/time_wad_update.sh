#!/usr/bin/env bash
# Updates a WAD archive of SIZE MiB (default 1024: one lump of zeros, written
# sparse) with one song, and reports the time and the process's peak memory
# (release build). Fails when the update errs, the old bytes do not come
# through, or the peak memory reaches 64 MiB: the old archive is streamed,
# never held.
#   tools/time_wad_update.sh [build folder] [SIZE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
mib=${2:-1024}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"; }
size=$((mib * 1048576))
{ printf PWAD; le32 1; le32 $((12 + size)); } > big.wad
truncate -s $((12 + size)) big.wad
{ le32 12; le32 "$size"; printf 'BIG\0\0\0\0\0'; } >> big.wad

"$build/tuvero" -o song.xm "$root/examples/demo.dmm" > /dev/null
start=$(date +%s%N)
/usr/bin/time -f %M -o rss "$build/tuvero" -y -w big.wad song.xm > log
end=$(date +%s%N)
ms=$(((end - start) / 1000000))
kib=$(tail -1 rss)
grep -q '^Error: ' log && { cat log; echo "wad update: conversion failed"; exit 1; }
"$build/tuvero" big.wad | grep -qx SONG || { echo "wad update: the song is not listed"; exit 1; }
[ "$(head -c 4 big.wad)" = PWAD ] || { echo "wad update: signature lost"; exit 1; }
cmp -s -i 12:0 -n "$size" big.wad /dev/zero || { echo "wad update: the old lump changed"; exit 1; }
echo "wad update (${mib} MiB archive): ${ms} ms, peak memory ${kib} KiB"
[ "$kib" -lt 65536 ]
