# The settings both benchmark scripts share, sourced by them: the quarvix-cli to measure and the
# reference FFmpeg command that burns a date and a clock with drawtext, with the same x264
# preset and bit rate and the same stamps (date at 64,64 and time at 64,960, 48 px bold with an
# outline) from the recording time, which drawtext takes as the clip's start plus pts.

cli=${QUARVIX_CLI:-build/src/quarvix-cli}
preset=veryfast  # the preset quarvix-cli gives libx264
bitrate=25M      # quarvix's default bit rate
font=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
# quarvix-cli's options for the recipe's output: its bit rate, 1920x1080 and the stamps at the
# recipe's positions, rather than the command line's defaults (the source's bit rate and size,
# anchored stamps), so that both sides do the same work.
cli_look=(--bitrate 25 --size 6 --date-pos 64,64 --time-pos 64,960)

if [[ ! -x "$cli" ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVIX_BUILD_TESTS=OFF >/dev/null
  cmake --build build -j"$(nproc)" --target quarvix-cli
fi
for tool in ffmpeg ffprobe /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/bootstrap)"; exit 1; }
done

start=1608933038  # 2020-12-25T21:50:38Z, the clips' creation time
date_text="%{pts\\:gmtime\\:${start}\\:%A, %B %d, %Y}"
time_text="%{pts\\:gmtime\\:${start}\\:%H\\\\\\:%M\\\\\\:%S}"
recipe_filter="drawtext=fontfile=${font}:fontsize=48:fontcolor=0xDCDCDC:borderw=3:bordercolor=0x141414"
recipe_filter+=":x=64:y=64:text='${date_text}',"
recipe_filter+="drawtext=fontfile=${font}:fontsize=48:fontcolor=0xDCDCDC:borderw=3:bordercolor=0x141414"
recipe_filter+=":x=64:y=960:text='${time_text}'"

# The reference command: recipe IN OUT
recipe() {
  ffmpeg -hide_banner -loglevel error -y -i "$1" -vf "$recipe_filter" \
    -c:v libx264 -preset "$preset" -b:v "$bitrate" -c:a aac -b:a 192k "$2"
}

# The median of the numbers on stdin.
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
calc() { awk "BEGIN {print $1}"; }

# A process that keeps one core busy while the runs go on (--busy), as another program would.
busy_pid=
start_busy() {
  sha256sum /dev/zero >/dev/null 2>&1 &
  busy_pid=$!
}
stop_busy() {
  [[ -n "$busy_pid" ]] && kill "$busy_pid" 2>/dev/null || true
}
