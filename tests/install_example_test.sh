#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds examples/bake-one against it twice (through
# the CMake package and through pkg-config) and checks that both print exactly the tool's files.
#   install_example_test.sh CMAKE BUILD_DIR EXAMPLE_DIR WORK_DIR SAMPLE_BAKE_DIR
# Environment: CXX the compiler; MODULE_PYTHON, when set, the interpreter for which the Python
# module was built (its installed copy must import).
set -euo pipefail
cmake=$1 build=$2 example=$3 work=$4 bake=$5

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

# The library directory is lib/ or lib/<multiarch>/, as GNUInstallDirs chose for the build's prefix.
libdir=$(dirname "$(find "$prefix" -name libfennistock_common.a | head -n 1)")
for f in "$prefix/bin/strewmill" "$libdir/libfennistock_common.a" "$libdir/libfennistock_dat.a" \
         "$libdir/libfennistock_strewmill.a" "$libdir/cmake/fennistock/fennistockConfig.cmake" \
         "$libdir/pkgconfig/fennistock-strewmill.pc" "$prefix/include/fennistock/strewmill/baker.h" \
         "$prefix/include/fennistock/dat/lib.h" "$prefix/include/fennistock/common/error.h"; do
  [ -e "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
# Nothing but the public parts: no test support, tests or benchmarks.
if find "$prefix" -name '*testing*' -o -name '*_tests' -o -name '*_bench' | grep -q .; then
  fail "test or benchmark files installed: $(find "$prefix" -name '*testing*' -o -name '*_tests' -o -name '*_bench')"
fi

"$cmake" -S "$example" -B "$work/example" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/example-configure.log"
"$cmake" --build "$work/example" >"$work/example-build.log"
programs=("$work/example/bake-one")

if command -v pkg-config >/dev/null; then
  flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs fennistock-strewmill)
  # shellcheck disable=SC2086  # the flags are a list of words
  "$CXX" -std=c++20 -O2 "$example/main.cpp" $flags -o "$work/bake-one-pc"
  programs+=("$work/bake-one-pc")
else
  echo "pkg-config not installed: its file is not checked" >&2
fi

world="$bake/world"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  for mode in ace-compat strict; do
    for expected in "$bake/$mode"/*.scenery.jsonl; do
      lb=$(basename "$expected" .scenery.jsonl)
      # The mode argument in the tool's other spelling for ace-compat, and omitted once.
      args=("$world" "$lb" "$mode")
      [ "$mode" = ace-compat ] && [ "$lb" = 0xA9B0 ] && args=("$world" "$lb")
      [ "$mode" = ace-compat ] && [ "$lb" = 0xA9B1 ] && args=("$world" "${lb#0x}" ace_compat)
      status=0
      "$program" "${args[@]}" >"$work/out" 2>"$work/err" || status=$?
      if [ "$status" -ne 0 ]; then
        fail "$name ${args[*]}: exit $status ($(cat "$work/err"))"
      elif ! cmp -s "$work/out" "$expected"; then
        fail "$name ${args[*]}: output differs from $expected"
      fi
    done
  done

  # Absent terrain: nothing on stdout, a note on stderr, success.
  status=0
  "$program" "$world" 0x0101 >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || fail "$name absent terrain: exit $status"
  [ ! -s "$work/out" ] || fail "$name absent terrain: wrote to stdout"
  grep -q '0x0101FFFF' "$work/err" || fail "$name absent terrain: no note on stderr: $(cat "$work/err")"

  # A failure: exit 1 and the error report with its causes.
  status=0
  "$program" "$work/no-such-dir" 0xA9B0 >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "$name missing directory: exit $status"
  grep -q '^Error: open ' "$work/err" && grep -q '^Caused by:' "$work/err" &&
    grep -q 'No such file or directory (os error 2)' "$work/err" ||
    fail "$name missing directory: report: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$name missing directory: wrote to stdout"

  # Bad usage: exit 2.
  for args in "" "$world" "$world 0x10000" "$world zz" "$world -1" "$world 0x" "$world 0xA9B0 Strict" \
              "$world 0xA9B0 strict extra"; do
    status=0
    # shellcheck disable=SC2086  # each case is a list of words
    "$program" $args >/dev/null 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "$name usage '$args': exit $status, expected 2"
  done
done

# The installed Python module imports from the prefix's Python directory.
if [ -n "${MODULE_PYTHON:-}" ]; then
  module=$(find "$prefix" -name 'strewmill*.so' | head -n 1)
  if [ -z "$module" ]; then
    fail "Python module not installed"
  else
    PYTHONPATH=$(dirname "$module") "$MODULE_PYTHON" -c "
import strewmill, sys
b = strewmill.Baker(sys.argv[1])
sys.stdout.buffer.write(strewmill.jsonl(b.bake(0xA9B2, 'strict')))" "$world" >"$work/out" ||
      fail "installed Python module does not run"
    cmp -s "$work/out" "$bake/strict/0xA9B2.scenery.jsonl" || fail "installed Python module: output differs"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "installed package: example (CMake and pkg-config builds) matches the tool"
