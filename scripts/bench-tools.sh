#!/usr/bin/env bash
# The companion tools' benchmark on the full-size sample world (the one scripts/bench-world.sh
# uses): a whole-world bake, then strewmill-verify of its tree with --dat-dir (target: at most 1.5
# times the bake) and strewmill-map of the whole world at 4 px per landblock, a 1024 x 1024
# image (target: at most the bake's time).
#
#   scripts/bench-tools.sh [BUILD_DIR]     (default build-bench; WORLD=DIR uses another world)
#
# The world (about 1.85 GB) is generated once under BUILD_DIR/world and kept; the output tree and
# the map are temporary and removed at exit.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-${BENCH_BUILD:-build-bench}}
tools="$build/apps/fennistock-tools"
world=${WORLD:-$build/world}
rect=0x0000..0xFFFF

for bin in strewmill strewmill-verify strewmill-map sample-world; do
  [ -x "$tools/$bin" ] || { echo "bench-tools: $tools/$bin missing; build $build first" >&2; exit 1; }
done

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

if [ ! -f "$world/client_local_English.dat" ]; then
  echo "== generating the full sample world under $world (once)"
  rm -rf "$world.partial"
  "$tools/sample-world" --out "$world.partial" --seed 1 --landblocks "$rect"
  rm -rf "$world"
  mv "$world.partial" "$world"
fi

work=$(mktemp -d "$build/bench-tools.XXXXXX")
trap 'echo "== removing $work"; rm -rf "$work"' EXIT

# timed NAME COMMAND...: runs the command with its output in $work/NAME.out and .err, after
# flushing dirty pages so no step pays for the write-back of the one before; sets wall_s, cpu
# and peak_mb.
timed() {
  local name=$1
  shift
  sync
  local t0 t1
  t0=$(date +%s.%N)
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err"
    cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.2f s user + %.2f s sys", u, s}' \
      "$work/$name.time")
    peak_mb=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$work/$name.time")
  else
    "$@" >"$work/$name.out" 2>"$work/$name.err"
    cpu="cpu time not measured"
    peak_mb="?"
  fi
  t1=$(date +%s.%N)
  wall_s=$(calc "$t1 - $t0")
}

# Warm the page cache so no step pays for the first read of the archives from disk.
cat "$world"/*.dat >/dev/null
echo "== cores usable: $(nproc); load average at the start: $(cut -d' ' -f1 /proc/loadavg)"

echo "== bake: strewmill --landblocks $rect"
timed bake "$tools/strewmill" --dat-dir "$world" --landblocks "$rect" --out "$work/out"
bake_s=$wall_s
printf 'bake:    %8.2f s wall (%s), peak RSS %s MiB\n' "$bake_s" "$cpu" "$peak_mb"
tail -n 1 "$work/bake.err"

echo "== verify: strewmill-verify --out OUT --dat-dir WORLD"
timed verify "$tools/strewmill-verify" --out "$work/out" --dat-dir "$world" || true
verify_s=$wall_s
printf 'verify:  %8.2f s wall (%s), peak RSS %s MiB\n' "$verify_s" "$cpu" "$peak_mb"
tail -n 1 "$work/verify.out"

echo "== map: strewmill-map --landblocks $rect --px 4"
timed map "$tools/strewmill-map" --dat-dir "$world" --landblocks "$rect" --png "$work/map.png" --px 4
map_s=$wall_s
printf 'map:     %8.2f s wall (%s), peak RSS %s MiB\n' "$map_s" "$cpu" "$peak_mb"
tail -n 1 "$work/map.err"

verify_ratio=$(calc "$verify_s / $bake_s")
map_ratio=$(calc "$map_s / $bake_s")
echo
printf 'verify / bake: %5.2f   (target <= 1.50)\n' "$verify_ratio"
printf 'map / bake:    %5.2f   (target <= 1.00)\n' "$map_ratio"
[ "$(awk '{print $1}' /proc/loadavg | cut -d. -f1)" -lt "$(nproc)" ] ||
  echo "   note: load average $(cut -d' ' -f1 /proc/loadavg) at the end; other work was running"
ok=1
grep -q ' 0 with problems$' "$work/verify.out" || { echo "   verify found problems in a fresh bake"; ok=0; }
[ "$(calc "$verify_ratio <= 1.5")" = 1.000000 ] || { echo "   verify above its target"; ok=0; }
[ "$(calc "$map_ratio <= 1.0")" = 1.000000 ] || { echo "   map above its target"; ok=0; }
[ $ok = 1 ] && echo "   all targets met"
exit 0
