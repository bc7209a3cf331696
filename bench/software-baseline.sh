#!/usr/bin/env bash
# The software path's outputs as video and sound checksums, for a set of clips and option sets:
# run it with the quarvix-cli of two builds and compare the files it writes, so a change inside
# the pipeline shows whether it changed what users get. Give both runs the same WORK_FOLDER: the
# clips are made once (FFmpeg does not make the variable-rate one byte for byte alike twice).
#   bench/software-baseline.sh QUARVIX_CLI WORK_FOLDER > checksums.txt
set -euo pipefail
cli=$1
work=$2
mkdir -p "$work/clips"
clips=$work/clips
make_clip() {  # name, ffmpeg arguments...
  local name=$1
  shift
  [[ -f "$clips/$name" ]] || ffmpeg -hide_banner -loglevel error -y "$@" "$clips/$name"
}
make_clip cfr.mp4 -f lavfi -i "testsrc2=size=640x360:rate=30:duration=3" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" -c:v libx264 -preset veryfast \
  -g 15 -bf 2 -c:a aac -metadata creation_time=2021-06-01T10:20:30Z
make_clip ntsc-mono.mov -f lavfi -i "testsrc2=size=720x480:rate=30000/1001:duration=2" \
  -f lavfi -i "sine=frequency=300:sample_rate=44100:duration=2.3" -ac 1 -c:v libx264 \
  -preset veryfast -g 30 -bf 3 -c:a aac -metadata creation_time=2019-12-31T23:59:58Z
make_clip vfr.mp4 -f lavfi -i "testsrc2=size=480x270:rate=25:duration=4" \
  -vf "setpts='if(gte(N,40),PTS*2,PTS)'" -fps_mode vfr -c:v libx264 -preset veryfast -g 10 \
  -metadata creation_time=2022-03-27T00:59:50Z
make_clip pcm.mov -f lavfi -i "testsrc2=size=320x240:rate=24:duration=2" \
  -f lavfi -i "sine=frequency=500:sample_rate=48000:duration=2" -c:v libx264 -bf 0 \
  -c:a pcm_s16le -metadata creation_time=2020-02-29T12:00:00Z

option_sets=(
  ""
  "--size 1"
  "--speed-up 2"
  "--bitrate 3"
  "--language 12 --adjust 0,0,1,1,30,0 --tz Europe/Berlin"
)
for i in "${!option_sets[@]}"; do
  read -r -a opts <<<"${option_sets[$i]}"
  out=$work/out-$i
  rm -rf "$out" && mkdir -p "$out"
  "$cli" stamp --quiet "${opts[@]}" -o "$out" "$clips"/* >/dev/null 2>&1 || true
  for f in "$out"/*; do
    [[ -f "$f" ]] || continue
    name=$(basename "$f")
    for stream in v a; do
      sum=$(ffmpeg -hide_banner -loglevel error -i "$f" -map "0:$stream:0?" -c copy -f framemd5 - |
        grep -v '^#' | md5sum | cut -d' ' -f1)
      echo "set $i [${option_sets[$i]}] $name $stream $sum"
    done
  done
done
