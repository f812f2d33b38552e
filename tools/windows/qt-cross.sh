#!/bin/sh
# Builds Qt's base module for 64-bit Windows from Debian's own source of the
# host's Qt, once, into a cache outside the source tree, and prints the
# folder it is installed in. Only what the program and its tests use.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
upstream=${version%%+*}
# The key changes with the Qt version and with anything in this script or
# the toolchain file, so a change of options builds afresh.
key=$(cat "$0" "$here/mingw.cmake" | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/gvconfigurator
prefix=$cache/qt-$upstream-x86_64-w64-mingw32-$key

if [ -f "$prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qt-cross.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/apt/lists/partial" "$cache"

# Debian's source packages, without touching the machine's apt configuration.
sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$work/apt/debian.sources"
apt_options="-o Dir::Etc::SourceParts=$work/apt -o Dir::Etc::SourceList=/dev/null -o Dir::State::Lists=$work/apt/lists"
# shellcheck disable=SC2086 # one word per option
apt-get $apt_options update >&2
cd "$work"
# shellcheck disable=SC2086
apt-get $apt_options source --download-only "qt6-base=$version" >&2

tar -xf qt6-base_"$upstream"*.orig.tar.* >&2
source=$(find . -maxdepth 1 -type d -name 'qt*base*' | head -n 1)
tar -xf qt6-base_"$version".debian.tar.* -C "$source" >&2
# Debian's security fixes; the rest of its patches are about Debian's own build.
for patch in "$source"/debian/patches/cve-*; do
    [ -e "$patch" ] && patch -d "$source" -p1 < "$patch" >&2
done

cmake -S "$source" -B build -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix.partial" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=ON -DFEATURE_openssl=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_tabletevent=OFF -DFEATURE_direct2d1_1=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_system_libb2=OFF >&2
cmake --build build --parallel >&2
cmake --install build >&2
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
echo "$prefix"
