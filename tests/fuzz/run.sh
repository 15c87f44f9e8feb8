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
probe_sources=(src/media/media_info.cpp src/pdf/output_names.cpp src/job.cpp src/utf8.cpp)
requests_sources=(src/media/media_requests.cpp src/record_reader.cpp "${settings_sources[@]}")
pdf_request_sources=(src/pdf/pdf_request.cpp src/pdf/output_names.cpp src/record_reader.cpp
                     "${settings_sources[@]}")
layout_sources=(src/pdf/layout_lines.cpp src/pdf/layout_blocks.cpp src/pdf/unicode_class.cpp
                src/pdf/text_writer.cpp src/pdf/word_writer.cpp src/pdf/zip_package.cpp
                src/pdf/output_names.cpp src/base64.cpp src/utf8.cpp src/platform/file_posix.cpp
                src/platform/sys_error_posix.cpp)
targets=(settings_fuzz friendly_error_fuzz media_probe_fuzz media_requests_fuzz
         page_ranges_fuzz pdf_request_fuzz layout_fuzz)

build() {
  local name=$1; shift
  echo "== building $name"
  clang++ "${flags[@]}" "tests/fuzz/$name.cpp" "$@" -o "$out/$name" -lsqlite3 -lzip -licuuc -pthread
}
pids=()
build settings_fuzz "${settings_sources[@]}" & pids+=($!)
build friendly_error_fuzz "${friendly_sources[@]}" & pids+=($!)
build media_probe_fuzz "${probe_sources[@]}" & pids+=($!)
build media_requests_fuzz "${requests_sources[@]}" & pids+=($!)
build page_ranges_fuzz "${pdf_request_sources[@]}" & pids+=($!)
build pdf_request_fuzz "${pdf_request_sources[@]}" & pids+=($!)
build layout_fuzz "${layout_sources[@]}" & pids+=($!)
for pid in "${pids[@]}"; do wait "$pid"; done

status=0
for name in "${targets[@]}"; do
  echo "== running $name for ${seconds}s"
  mkdir -p "$out/corpus/$name"
  dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  "$out/$name" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$out/$name-" "$out/corpus/$name" "tests/fuzz/seeds/$name" || status=1
done
exit $status
