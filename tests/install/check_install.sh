#!/usr/bin/env bash
# Installs the build into a scratch folder (DESTDIR) and checks what a Linux desktop needs of it:
# exactly the expected files, icons of the size their folder says, a desktop entry and AppStream
# data that their validators accept, help pages where the program looks for them, and a manual
# page that names every option of quarvix-cli.
#   check_install.sh BUILD_DIR SOURCE_DIR HELP_FROM_BIN SCRATCH_DIR
set -euo pipefail

build=$1
source=$2
help_from_bin=$3
scratch=$4
app_id=com.norvane.Quarvix

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$scratch"
root=$(mktemp -d "$scratch/install-XXXXXX")
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build" --prefix /usr >"$root.log" 2>&1 || {
  cat "$root.log" >&2
  rm -f "$root.log"
  exit 1
}
rm -f "$root.log"
usr=$root/usr

# Every file, and nothing else.
expected=(
  usr/bin/quarvix
  usr/bin/quarvix-cli
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  usr/share/man/man1/quarvix-cli.1.gz
)
sizes=(16 22 24 32 48 64 128 256 512)
for size in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for page in "$source"/docs/help/*; do
  expected+=("usr/share/quarvix/help/$(basename "$page")")
done
if [[ -e "$source/scripts/stamp-archive" ]]; then
  expected+=(usr/bin/quarvix-stamp-archive)
fi
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) ||
  fail "the installed files differ from the expected ones (< expected, > installed)"

for program in quarvix quarvix-cli quarvix-stamp-archive; do
  if [[ -e "$usr/bin/$program" && ! -x "$usr/bin/$program" ]]; then
    fail "$program is not executable"
  fi
done
"$usr/bin/quarvix-cli" --version | grep -q '^quarvix-cli ' || fail "quarvix-cli --version"

# The window looks for its help beside itself.
[[ -f "$usr/bin/$help_from_bin/index.html" ]] ||
  fail "no help pages at bin/$help_from_bin, where quarvix looks for them"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() {
  local bytes
  bytes=($(od -An -tu1 -j16 -N8 "$1"))
  echo "$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))x$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))"
}
for size in "${sizes[@]}"; do
  icon=$usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [[ -f "$icon" ]] || continue
  got=$(png_size "$icon")
  [[ "$got" == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $got"
done

desktop=$usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $app_id.desktop"
grep -qx 'Categories=AudioVideo;Video;AudioVideoEditing;' "$desktop" || fail "desktop categories"
grep -qx 'MimeType=video/mp4;video/quicktime;' "$desktop" || fail "desktop MIME types"
grep -qx "Icon=$app_id" "$desktop" || fail "desktop icon name"
appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli validate"
# The whole tree: the launchable entry and its icon are found beside the metadata.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

# The manual page renders without warnings and names every option the commands take.
man_page=$usr/share/man/man1/quarvix-cli.1.gz
warnings=$(MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null || true)
[[ -z "$warnings" ]] || fail "the manual page warns: $warnings"
page_text=$(gzip -dc "$man_page" | sed 's/\\-/-/g')
for command in info timecodes stamp preview formats; do
  for option in $("$usr/bin/quarvix-cli" "$command" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -qF -- "$option" <<<"$page_text" || fail "the manual page lacks $command $option"
  done
done

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install: every file in place, validators content"
