#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) into build/fuzz/ and runs
# each for the given number of seconds (default 60). Findings are written to build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build/fuzz
mkdir -p "$out"

flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -Isrc)
# What each target needs of the back end.
settings_sources=(src/settings.cpp src/database.cpp src/job.cpp src/app_error.cpp src/utf8.cpp
                  src/platform/sys_error_posix.cpp)
friendly_sources=(src/friendly_error.cpp src/utf8.cpp)

build() {
  local name=$1; shift
  echo "== building $name"
  clang++ "${flags[@]}" "tests/fuzz/$name.cpp" "$@" -o "$out/$name" -lsqlite3 -pthread
}
build settings_fuzz "${settings_sources[@]}" & first=$!
build friendly_error_fuzz "${friendly_sources[@]}" & second=$!
wait "$first" && wait "$second"

status=0
for name in settings_fuzz friendly_error_fuzz; do
  echo "== running $name for ${seconds}s"
  mkdir -p "$out/corpus/$name"
  dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  "$out/$name" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$out/$name-" "$out/corpus/$name" "tests/fuzz/seeds/$name" || status=1
done
exit $status
