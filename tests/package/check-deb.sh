#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the pellion package without touching this host:
#   tests/package/check-deb.sh PELLION.deb        (as root)
# - its contents: exactly the files it should ship, with their owners and
#   modes, nothing set-user-ID;
# - the extracted files: one version in the package, pellion-cli, the manual
#   pages and the AppStream metainfo; the desktop entry and the metainfo, the
#   icons, the manual pages, the bash completion, the help book, the
#   copyright file; lintian;
# - its maintainer scripts, run by dpkg itself in a throw-away copy of this
#   system (an overlay over / in a private mount namespace, so every write,
#   the group and the statoverride included, vanishes with it): install,
#   reinstall over an administrator's own statoverride, purge, and an install
#   where the file system keeps no file capabilities.
# Prints what failed and exits 1 if anything did.
set -euo pipefail

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# expect WHAT ACTUAL WANTED
expect() {
    [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

# The package's prefix is /usr; its programs live in a directory of their own.
programs=/usr/lib/pellion
helper=$programs/KIVHelper
app_id=com.quilex.pellion
icon_sizes="16 24 32 48 64 128 256"

# ------------------------------------------- inside the throw-away system --

# dpkg -i, with what the maintainer scripts print kept apart.
install_deb() {
    chroot "$root" dpkg -i /tmp/pellion.deb >"$work/stdout" 2>"$work/stderr" ||
        { fail "dpkg -i: $(cat "$work/stderr")"; return 1; }
}

# Owner, group, mode and capabilities of the helper, and who may run it.
expect_helper() {
    local context=$1 owner=$2 caps=$3
    expect "$context: helper owner and mode" "$(chroot "$root" stat -c '%U:%G %a' "$helper")" "$owner"
    expect "$context: helper capabilities" "$(chroot "$root" getcap "$helper" | awk '{print $2}')" "$caps"
    expect "$context: capabilities under $programs" \
        "$(chroot "$root" getcap -r "$programs" | awk '{print $1}')" "$([ -n "$caps" ] && echo "$helper")"
    expect "$context: set-user-ID or set-group-ID files" "$(find "$root$programs" -perm /6000)" ""
}

# Runs test -x on the helper as the user nobody with the given supplementary
# groups ("" for none); prints yes or no.
may_run_helper() {
    local groups=(--clear-groups)
    [ -n "$1" ] && groups=(--groups "$1")
    if chroot "$root" setpriv --reuid=nobody --regid=nogroup "${groups[@]}" test -x "$helper"; then
        echo yes
    else
        echo no
    fi
}

inside() {
    root=$work/layer/root
    mount -t tmpfs tmpfs "$work/layer"
    mkdir "$work/layer/upper" "$work/layer/scratch" "$root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layer/upper,workdir=$work/layer/scratch" "$root"
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    cp "$deb" "$root/tmp/pellion.deb"

    # A fresh install.
    install_deb || return 0
    expect "install: warnings" "$(cat "$work/stderr")" ""
    grep -q "adduser USER pellion" "$work/stdout" || fail "install: postinst does not say how to join: $(cat "$work/stdout")"
    local gid
    gid=$(chroot "$root" getent group pellion | cut -d: -f3)
    if [ -z "$gid" ] || [ "$gid" -ge 1000 ]; then
        fail "install: group pellion is not a system group (gid '$gid')"
    fi
    expect_helper install "root:pellion 750" cap_net_raw=ep
    expect "install: statoverride" "$(chroot "$root" dpkg-statoverride --list "$helper")" "root pellion 750 $helper"
    expect "install: program's mode" "$(chroot "$root" stat -c '%U:%G %a' "$programs/Pellion")" "root:root 755"
    expect "install: /usr/bin/pellion" "$(chroot "$root" readlink -f /usr/bin/pellion)" "$programs/Pellion"
    expect "install: /usr/bin/pellion-cli" "$(chroot "$root" readlink -f /usr/bin/pellion-cli)" \
        "$programs/pellion-cli"
    # Through the link, pellion-cli finds the helper and tells an outsider
    # how to join, without touching any network.
    local cli_status=0
    chroot "$root" setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/pellion-cli scan \
        >"$work/cli.out" 2>"$work/cli.err" || cli_status=$?
    expect "install: pellion-cli scan outside the group, status" "$cli_status" 4
    grep -q "adduser" "$work/cli.err" || fail "install: pellion-cli does not say how to join: $(cat "$work/cli.err")"
    expect "install: a user outside the group may run the helper" "$(may_run_helper "")" no
    expect "install: a member of the group may run the helper" "$(may_run_helper pellion)" yes

    # An administrator gives the helper to another group; a reinstall (as an
    # upgrade would) keeps that and gives the new file its capability again.
    chroot "$root" dpkg-statoverride --remove "$helper"
    chroot "$root" dpkg-statoverride --update --add root adm 0710 "$helper"
    install_deb || return 0
    expect_helper reinstall "root:adm 710" cap_net_raw=ep
    expect "reinstall: the member of pellion may run the helper" "$(may_run_helper pellion)" no
    expect "reinstall: a member of adm may run the helper" "$(may_run_helper adm)" yes

    # Purge leaves nothing it installed, nor the statoverride; the group stays.
    chroot "$root" dpkg --purge pellion >"$work/stdout" 2>&1 || fail "purge: $(cat "$work/stdout")"
    local left
    left=$(cd "$root" && for f in "${shipped[@]}" "${programs#/}" usr/share/doc/pellion; do
        if [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi
    done)
    expect "purge: files left" "$left" ""
    expect "purge: statoverride left" "$(chroot "$root" dpkg-statoverride --list "$helper" || true)" ""
    chroot "$root" getent group pellion >/dev/null || fail "purge: the group pellion was removed"

    # A file system without extended attributes: the helper is installed
    # without the right, one line says so, and nothing falls back to setuid.
    mkdir "$root$programs"
    mount -t ramfs ramfs "$root$programs"
    install_deb || return 0
    expect "no xattrs: lines on standard error" "$(wc -l <"$work/stderr")" 1
    grep -q "cap_net_raw" "$work/stderr" || fail "no xattrs: the message does not name the capability: $(cat "$work/stderr")"
    expect_helper "no xattrs" "root:pellion 750" ""
}

if [ "${1:-}" = --inside ]; then
    deb=$2 work=$3
    shift 3
    shipped=("$@")
    inside
    exit $((failures > 0))
fi

# ------------------------------------------------------------ on the host --

deb=$(realpath "$1")
[ "$(id -u)" -eq 0 ] || { echo "check-deb.sh needs root (for its private mount namespace)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every file and link the package ships, with owner and mode (directories
# aside): anything missing, extra, set-user-ID or not root's shows here.
expected="-rwxr-xr-x root/root .$programs/Pellion
-rwxr-xr-x root/root .$programs/KIVHelper
-rw-r--r-- root/root .$programs/Pellion.htb
lrwxrwxrwx root/root ./usr/bin/pellion -> ..${programs#/usr}/Pellion
-rwxr-xr-x root/root .$programs/pellion-cli
lrwxrwxrwx root/root ./usr/bin/pellion-cli -> ..${programs#/usr}/pellion-cli
-rw-r--r-- root/root ./usr/share/man/man1/pellion-cli.1.gz
-rw-r--r-- root/root ./usr/share/applications/$app_id.desktop
-rw-r--r-- root/root ./usr/share/metainfo/$app_id.metainfo.xml
-rw-r--r-- root/root ./usr/share/bash-completion/completions/pellion-cli
-rw-r--r-- root/root ./usr/share/man/man1/pellion.1.gz
-rw-r--r-- root/root ./usr/share/doc/pellion/copyright
-rw-r--r-- root/root ./usr/share/doc/pellion/changelog.gz"
for size in $icon_sizes; do
    expected+=$'\n'"-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/pellion.png"
done
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $3 = $4 = $5 = ""; print }' | tr -s ' ')
expect "contents" "$(sort <<<"$contents")" "$(sort <<<"$expected")"
mapfile -t shipped < <(awk '{ print substr($3, 3) }' <<<"$expected")

expect "package name" "$(dpkg-deb -f "$deb" Package)" pellion
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libcap2-bin adduser; do
    grep -qw "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

tree=$work/tree
dpkg-deb -x "$deb" "$tree"

# One version: the package's is the one pellion-cli, the manual pages and the
# AppStream release give.
version=$(dpkg-deb -f "$deb" Version)
expect "pellion-cli --version" "$("$tree$programs/pellion-cli" --version 2>&1)" "pellion-cli $version"

desktop=$tree/usr/share/applications/$app_id.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
expect "desktop entry's Exec" "$(sed -n 's/^Exec=//p' "$desktop")" pellion
expect "desktop entry's Icon" "$(sed -n 's/^Icon=//p' "$desktop")" pellion

# Software centres find the program by the metainfo's id, the desktop file's
# name; not even a hint from the validator is let through.
metainfo=$tree/usr/share/metainfo/$app_id.metainfo.xml
if ! out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || grep -q '^[EWI]: ' <<<"$out"; then
    fail "appstreamcli validate: $out"
fi
expect "metainfo id" "$(sed -n 's:^ *<id>\(.*\)</id>$:\1:p' "$metainfo")" "$app_id"
expect "metainfo launchable" "$(sed -n 's:^ *<launchable type="desktop-id">\(.*\)</launchable>$:\1:p' "$metainfo")" \
    "$app_id.desktop"
expect "metainfo release" "$(sed -n 's:^ *<release version="\([^"]*\)".*:\1:p' "$metainfo")" "$version"

out=$("$(dirname "$(realpath "$0")")/completion-test.sh" "$tree/usr/share/bash-completion/completions/pellion-cli" 2>&1) ||
    fail "bash completion: $out"

for size in $icon_sizes; do
    png=$tree/usr/share/icons/hicolor/${size}x${size}/apps/pellion.png
    # The PNG signature, then IHDR's width and height as big-endian u32.
    expect "icon ${size}x${size}" "$(od -An -tx1 -N24 "$png" | tr -d ' \n')" \
        "89504e470d0a1a0a0000000d49484452$(printf '%08x%08x' "$size" "$size")"
done

for page in pellion pellion-cli; do
    man_errors=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$tree/usr/share/man/man1/$page.1.gz" 2>&1 >"$work/man.txt")
    expect "$page man page warnings" "$man_errors" ""
    grep -q "adduser USER pellion" "$work/man.txt" || fail "the $page man page does not say how to join the group"
    grep -q "^NAME" "$work/man.txt" || fail "the $page man page has no NAME section"
    grep -q "Pellion $version" "$work/man.txt" || fail "the $page man page does not give the version $version"
done
grep -q "^EXIT STATUS" "$work/man.txt" || fail "the pellion-cli man page has no EXIT STATUS section"

python3 -m zipfile -l "$tree$programs/Pellion.htb" | grep '\.hhp ' >/dev/null ||
    fail "Pellion.htb is not a help book with a project file"
expect "copyright format" "$(head -n 1 "$tree/usr/share/doc/pellion/copyright")" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"

# It runs as root here only because the rest of this script must.
lintian_status=0
lintian_out=$(lintian --fail-on error "$deb" 2>&1) || lintian_status=$?
lintian_out=$(grep -v "running with root privileges" <<<"$lintian_out" || true)
if [ "$lintian_status" -ne 0 ]; then
    fail "lintian (status $lintian_status): $lintian_out"
elif [ -n "$lintian_out" ]; then
    printf 'lintian, no errors:\n%s\n' "$lintian_out"
fi

mkdir "$work/layer"
unshare --mount --propagation private -- "$0" --inside "$deb" "$work" "${shipped[@]}" || failures=$((failures + 1))

if [ "$failures" -gt 0 ]; then
    echo "package check: $failures failure(s)" >&2
    exit 1
fi
echo "package check: all passed"
