#!/usr/bin/env bash
# Builds every libFuzzer target (tests/fuzz/*_fuzz.cpp, each linked against the back end) with
# clang, AddressSanitizer and UBSan into build/fuzz/, and runs each for the given number of
# seconds (default 60) from its seeds (tests/fuzz/seeds/NAME/) and dictionary (NAME.dict, if
# any). Findings are written to build/fuzz/. The test command only replays the seeds.
#   tests/fuzz/run.sh [SECONDS] [NAME...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
out=build/fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
if [ ${#targets[@]} -eq 0 ]; then echo "no fuzz targets in tests/fuzz/"; exit 1; fi

cmake -S . -B "$out" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" \
  -DTARVOLIN_GUI=OFF -DTARVOLIN_LIBFUZZER=ON >/dev/null
ninja -C "$out" -j "$(nproc)" "${targets[@]}"

status=0
for name in "${targets[@]}"; do
  echo "== running $name for ${seconds}s"
  mkdir -p "$out/corpus/$name"
  dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  "$out/tests/$name" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$out/$name-" "$out/corpus/$name" "tests/fuzz/seeds/$name" || status=1
done
exit $status
