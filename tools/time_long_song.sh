#!/usr/bin/env bash
# Times the whole process on a 65535-word song at -q 1 -r 1024 (release
# build). Fails when the conversion errs or takes a second or more.
#   tools/time_long_song.sh [build folder]
set -euo pipefail
build=${1:-build/default}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_examples" --long "$work/long.dmm"
start=$(date +%s%N)
"$build/tuvero" -q 1 -r 1024 -o "$work/long.xm" "$work/long.dmm" >"$work/log"
end=$(date +%s%N)
ms=$(( (end - start) / 1000000 ))
grep -q '^Error: ' "$work/log" && { echo "long song: conversion failed"; exit 1; }
echo "long song (65535 words, -q 1 -r 1024): ${ms} ms"
[ "$ms" -lt 1000 ]
