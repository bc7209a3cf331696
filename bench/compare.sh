#!/usr/bin/env bash
# Stamps a generated 10-second clip three ways, RUNS times each, interleaved so that the
# machine's noise falls on all of them alike:
#   a  quarvix-cli stamp with the default stamps at the recipe's size, positions and bit rate
#   b  the same with both stamps off: the decode + encode floor
#   c  the reference FFmpeg command that burns a date and a clock with drawtext, with the same
#      x264 preset and bit rate (bench/recipe.sh)
# Prints the median wall time, every run's time, frames per second and peak resident memory
# (median of the runs, and every run's) of each, and the ratios a/b and a/c of both.
#   bench/compare.sh [RUNS] [--busy] [--4k] [--native]
#     RUNS      runs of each kind (default 5)
#     --busy    keep one core busy with another process meanwhile
#     --4k      a 3840x2160 source instead of 1920x1080 (the output is 1920x1080 for both)
#     --native  the output at the source's size for both (quarvix-cli's default size), so that
#               with --4k both encode 3840x2160
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/recipe.sh

runs=5
busy=0
size=1920x1080
native=0
for arg in "$@"; do
  case "$arg" in
    --busy) busy=1 ;;
    --4k) size=3840x2160 ;;
    --native) native=1 ;;
    *) runs=$arg ;;
  esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvix-bench.XXXXXX")
trap 'stop_busy; rm -rf "$work"' EXIT
clip=$work/clip.mp4
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc2=size=$size:rate=30000/1001:duration=10" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
  -ac 2 -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -g 30 -c:a aac \
  -metadata creation_time=2020-12-25T21:50:38Z "$clip"
frames=$(ffprobe -v error -select_streams v:0 -count_packets \
  -show_entries stream=nb_read_packets -of csv=p=0 "$clip")

# The recipe scales a larger source to the same 1920x1080 output that cli_look asks of
# quarvix-cli; at source size neither scales.
scale=
[[ $size != 1920x1080 ]] && scale="scale=1920:1080,"
if [[ $native -eq 1 ]]; then
  scale=
  for i in "${!cli_look[@]}"; do
    [[ ${cli_look[i]} == --size ]] && cli_look[i + 1]=7
  done
fi
cmd_a=("$cli" stamp "${cli_look[@]}" -o "$work/a" "$clip")
cmd_b=("$cli" stamp "${cli_look[@]}" --no-date --no-time -o "$work/b" "$clip")
cmd_c=(ffmpeg -hide_banner -loglevel error -y -i "$clip" -vf "$scale$recipe_filter"
  -c:v libx264 -preset "$preset" -b:v "$bitrate" -c:a aac -b:a 192k "$work/c/clip.mp4")

# One timed run: appends "seconds peak_kib" to the kind's result file.
measure() {
  local -n cmd=cmd_$1
  rm -rf "${work:?}/$1" && mkdir "$work/$1"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "${cmd[@]}" >/dev/null 2>&1
  cat "$work/time.txt" >> "$work/$1.txt"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
[[ $busy -eq 1 ]] && start_busy
for ((i = 1; i <= runs; i++)); do
  for kind in a b c; do
    measure "$kind"
    printf '.' >&2
  done
done
echo >&2
stop_busy

declare -A secs
declare -A peaks
report() {
  local kind=$1 label=$2 seconds peak
  seconds=$(cut -d' ' -f1 "$work/$kind.txt" | median)
  peak=$(cut -d' ' -f2 "$work/$kind.txt" | median)
  printf '%-36s %7.2f s %7.1f fps %6.0f MB peak   runs: %s  peaks (MB): %s\n' "$label" \
    "$seconds" "$(calc "$frames / $seconds")" "$(calc "$peak / 1024")" \
    "$(cut -d' ' -f1 "$work/$kind.txt" | tr '\n' ' ')" \
    "$(cut -d' ' -f2 "$work/$kind.txt" | awk '{printf "%.0f ", $1 / 1024}')"
  secs[$kind]=$seconds
  peaks[$kind]=$peak
}

output=1920x1080
[[ $native -eq 1 ]] && output=$size
echo "clip: $size, 30000/1001 fps, $frames frames, stereo AAC; output $output; $runs runs each (medians)$([[ $busy -eq 1 ]] && echo ', one core busy'); load before: $load_before"
report a "a  quarvix-cli stamp (recipe look)"
report b "b  quarvix-cli stamp, stamps off"
report c "c  ffmpeg drawtext ($preset, $bitrate)"
printf 'a/b = %.3f   (target <= 1.02)\n' "$(calc "${secs[a]} / ${secs[b]}")"
printf 'a/c = %.3f   (target <= 0.95)\n' "$(calc "${secs[a]} / ${secs[c]}")"
printf 'peak a/c = %.3f   (target <= 1.00)\n' "$(calc "${peaks[a]} / ${peaks[c]}")"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
