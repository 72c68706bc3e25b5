#!/usr/bin/env bash
# Fetches the Lua 5.1.5 source tarball from Debian 12's source package into third_party/lua/ (ignored by git).
# A private APT configuration (its own sources list holding one deb-src entry, its own lists and cache
# folders) leaves the machine's sources untouched. The tarball is checked against a pinned digest before
# the build may use it; CMake unpacks and patches it in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=third_party/lua
tarball=$dest/lua5.1_5.1.5.orig.tar.gz
# Lua 5.1.5's published release tarball, which Debian ships unchanged as its original tarball.
digest=2640fc56a795f29d28ef15e13c34a47e223960b0240e8cb0a82d9b0738695333

if [ -f "$tarball" ] && echo "$digest  $tarball" | sha256sum -c --status; then
    exit 0
fi
apt_root=$PWD/third_party/apt
mkdir -p "$apt_root"/{lists/partial,cache/archives/partial,sources.list.d,preferences.d} "$dest"
echo 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main' \
    >"$apt_root/sources.list"
options=(
    -o "Dir::Etc::sourcelist=$apt_root/sources.list"
    -o "Dir::Etc::sourceparts=$apt_root/sources.list.d"
    -o "Dir::Etc::preferencesparts=$apt_root/preferences.d"
    -o "Dir::State::Lists=$apt_root/lists"
    -o "Dir::Cache=$apt_root/cache"
)
apt-get "${options[@]}" -qq update
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# APT downloads as its unprivileged user when it can write the target folder.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
(cd "$work" && apt-get "${options[@]}" -qq source --download-only lua5.1 >/dev/null)
cp "$work/lua5.1_5.1.5.orig.tar.gz" "$tarball"
if ! echo "$digest  $tarball" | sha256sum -c --status; then
    rm -f "$tarball"
    echo "fetch_lua: the Lua tarball does not match its pinned digest" >&2
    exit 1
fi
