#!/usr/bin/env bash
# Stamps a generated tree of three folders and eight short clips (the shapes of the archive
# test: 96x96 to 192x108, 8 to 14 frames, some with sound, a MOV, a portrait and a turned one)
# with scripts/stamp-archive, RUNS times each way, interleaved so that the machine's noise falls
# on both alike:
#   a  -j 1   one file at a time (the reference)
#   b  -j 2   two files at a time
# Prints every run's wall time, the medians and the ratio b/a. With --long every clip is 10 s
# of 1280x720 instead, where the encoding outweighs each quarvix-cli's start.
#   bench/archive.sh [RUNS] [--long]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/recipe.sh

runs=5
long=0
for arg in "$@"; do
  case "$arg" in --long) long=1 ;; *) runs=$arg ;; esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvix-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT

# make_clip PATH SIZE FRAMES [ffmpeg options]
make_clip() {
  local path=$work/tree/$1 size=$2 frames=$3
  shift 3
  [[ $long -eq 0 ]] || { size=1280x720; frames=250; }
  mkdir -p "$(dirname "$path")"
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -frames:v "$frames" -shortest -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac \
    "$@" -metadata creation_time=2020-12-25T21:50:38Z "$path"
}
make_clip cam/a.mp4 160x120 12 -ac 2
make_clip cam/b.MOV 120x160 10 -an
make_clip cam/c.mp4 176x144 14 -an
make_clip phone/d.mov 160x90 9 -ac 2
make_clip "phone/e f.mp4" 96x96 11 -an
make_clip phone/2021/g.mp4 160x120 8 -an -metadata:s:v rotate=90
make_clip drone/h.mp4 192x108 13 -ac 2
make_clip drone/i.mov 160x120 10 -an

for ((i = 1; i <= runs; i++)); do
  for kind in a b; do
    jobs=1
    [[ $kind == a ]] || jobs=2
    rm -rf "$work/out"
    /usr/bin/time -f "%e" -o "$work/time.txt" env QUARVIX_CLI="$PWD/$cli" \
      scripts/stamp-archive -j "$jobs" -o "$work/out" "$work/tree" >/dev/null 2>&1
    cat "$work/time.txt" >>"$work/$kind.txt"
    printf '.' >&2
  done
done
echo >&2

declare -A secs
report() {
  local kind=$1 label=$2
  secs[$kind]=$(median <"$work/$kind.txt")
  printf '%-28s %7.2f s   runs: %s\n' "$label" "${secs[$kind]}" "$(tr '\n' ' ' <"$work/$kind.txt")"
}
echo "eight clips in three folders$([[ $long -eq 1 ]] && echo ', 10 s of 1280x720 each'); $(nproc) cores; $runs runs each (medians)"
report a "a  stamp-archive -j 1"
report b "b  stamp-archive -j 2"
printf 'b/a = %.3f\n' "$(calc "${secs[b]} / ${secs[a]}")"
