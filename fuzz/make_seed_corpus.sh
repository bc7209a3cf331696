#!/usr/bin/env bash
# Writes the seed corpus for check_video_file_fuzzer into fuzz/corpus/ (or the folder given).
#   fuzz/make_seed_corpus.sh BUILD_DIR [CORPUS_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=${1:?usage: make_seed_corpus.sh BUILD_DIR [CORPUS_DIR]}
corpus=${2:-$here/corpus}
cmake --build "$build" --target write_fuzz_seeds
mkdir -p "$corpus"
"$build/fuzz/write_fuzz_seeds" "$corpus"
echo "seeds in $corpus: $(find "$corpus" -type f | wc -l) files"
