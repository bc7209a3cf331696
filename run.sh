#!/usr/bin/env bash
# Installs what the build needs, builds Quarvix and stamps videos.
#   ./run.sh                  stamps a generated sample clip into ./out/ and prints the output
#   ./run.sh FILE...          stamps the given MP4/MOV files into ./out/
#   ./run.sh [options] FILE...  any quarvix-cli stamp options (-o DIR, --language N, ...)
#   ./run.sh --gui [FILE...]    opens the window (with the given videos listed, or a .zelo project)
#   ./run.sh --install [PREFIX] installs Quarvix as a desktop application under PREFIX (default
#                               ~/.local; /usr/local and the like need root)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVIX_BUILD_TESTS=OFF >/dev/null
# Builds both front ends: the window (quarvix) and the command line (quarvix-cli).
cmake --build build -j"$(nproc)" >/dev/null
cli=build/src/quarvix-cli

if [[ "${1:-}" == "--install" ]]; then
  prefix=${2:-$HOME/.local}
  cmake --install build --prefix "$prefix"
  # Menus and file managers read these caches; each is refreshed where its tool exists.
  if command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$prefix/share/applications" || true
  fi
  if command -v gtk-update-icon-cache >/dev/null && [[ -f "$prefix/share/icons/hicolor/index.theme" ]]; then
    gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" || true
  fi
  echo "Installed under $prefix: $prefix/bin/quarvix and $prefix/bin/quarvix-cli"
  case ":$PATH:" in
    *":$prefix/bin:"*) ;;
    *) echo "$prefix/bin is not on your PATH: add it, so that the menu entry and a terminal find quarvix." ;;
  esac
  exit 0
fi

if [[ "${1:-}" == "--gui" ]]; then
  shift
  exec build/src/quarvix "$@"
fi

args=("$@")
if [[ ${#args[@]} -eq 0 ]]; then
  sample=build/sample/holiday.mp4
  if [[ ! -f "$sample" ]]; then
    mkdir -p build/sample
    # Ten seconds of 1080p at 29.97 fps with stereo sound, recorded "at" Christmas 2020.
    ffmpeg -hide_banner -loglevel error -y \
      -f lavfi -i "testsrc2=size=1920x1080:rate=30000/1001:duration=10" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
      -ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 15 -c:a aac \
      -metadata creation_time=2020-12-25T21:50:38Z "$sample"
  fi
  echo "== quarvix-cli info $sample"
  "$cli" info "$sample"
  echo "== first time codes"
  "$cli" timecodes "$sample" | head -5 || true
  echo "== quarvix-cli stamp -o out $sample"
  args=("$sample")
fi

# Without an output folder of their own the files go to ./out/.
has_output=0
for a in "${args[@]}"; do
  case "$a" in -o|--output|--output=*) has_output=1 ;; esac
done
if [[ $has_output -eq 0 ]]; then
  mkdir -p out
  args=(-o out "${args[@]}")
fi
status=0
"$cli" stamp "${args[@]}" || status=$?
if [[ $# -eq 0 && $status -eq 0 ]]; then
  echo "Output: $(pwd)/out/holiday.mp4"
fi
exit $status
