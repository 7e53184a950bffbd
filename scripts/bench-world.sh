#!/usr/bin/env bash
# The whole-world benchmark, on two synthetic worlds: the sample world and the dense one (heavy
# models, fuller scenes). For each it bakes all 65,536 landblocks and sets the wall time against
# the floor this machine allows for the same work, measured in the same run: hashing the three
# archives (the bake fingerprints them) plus copying the output tree (cp -r).
#
#   scripts/bench-world.sh [BUILD_DIR]     (default build-bench, configured with the benchmarks)
#
# Figures, and the targets they are held against (a missed target is reported, never an error):
#   - whole world with the output in RAM (/dev/shm when present): <= 1.25 x the floor in RAM;
#     the same with the output on disk (under BUILD_DIR) is printed beside it;
#   - a one-landblock run: <= 0.6 x the time of `openssl dgst -sha256` of the three archives;
#   - peak resident memory of the whole-world bake: <= 256 MiB;
#   - cost per landblock at 1,024, 16,384 and 65,536 landblocks (beyond the one-landblock run):
#     flat, the last no more than 1.25 x the least of the others. (The first pays for decoding most
#     of the world's models, which later landblocks find in the caches, so it is the highest.)
#
# Each world (about 1.9 GB) is generated once and kept: the sample world under BUILD_DIR/world
# (scripts/bench-tools.sh uses it too), the dense one under BUILD_DIR/world-dense. The output
# trees are temporary and removed at exit.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-${BENCH_BUILD:-build-bench}}
tools="$build/apps/fennistock-tools"
world_kb=$((2000 * 1024))  # room a world needs on disk, with a margin
out_kb=$((1200 * 1024))    # room one output tree needs (the dense world's is about 1.1 GB)

for bin in strewmill sample-world; do
  [ -x "$tools/$bin" ] || { echo "bench-world: $tools/$bin missing; build $build first" >&2; exit 1; }
done

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
elapsed() { calc "$2 - $1"; }
holds() { [ "$(calc "($1) ? 1 : 0")" = 1.000000 ]; }
avail_kb() { df -Pk "$1" | awk 'NR == 2 { print $4 }'; }
verdict() { if holds "$1"; then echo "met"; else echo "MISSED"; fi; }


# RAM for the output trees when /dev/shm is there and has room for an output and its copy.
ram=""
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(avail_kb /dev/shm)" -ge $((2 * out_kb)) ]; then
  ram=$(mktemp -d /dev/shm/strewmill-bench.XXXXXX)
fi
disk=$(mktemp -d "$build/bench-world.XXXXXX")
cleanup() {
  echo "== removing the output trees"
  rm -rf "$disk"
  [ -n "$ram" ] && rm -rf "$ram"
  return 0
}
trap cleanup EXIT

# Runs strewmill over `rect` into `out` and sets $run_s (wall seconds), $run_kb (peak RSS) and
# $run_cpu; the output tree is left in place.
bake() {
  local world=$1 rect=$2 out=$3 timing="$disk/time.txt"
  rm -rf "$out"
  sync
  local t0 t1
  t0=$(now)
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v -o "$timing" "$tools/strewmill" --dat-dir "$world" --landblocks "$rect" --out "$out" \
      2>"$disk/bake.err" || { cat "$disk/bake.err" >&2; return 1; }
    t1=$(now)
    run_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$timing")
    run_cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.2f s user + %.2f s sys", u, s}' "$timing")
  else
    # Without GNU time: the kernel's high-water mark, read while the process lives.
    "$tools/strewmill" --dat-dir "$world" --landblocks "$rect" --out "$out" 2>"$disk/bake.err" &
    local pid=$! hwm
    run_kb=0
    run_cpu="cpu time not measured"
    while kill -0 "$pid" 2>/dev/null; do
      hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
      [ -n "$hwm" ] && [ "$hwm" -gt "$run_kb" ] && run_kb=$hwm
      sleep 0.05
    done
    wait "$pid" || { cat "$disk/bake.err" >&2; return 1; }
    t1=$(now)
  fi
  run_s=$(elapsed "$t0" "$t1")
}

# Sets $hash_s: openssl dgst -sha256 of the three archives of `world`.
hash_archives() {
  local world=$1 t0 t1
  t0=$(now)
  openssl dgst -sha256 "$world"/client_portal.dat "$world"/client_cell_1.dat "$world"/client_local_English.dat >/dev/null
  t1=$(now)
  hash_s=$(elapsed "$t0" "$t1")
}

# Sets $copy_s: cp -r of the tree `from` to `to`.
copy_tree() {
  local t0 t1
  sync
  t0=$(now)
  cp -r "$1" "$2"
  t1=$(now)
  copy_s=$(elapsed "$t0" "$t1")
  rm -rf "$2"
}

summary=()

bench_profile() {
  local profile=$1 world="$build/world"
  [ "$profile" = sample ] || world="$build/world-$profile"
  echo
  echo "===== $profile world"
  if [ ! -f "$world/client_local_English.dat" ]; then
    local free_kb
    free_kb=$(avail_kb "$build")
    if [ "$free_kb" -lt "$world_kb" ]; then
      echo "   skipped: generating the $profile world needs about $((world_kb / 1024)) MiB under $build, $((free_kb / 1024)) MiB free"
      summary+=("$profile: skipped (no room for the world)")
      return 0
    fi
    echo "== generating the $profile world under $world (once; $((free_kb / 1024)) MiB free)"
    rm -rf "$world.partial"
    "$tools/sample-world" --out "$world.partial" --seed 1 --profile "$profile" --landblocks 0x0000..0xFFFF
    rm -rf "$world"
    mv "$world.partial" "$world"
  fi
  du -sh "$world"

  # Warm the page cache so neither side pays for the first read from disk.
  cat "$world"/*.dat >/dev/null

  local base="${ram:-$disk}"
  [ -n "$ram" ] || echo "   note: no room in /dev/shm; the \"RAM\" figures below are on disk"

  echo "== one landblock (0xA9B4) against openssl dgst -sha256 of the archives, best of 3 each"
  local one_s="" best_hash="" k
  for k in 1 2 3; do
    hash_archives "$world"
    [ -z "$best_hash" ] || holds "$hash_s < $best_hash" && best_hash=$hash_s
    bake "$world" 0xA9B4 "$base/one"
    [ -z "$one_s" ] || holds "$run_s < $one_s" && one_s=$run_s
  done
  rm -rf "$base/one"

  echo "== cost per landblock at 1,024 and 16,384 landblocks (output in RAM)"
  bake "$world" 0x0000..0x03FF "$base/out"
  local t1k=$run_s
  bake "$world" 0x0000..0x3FFF "$base/out"
  local t16k=$run_s

  echo "== whole world, output in RAM: floor (sha256 + cp -r) and bake"
  hash_archives "$world"
  local ram_hash=$hash_s
  bake "$world" 0x0000..0xFFFF "$base/out"
  local ram_bake=$run_s peak_kb=$run_kb cpu=$run_cpu
  grep -o 'strewmill done: .*' "$disk/bake.err" || true
  copy_tree "$base/out" "$base/copy"
  local ram_copy=$copy_s
  local files bytes
  files=$(find "$base/out" -type f | wc -l)
  bytes=$(du -sb "$base/out" | cut -f1)
  rm -rf "$base/out"

  local disk_note=""
  local disk_bake="" disk_hash="" disk_copy=""
  if [ "$(avail_kb "$disk")" -ge $((2 * out_kb)) ]; then
    echo "== whole world, output on disk under $build: floor and bake"
    hash_archives "$world"
    disk_hash=$hash_s
    bake "$world" 0x0000..0xFFFF "$disk/out"
    disk_bake=$run_s
    copy_tree "$disk/out" "$disk/copy"
    disk_copy=$copy_s
    rm -rf "$disk/out"
  else
    disk_note="skipped (no room for two output trees under $build)"
  fi

  local floor ratio one_ratio per1k per16k per64k flat peak_mb
  floor=$(calc "$ram_hash + $ram_copy")
  ratio=$(calc "$ram_bake / $floor")
  one_ratio=$(calc "$one_s / $best_hash")
  per1k=$(calc "($t1k - $one_s) / 1023 * 1e6")
  per16k=$(calc "($t16k - $one_s) / 16383 * 1e6")
  per64k=$(calc "($ram_bake - $one_s) / 65535 * 1e6")
  flat=$(calc "$per64k / ($per1k < $per16k ? $per1k : $per16k)")
  peak_mb=$(calc "$peak_kb / 1024")

  echo
  printf -- '--- %s world: %d files, %.1f MiB written\n' "$profile" "$files" "$(calc "$bytes / 1048576")"
  printf 'whole world, RAM:   bake %6.2f s (%s), floor %6.2f s = sha256 %.2f s + cp -r %.2f s: %.2f x floor (target <= 1.25: %s)\n' \
    "$ram_bake" "$cpu" "$floor" "$ram_hash" "$ram_copy" "$ratio" "$(verdict "$ratio <= 1.25")"
  if [ -n "$disk_bake" ]; then
    local dfloor
    dfloor=$(calc "$disk_hash + $disk_copy")
    printf 'whole world, disk:  bake %6.2f s, floor %6.2f s = sha256 %.2f s + cp -r %.2f s: %.2f x floor\n' \
      "$disk_bake" "$dfloor" "$disk_hash" "$disk_copy" "$(calc "$disk_bake / $dfloor")"
  else
    echo "whole world, disk:  $disk_note"
  fi
  printf 'one landblock:      %6.3f s against sha256 of the archives %.3f s: %.2f x (target <= 0.6: %s)\n' \
    "$one_s" "$best_hash" "$one_ratio" "$(verdict "$one_ratio <= 0.6")"
  printf 'peak RSS:           %6.1f MiB (target <= 256: %s)\n' "$peak_mb" "$(verdict "$peak_mb <= 256")"
  printf 'per landblock:      %.1f us at 1,024, %.1f us at 16,384, %.1f us at 65,536 (%.1f us each beyond 16,384): %.2f x (target flat, <= 1.25: %s)\n' \
    "$per1k" "$per16k" "$per64k" "$(calc "($ram_bake - $t16k) / 49152 * 1e6")" "$flat" "$(verdict "$flat <= 1.25")"
  summary+=("$(printf '%-6s RAM %.2f x floor (%.2f s / %.2f s), one LB %.2f x sha256, peak %.0f MiB, per LB %.0f/%.0f/%.0f us' \
    "$profile" "$ratio" "$ram_bake" "$floor" "$one_ratio" "$peak_mb" "$per1k" "$per16k" "$per64k")")
}

bench_profile sample
bench_profile dense

echo
echo "===== summary"
for line in "${summary[@]}"; do echo "$line"; done
[ "$(awk '{print $1}' /proc/loadavg | cut -d. -f1)" -lt "$(nproc)" ] ||
  echo "note: load average $(cut -d' ' -f1 /proc/loadavg) at the end; other work was running"
exit 0
