#!/usr/bin/env bash
# The version a build calls itself (cmake/quarvix_version.cmake) and the release lists made from
# NEWS (cmake/quarvix_news.cmake), on small trees and news files made here.
#   check_versioning.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail

source=$1
scratch=$2

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$scratch"
work=$(mktemp -d "$scratch/versioning-XXXXXX")
trap 'rm -rf "$work"' EXIT

# In a zone far from UTC, so that the snapshot's day shows whether it is UTC's.
version_of() {
  TZ=America/Los_Angeles cmake -D SOURCE_DIR="$1" -D BASE_VERSION=0.1.0 \
    -P "$source/cmake/quarvix_version.cmake"
}
git_in() {
  git -C "$1" -c init.defaultBranch=main -c user.name=Test -c user.email=test@example.org \
    -c tag.gpgSign=false -c commit.gpgSign=false "${@:2}"
}

# A tree without git, as a tarball unpacks.
mkdir "$work/tarball"
[[ "$(version_of "$work/tarball")" == 0.1.0 ]] || fail "a tree without git: $(version_of "$work/tarball")"

# A repository whose commit was made late on 2 January at UTC-2, 3 January in UTC.
repo=$work/repo
mkdir -p "$repo/sub"
git_in "$repo" init -q
[[ "$(version_of "$repo")" == 0.1.0 ]] || fail "a repository without a commit: $(version_of "$repo")"
touch "$repo/sub/file"
git_in "$repo" add sub/file
GIT_COMMITTER_DATE='2020-01-02T23:30:00-0200' git_in "$repo" commit -q -m one
hash=$(git -C "$repo" rev-parse --short=7 HEAD)
snapshot=0.1.0+git20200103.$hash
[[ "$(version_of "$repo")" == "$snapshot" ]] || fail "a commit: $(version_of "$repo"), not $snapshot"
if ! dpkg --compare-versions "$snapshot" gt 0.1.0 || ! dpkg --compare-versions "$snapshot" lt 0.1.1; then
  fail "$snapshot does not sort between 0.1.0 and 0.1.1"
fi
# A tarball unpacked inside someone's repository has no commit of its own.
[[ "$(version_of "$repo/sub")" == 0.1.0 ]] || fail "a tree inside another repository: $(version_of "$repo/sub")"
# Another release's tag leaves a snapshot; the release's own makes the release.
git_in "$repo" tag v0.0.9
[[ "$(version_of "$repo")" == "$snapshot" ]] || fail "tagged v0.0.9: $(version_of "$repo")"
git_in "$repo" tag -a -m release v0.1.0
[[ "$(version_of "$repo")" == 0.1.0 ]] || fail "tagged v0.1.0: $(version_of "$repo")"

# NEWS: a good file, then one broken in each way the reader must refuse.
read_news() {
  cmake -D NEWS="$1" -D VERSION="$2" -D OUT="$work/out" -P "$source/cmake/quarvix_news.cmake"
}
cat >"$work/NEWS" <<'NEWS'
Head of the file; not an entry.

0.2.0 (2024-02-29)

- Semicolons; [brackets] and <b>&</b> stay as written,
  on two lines.
- A second change.

0.1.0 (2023-12-31)

- First.
NEWS
if read_news "$work/NEWS" 0.2.0 2>"$work/err"; then
  # Debian's own parser reads each entry back, its weekday included.
  parsed=$(dpkg-parsechangelog -l "$work/out.changelog" --format rfc822 --all |
    grep -E '^(Version|Date):' | tr '\n' '|')
  [[ "$parsed" == "Version: 0.2.0|Date: Thu, 29 Feb 2024 00:00:00 +0000|Version: 0.1.0|Date: Sun, 31 Dec 2023 00:00:00 +0000|" ]] ||
    fail "changelog entries: $parsed"
  grep -qxF '  * Semicolons; [brackets] and <b>&</b> stay as written,' "$work/out.changelog" ||
    fail "changelog item: $(cat "$work/out.changelog")"
  grep -qxF '    on two lines.' "$work/out.changelog" || fail "changelog continuation"
  grep -qF '<li>Semicolons; [brackets] and &lt;b&gt;&amp;&lt;/b&gt; stay as written, on two lines.</li>' \
    "$work/out.releases" || fail "release item: $(cat "$work/out.releases")"
  [[ "$(grep -c '<release ' "$work/out.releases")" == 2 ]] || fail "releases: $(cat "$work/out.releases")"
else
  fail "a good NEWS refused: $(cat "$work/err")"
fi

bad_cases=(
  "the newest entry is not the project's|0.3.0|0.2.0 (2024-02-29)\n\n- One."
  "an entry as new as the one above|0.2.0|0.2.0 (2024-02-29)\n\n- One.\n\n0.1.0 (2024-02-29)\n\n- Two."
  "a higher version below|0.2.0|0.2.0 (2024-02-29)\n\n- One.\n\n0.3.0 (2023-01-01)\n\n- Two."
  "an entry without items|0.2.0|0.2.0 (2024-02-29)\n\n0.1.0 (2023-01-01)\n\n- Two."
  "a line that is no item|0.2.0|0.2.0 (2024-02-29)\n\nOne."
  "no such month|0.2.0|0.2.0 (2024-13-01)\n\n- One."
  "no entry at all|0.2.0|Only a head."
)
for case in "${bad_cases[@]}"; do
  IFS='|' read -r what version text <<<"$case"
  printf '%b\n' "$text" >"$work/NEWS.bad"
  if read_news "$work/NEWS.bad" "$version" 2>/dev/null; then fail "NEWS with $what accepted"; fi
done

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "versioning: versions and release lists as expected"
