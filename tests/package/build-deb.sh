#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from a clean copy of this tree, as a fresh clone
# would: the tracked files and the new ones not ignored, as they are now, none
# of the build directories.
#   tests/package/build-deb.sh OUTDIR
# leaves OUTDIR/pellion_<version>_<arch>.deb and prints its path last.
set -euo pipefail
out=$(realpath -m "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)

rm -rf "$out"
mkdir -p "$out/pellion"
# Every file dated as the changelog's last entry, which dpkg-buildpackage also
# takes for SOURCE_DATE_EPOCH: the package's files carry no date of this
# checkout, so two copies of one tree give the same package whenever made.
epoch=$(dpkg-parsechangelog -l "$here/debian/changelog" -STimestamp)
git -C "$here" ls-files -z --cached --others --exclude-standard |
    tar -C "$here" --null --files-from=- --ignore-failed-read --mtime="@$epoch" -cf - 2>/dev/null |
    tar -C "$out/pellion" -xf -

# The tests ran already, in the sanitizer build; here only the package counts.
(cd "$out/pellion" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
    dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1) || {
    tail -n 40 "$out/build.log" >&2
    echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
    exit 1
}
shopt -s nullglob
debs=("$out"/pellion_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one pellion_*.deb in $out, found ${#debs[@]}" >&2; exit 1; }
echo "${debs[0]}"
