#!/usr/bin/env bash
# Test fixture: a small sample world and the tool's files for it in both modes.
#   sample_bake.sh SAMPLE_WORLD STREWMILL DIR
# writes DIR/world (the archives) and DIR/ace-compat, DIR/strict (the tool's output directories).
# The world covers 0xA9B0..0xAAB3 (eight landblocks, with buildings); 0x0101 has no terrain.
set -euo pipefail
sample_world=$1 strewmill=$2 dir=$3

rm -rf "$dir"
mkdir -p "$dir"
"$sample_world" --out "$dir/world" --seed 2 --landblocks 0xA9B0..0xAAB3 \
  --portal-mb 2 --cell-mb 1 --local-mb 1 >/dev/null
for mode in ace-compat strict; do
  "$strewmill" --dat-dir "$dir/world" --landblocks 0xA9B0..0xAAB3 --mode "$mode" --out "$dir/$mode" 2>/dev/null
done
n=$(find "$dir/ace-compat" -name '*.scenery.jsonl' | wc -l)
if [ "$n" -ne 8 ]; then
  echo "sample_bake: expected 8 baked landblocks, found $n" >&2
  exit 1
fi
