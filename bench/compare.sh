#!/usr/bin/env bash
# Stamps a generated 10-second 1080p clip three ways, RUNS times each, interleaved so that the
# machine's noise falls on all of them alike:
#   a  quarvix-cli stamp with the default stamps
#   b  the same with both stamps off: the decode + encode floor
#   c  the reference FFmpeg command that burns a date and a clock with drawtext, with the same
#      x264 preset and bit rate and the same AAC audio
# Prints the median wall time, frames per second and peak resident memory (largest of the runs) of each, and the
# ratios a/b and a/c.
#   bench/compare.sh [RUNS]      (default 5; needs a Release build in build/, see ./run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
cli=${QUARVIX_CLI:-build/src/quarvix-cli}
preset=veryfast  # the preset quarvix-cli gives libx264
bitrate=25M      # quarvix's default bit rate
font=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf

if [[ ! -x "$cli" ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVIX_BUILD_TESTS=OFF >/dev/null
  cmake --build build -j"$(nproc)" --target quarvix-cli
fi
for tool in ffmpeg ffprobe /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (scripts/bootstrap)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
clip=$work/clip.mp4
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc2=size=1920x1080:rate=30000/1001:duration=10" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
  -ac 2 -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -g 30 -c:a aac \
  -metadata creation_time=2020-12-25T21:50:38Z "$clip"
frames=$(ffprobe -v error -select_streams v:0 -count_packets \
  -show_entries stream=nb_read_packets -of csv=p=0 "$clip")

# The reference: the same two stamps (date at 64,64 and time at 64,960, 48 px bold with an
# outline) from the recording time, which drawtext takes as the clip's start plus pts.
start=1608933038
date_text="%{pts\\:gmtime\\:${start}\\:%A, %B %d, %Y}"
time_text="%{pts\\:gmtime\\:${start}\\:%H\\\\\\:%M\\\\\\:%S}"
filter="drawtext=fontfile=${font}:fontsize=48:fontcolor=0xDCDCDC:borderw=3:bordercolor=0x141414"
filter+=":x=64:y=64:text='${date_text}',"
filter+="drawtext=fontfile=${font}:fontsize=48:fontcolor=0xDCDCDC:borderw=3:bordercolor=0x141414"
filter+=":x=64:y=960:text='${time_text}'"

cmd_a=("$cli" stamp -o "$work/a" "$clip")
cmd_b=("$cli" stamp --no-date --no-time -o "$work/b" "$clip")
cmd_c=(ffmpeg -hide_banner -loglevel error -y -i "$clip" -vf "$filter"
  -c:v libx264 -preset "$preset" -b:v "$bitrate" -c:a aac -b:a 192k "$work/c/clip.mp4")
mkdir -p "$work/a" "$work/b" "$work/c"

# One timed run: appends "seconds peak_kib" to the kind's result file.
measure() {
  local -n cmd=cmd_$1
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "${cmd[@]}" >/dev/null
  cat "$work/time.txt" >> "$work/$1.txt"
}

for ((i = 1; i <= runs; i++)); do
  for kind in a b c; do
    measure "$kind"
    printf '.' >&2
  done
done
echo >&2

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
calc() { awk "BEGIN {print $1}"; }
declare -A secs
report() {
  local kind=$1 label=$2 seconds peak
  seconds=$(cut -d' ' -f1 "$work/$kind.txt" | median)
  peak=$(cut -d' ' -f2 "$work/$kind.txt" | sort -n | tail -1)
  printf '%-36s %7.2f s %7.1f fps %6.0f MB peak\n' "$label" "$seconds" \
    "$(calc "$frames / $seconds")" "$(calc "$peak / 1024")"
  secs[$kind]=$seconds
}

echo "clip: 1920x1080, 30000/1001 fps, $frames frames, stereo AAC; $runs runs each (medians)"
report a "a  quarvix-cli stamp (defaults)"
report b "b  quarvix-cli stamp, stamps off"
report c "c  ffmpeg drawtext ($preset, $bitrate)"
printf 'a/b = %.3f   (target <= 1.03)\n' "$(calc "${secs[a]} / ${secs[b]}")"
printf 'a/c = %.3f   (target <= 0.95)\n' "$(calc "${secs[a]} / ${secs[c]}")"
