#!/usr/bin/env bash
# Stamps a batch of ten generated 3-second 1080p clips two ways, RUNS times each, interleaved so
# that the machine's noise falls on both alike:
#   a  one quarvix-cli stamp over the ten files (the batch run)
#   c  the reference FFmpeg drawtext command, run once per file, as a script would
# Prints the median wall time, every run's time and the peak resident memory (largest of the
# runs; for c that of the largest ffmpeg process), and the ratio a/c.
#   bench/batch.sh [RUNS] [--busy]   (default 5; --busy keeps one core busy meanwhile)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/recipe.sh

runs=5
busy=0
for arg in "$@"; do
  case "$arg" in --busy) busy=1 ;; *) runs=$arg ;; esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvix-batch.XXXXXX")
trap 'stop_busy; rm -rf "$work"' EXIT
mkdir -p "$work/in"
for i in $(seq -w 1 10); do
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30000/1001:duration=3" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" \
    -ac 2 -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -g 30 -c:a aac \
    -metadata creation_time=2020-12-25T21:50:38Z "$work/in/clip$i.mp4"
done

# The two kinds as scripts, so that /usr/bin/time sees every process they start.
cat > "$work/a.sh" <<SCRIPT
rm -rf "$work/a" && mkdir "$work/a"
"$PWD/$cli" stamp "${cli_look[@]}" -o "$work/a" "$work"/in/*.mp4 >/dev/null 2>&1
SCRIPT
{
  declare -p recipe_filter preset bitrate
  declare -f recipe
  echo "rm -rf '$work/c' && mkdir '$work/c'"
  echo "for f in '$work'/in/*.mp4; do recipe \"\$f\" '$work/c/'\"\$(basename \"\$f\")\"; done"
} > "$work/c.sh"

[[ $busy -eq 1 ]] && start_busy
for ((i = 1; i <= runs; i++)); do
  for kind in a c; do
    /usr/bin/time -f "%e %M" -o "$work/time.txt" bash "$work/$kind.sh"
    cat "$work/time.txt" >> "$work/$kind.txt"
    printf '.' >&2
  done
done
echo >&2
stop_busy

declare -A secs
report() {
  local kind=$1 label=$2 seconds peak
  seconds=$(cut -d' ' -f1 "$work/$kind.txt" | median)
  peak=$(cut -d' ' -f2 "$work/$kind.txt" | sort -n | tail -1)
  printf '%-48s %7.2f s %6.0f MB peak   runs: %s\n' "$label" "$seconds" "$(calc "$peak / 1024")" \
    "$(cut -d' ' -f1 "$work/$kind.txt" | tr '\n' ' ')"
  secs[$kind]=$seconds
}

echo "ten clips of 3 s, 1920x1080, 30000/1001 fps, stereo AAC; $runs runs each (medians)$([[ $busy -eq 1 ]] && echo ', one core busy')"
report a "a  quarvix-cli stamp, one batch"
report c "c  ffmpeg drawtext, once per file ($preset, $bitrate)"
printf 'a/c = %.3f   (target <= 0.90)\n' "$(calc "${secs[a]} / ${secs[c]}")"
