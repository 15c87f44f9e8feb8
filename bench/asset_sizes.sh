#!/usr/bin/env bash
# Sizes of the embedded front end: each file of ui/dist raw and Brotli-compressed at the quality the
# build embeds it with, and the script's compressed size against its budget (100 KB).
#   bench/asset_sizes.sh [DIST_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$root/ui/dist}" && pwd)

python3 - "$dist" <<'PY'
import ctypes, ctypes.util, os, sys

dist = sys.argv[1]
name = ctypes.util.find_library("brotlienc")
if not name:
    sys.exit("libbrotlienc is missing (Debian package libbrotli1)")
enc = ctypes.CDLL(name)
enc.BrotliEncoderMaxCompressedSize.restype = ctypes.c_size_t
enc.BrotliEncoderMaxCompressedSize.argtypes = [ctypes.c_size_t]
enc.BrotliEncoderCompress.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_size_t,
                                      ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t), ctypes.c_char_p]

def brotli_size(data):
    # Quality 11, window 22, generic mode: what the build's embedding step uses.
    out_size = ctypes.c_size_t(enc.BrotliEncoderMaxCompressedSize(len(data)))
    out = ctypes.create_string_buffer(out_size.value)
    if not enc.BrotliEncoderCompress(11, 22, 0, len(data), data, ctypes.byref(out_size), out):
        sys.exit("Brotli compression failed")
    return out_size.value

BUDGET = 100_000
script = 0
for folder, _, files in sorted(os.walk(dist)):
    for f in sorted(files):
        path = os.path.join(folder, f)
        data = open(path, "rb").read()
        packed = brotli_size(data)
        rel = os.path.relpath(path, dist)
        print(f"{rel}: {len(data)} bytes, {packed} bytes with Brotli")
        if rel.endswith(".js"):
            script += packed
print(f"script with Brotli: {script} bytes against a budget of {BUDGET}, ratio {script / BUDGET:.2f} (target below 1.00)")
PY
