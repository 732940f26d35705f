#!/usr/bin/env bash
# Builds the static Qt 6 for Windows that keylume.exe links against: Debian's own qt6-base source
# package, cross-built with the project's mingw-w64 toolchain, with Debian's host Qt 6 as the host
# tools. It is built once into a cache folder outside the source tree, keyed by the Qt version and
# the options below, and reused afterwards; a tree of exactly that key already in the cache is used
# as it is. Nothing of Qt enters the source tree.
# Usage: scripts/win/build-qt.sh [CACHE_DIR]   prints the installed Qt prefix on its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cache="${1:-${XDG_CACHE_HOME:-$HOME/.cache}/keylume}"
toolchain="$root/cmake/toolchains/mingw-w64-x86_64-qt.cmake"

# The host tools must be the same Qt version as the source.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null | sed 's/[+-].*//')
[ -n "$host_version" ] || { echo "build-qt: Debian's qt6-base-dev (host tools) is missing" >&2; exit 1; }

options=(
  -DBUILD_SHARED_LIBS=OFF -DFEATURE_pkg_config=OFF
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengles2=OFF -DFEATURE_vulkan=OFF
  # Without direct2d, directwrite3 must go too, or programs miss QWindowsDirectWriteFontDatabase.
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
  # The source package lacks the wintab headers and mingw-w64 has none.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF
  -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
)
key=$(printf '%s\n' "$host_version" "${options[@]}" "$(sha256sum "$toolchain" | cut -c1-64)" |
      sha256sum | cut -c1-12)
prefix="$cache/qt-$host_version-mingw64-$key"
if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "$prefix"
  exit 0
fi

# One build of a key at a time: a second caller waits for the first and then takes its tree.
mkdir -p "$cache"
exec 9>"$cache/qt-$key.lock"
flock 9
if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "$prefix"
  exit 0
fi

for tool in x86_64-w64-mingw32-g++-posix ninja cmake; do
  command -v "$tool" >/dev/null || { echo "build-qt: $tool is missing" >&2; exit 1; }
done
start=$(date +%s)
source_dir=$("$root/scripts/win/fetch-source.sh" qt6-base CMakeLists.txt "$cache")
work="$cache/qt-build-$key"
rm -rf "$work" "$prefix.partial"
mkdir -p "$work"
echo "build-qt: building Qt $host_version for Windows into $prefix (about 20 minutes)" >&2
cmake -S "$source_dir" -B "$work" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix.partial" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${options[@]}" >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log" >&2; exit 1; }
cmake --install "$work" >"$work/install.log" 2>&1 || { tail -n 20 "$work/install.log" >&2; exit 1; }
# Only a complete install takes the key's name, so an interrupted build is never taken for one.
mv "$prefix.partial" "$prefix"
rm -rf "$work"
echo "build-qt: done in $(( $(date +%s) - start )) s, $(du -sh "$prefix" | cut -f1) installed" >&2
echo "$prefix"
