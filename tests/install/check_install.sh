#!/usr/bin/env bash
# Installs the build into a scratch folder (DESTDIR) and checks what a Linux desktop needs of it:
# exactly the expected files, icons of the size their folder says, a desktop entry and AppStream
# data that their validators accept, help pages where the program looks for them, manual pages
# that name every option of the command lines, the licences and the changelog, and one version
# everywhere.
#   check_install.sh BUILD_DIR SOURCE_DIR HELP_FROM_BIN SCRATCH_DIR VERSION
set -euo pipefail

build=$1
source=$2
help_from_bin=$3
scratch=$4
version=$5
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
  usr/share/man/man1/quarvix.1.gz
  usr/share/man/man1/quarvix-cli.1.gz
  usr/share/doc/quarvix/copyright
  usr/share/doc/quarvix/changelog.gz
)
sizes=(16 22 24 32 48 64 128 256 512)
for size in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for page in "$source"/docs/help/*; do
  expected+=("usr/share/quarvix/help/$(basename "$page")")
done
if [[ -e "$source/scripts/stamp-archive" ]]; then
  expected+=(usr/bin/quarvix-stamp-archive usr/share/man/man1/quarvix-stamp-archive.1.gz)
fi
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) ||
  fail "the installed files differ from the expected ones (< expected, > installed)"

for program in quarvix quarvix-cli quarvix-stamp-archive; do
  if [[ -e "$usr/bin/$program" && ! -x "$usr/bin/$program" ]]; then
    fail "$program is not executable"
  fi
done
# One version: the program's, the manual pages', the newest AppStream release's.
said=$("$usr/bin/quarvix-cli" --version | head -1)
[[ "$said" == "quarvix-cli $version" ]] || fail "quarvix-cli --version says '$said', not $version"
metainfo=$usr/share/metainfo/$app_id.metainfo.xml
grep -m1 '<release ' "$metainfo" | grep -qF "version=\"$version\"" ||
  fail "the newest AppStream release is not $version: $(grep -m1 '<release ' "$metainfo")"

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

# Each manual page renders without warnings and names its version and every option its
# program's help lists.
for page in "$usr"/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [[ -z "$warnings" ]] || fail "the manual page $name warns: $warnings"
  gzip -dc "$page" | head -1 | grep -qF "\"Quarvix $version\"" || fail "$name(1) does not say $version"
done
page_options() { gzip -dc "$usr/share/man/man1/$1.1.gz" | sed 's/\\-/-/g'; }
page_text=$(page_options quarvix-cli)
for command in info timecodes stamp preview formats; do
  for option in $("$usr/bin/quarvix-cli" "$command" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -qF -- "$option" <<<"$page_text" || fail "the manual page lacks $command $option"
  done
done
if [[ -x "$usr/bin/quarvix-stamp-archive" ]]; then
  page_text=$(page_options quarvix-stamp-archive)
  for option in $("$usr/bin/quarvix-stamp-archive" --help | grep -oE -- '(^| )--?[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$option" <<<"$page_text" || fail "quarvix-stamp-archive(1) lacks $option"
  done
fi

# The licences, with the zone data's attribution, and a changelog that Debian's parser reads,
# compressed without a name or time, so that the same tree gives the same package.
copyright=$usr/share/doc/quarvix/copyright
grep -qxF "License: $(sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p' "$metainfo")" \
  "$copyright" || fail "the copyright file's licence is not the AppStream data's"
if grep -nE '^[A-Za-z-]+: *$' "$copyright" >&2; then fail "the copyright file has an empty field"; fi
if ! grep -qxF 'License: ODbL-1.0' "$copyright" || ! grep -qF 'OpenStreetMap contributors' "$copyright"; then
  fail "the copyright file lacks the zone boundaries' licence and attribution"
fi
changelog=$usr/share/doc/quarvix/changelog.gz
read -ra header <<<"$(od -An -tu1 -N8 "$changelog")"
((header[3] == 0 && header[4] + header[5] + header[6] + header[7] == 0)) ||
  fail "changelog.gz keeps a name or a time: ${header[*]}"
newest=$(gzip -dc "$changelog" | dpkg-parsechangelog -l - -S Version)
[[ "$version" == "$newest" || "$version" == "$newest+git"* ]] ||
  fail "the changelog's newest release $newest is not the one $version follows"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install: every file in place, validators content, $version everywhere"
