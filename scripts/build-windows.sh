#!/usr/bin/env bash
# Cross-builds the programs for 64-bit Windows on Debian 12 with mingw-w64.
#   scripts/build-windows.sh [DIR]        (default DIR: build-windows)
#
# Installs the cross compiler, fetches the Debian source packages of every
# library the programs link, builds each as a static mingw library into
# DIR/deps and then configures and builds the project in DIR/build with
# cmake/mingw-w64-x86_64.cmake. Debian packages no mingw builds of these
# libraries, and no prebuilt binary is ever taken from elsewhere: everything
# the Windows programs contain is built here from Debian's sources.
#
# DIR/deps is reused as long as the recipes (this script up to the project's
# build) and the toolchain file are unchanged (DIR/deps/.recipe holds their
# hash); any change to them builds every library afresh. A run that was interrupted resumes with the first
# library not yet built (DIR/deps/.done/<name>).
#
# DIR/times.txt gets the seconds each step took and DIR/disk.txt the disk used.
# Jobs: KFK_JOBS (default: the usable cores, at most 4), everything niced.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

dir=$(realpath -m "${1:-build-windows}")
# The libraries' autotools and Configure builds cannot work in a folder whose
# path holds blanks.
if [[ $dir == *[[:space:]]* ]]; then
  echo "The build folder must not contain blanks: $dir" >&2
  exit 2
fi
jobs=${KFK_JOBS:-$(nproc)}
((jobs > 4)) && jobs=4
host=x86_64-w64-mingw32
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
sources=$dir/sources   # the unpacked Debian source packages
work=$dir/work         # build trees of the libraries
deps=$dir/deps         # what they install: the prefix the toolchain file searches
times=$dir/times.txt

# g++-mingw-w64-x86-64-posix: the posix thread model, so that std::thread,
#   std::mutex and std::condition_variable exist (the win32 model has none).
# libz-mingw-w64-dev: zlib, the one library Debian does package for mingw
#   (libpng and wxWidgets link it).
# nsis: the installer. wine, wine64: run the cross-built programs and tests
#   (CMAKE_CROSSCOMPILING_EMULATOR).
# dpkg-dev: dpkg-source, which apt-get source needs to unpack a package.
# cmake, make, ninja-build, pkg-config, xz-utils: the libraries' own build
#   systems and ours (Ninja: see the project's build below).
scripts/install_missing.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nsis wine wine64 \
  dpkg-dev cmake make ninja-build pkg-config xz-utils

mkdir -p "$dir" "$sources" "$work"
echo "# seconds per step, $(nproc) cores on the machine, $jobs jobs, niced" >"$times"

# timed NAME COMMAND...: runs the command and records its wall-clock seconds.
timed() {
  local name=$1 start=$EPOCHREALTIME status=0 note=""
  shift
  "$@" || status=$?
  ((status == 0)) || note=" (failed)"
  awk -v n="$name" -v s="$start" -v e="$EPOCHREALTIME" -v note="$note" \
    'BEGIN { printf "%-14s %8.1f%s\n", n, e - s, note }' | tee -a "$times"
  return "$status"
}

# --- Source packages -------------------------------------------------------

# A deb-src line for each Debian suite the machine already takes its binary
# packages from, so that the sources are those of exactly the versions a native
# build links. Written only when it differs, so a second run changes nothing.
add_deb_src() {
  local list=/etc/apt/sources.list.d/kfk-deb-src.sources text
  text=$(deb_src_stanzas)
  if [ -z "$text" ]; then
    echo "No Debian suite found in /etc/apt/sources.list{,.d}; cannot add deb-src" >&2
    exit 1
  fi
  if [ ! -f "$list" ] || [ "$(cat "$list")" != "$text" ]; then
    echo "Adding the Debian source suites: $list"
    printf '%s\n' "$text" | as_root tee "$list" >/dev/null
    as_root apt-get update -qq
  elif ! apt-cache showsrc openssl 2>/dev/null | grep -q '^Package:'; then
    as_root apt-get update -qq
  fi
}

# The stanzas of deb822 .sources files and the one-line entries of .list files
# whose type is "deb", as deb822 stanzas of type "deb-src". Only Debian's own
# archives (their URI names debian), not third-party repositories.
deb_src_stanzas() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$(basename "$f")" != kfk-deb-src.sources ] || continue
    awk -v RS= -v ORS='\n\n' '
      /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && /(^|\n)URIs:[^\n]*debian/ {
        out = ""
        n = split($0, lines, "\n")
        for (i = 1; i <= n; i++) {
          if (lines[i] ~ /^#/) continue
          if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
          out = out lines[i] "\n"
        }
        printf "%s\n", out
      }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" && $0 ~ /debian/ {
      i = 2
      if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      uri = $i; suite = $(i + 1); comps = ""
      for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
      printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n", uri, suite, comps
    }' "$f"
  done
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# fetch SOURCE_PACKAGE: unpacks it into $sources/<package> (once) and prints
# the folder of the unpacked tree.
fetch() {
  local pkg=$1 tree
  tree=$(find "$sources/$pkg" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n 1)
  if [ -z "$tree" ]; then
    rm -rf "$sources/$pkg"
    mkdir -p "$sources/$pkg"
    (cd "$sources/$pkg" && apt-get source -qq "$pkg" >/dev/null 2>&1) || {
      echo "apt-get source $pkg failed" >&2
      exit 1
    }
    tree=$(find "$sources/$pkg" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  fi
  echo "$tree"
}

# --- The static libraries --------------------------------------------------
#
# Every library is built static, so that the three programs are single .exe
# files that need no DLL beside them (the toolchain file links libstdc++,
# libgcc and winpthread statically as well). Each recipe below says why it is
# built the way it is.

# cmake_lib NAME SOURCE_DIR [cmake arguments...]: configure, build and install
# a library with its own CMake build through our toolchain file. The recipes
# run inside `if`, where set -e does not hold: every step checks itself.
cmake_lib() {
  cmake_configure "$@" && cmake_build_install "$1"
}
cmake_configure() {
  local name=$1 src=$2
  shift 2
  rm -rf "$work/$name"
  cmake -S "$src" -B "$work/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name.configure.log" 2>&1
}
cmake_build_install() {
  nice cmake --build "$work/$1" -j"$jobs" >"$work/$1.build.log" 2>&1 &&
    cmake --install "$work/$1" >"$work/$1.install.log" 2>&1
}

# OpenSSL 3.0 (libcrypto: SHA-256 and the TSE certificates and signatures).
# Its own Configure knows the mingw64 target; CMake cannot build it. Only the
# libraries and headers are built (build_libs, install_dev): no apps, tests
# or manuals. Without shared libraries libcrypto needs ws2_32, crypt32 and
# bcrypt (BCryptGenRandom) at the program's link, which the top-level
# CMakeLists adds to OpenSSL::Crypto.
build_openssl() {
  local src
  src=$(fetch openssl)
  rm -rf "$work/openssl" && mkdir -p "$work/openssl"
  (cd "$work/openssl" &&
    "$src/Configure" mingw64 no-shared no-tests --cross-compile-prefix=$host- \
      --prefix="$deps" --libdir=lib >configure.log 2>&1 &&
    nice make -j"$jobs" build_libs >build.log 2>&1 &&
    make install_dev >install.log 2>&1)
}

# libxml2 2.9 (index.xml and its DTD) through its CMake build. Windows has no
# iconv: libxml2's own coders (UTF-8, UTF-16, ISO 8859-x) cover what a set's
# index.xml may be written in. No zlib, lzma, HTTP or FTP: the validation reads
# only local, uncompressed files and never the network. Its headers mark every
# function dllimport unless LIBXML_STATIC is defined, which the toolchain file
# does for every program built against these libraries.
build_libxml2() {
  cmake_lib libxml2 "$(fetch libxml2)" -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF \
    -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF \
    -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
    -DLIBXML2_WITH_TESTS=OFF
}

# {fmt}, simdjson, date, GoogleTest: plain CMake projects that build for
# mingw as they are; only their own tests, documents and tools are left out.
# date stays header-only (no tz library: the programs read offsets, not the
# time zone database).
build_fmt() {
  cmake_lib fmt "$(fetch fmtlib)" -DFMT_TEST=OFF -DFMT_DOC=OFF
}
build_simdjson() {
  cmake_lib simdjson "$(fetch simdjson)" -DSIMDJSON_DEVELOPER_MODE=OFF
}
build_date() {
  cmake_lib date "$(fetch howardhinnant-date)" -DBUILD_TZ_LIB=OFF -DENABLE_DATE_TESTING=OFF
}
build_googletest() {
  cmake_lib googletest "$(fetch googletest)" -DBUILD_GMOCK=ON
}

# libpng and expat for wxWidgets: Debian's wxWidgets source drops the copies
# wxWidgets bundles, so they come from their own source packages, built with
# their own CMake builds against the mingw zlib. On Windows expat's header
# marks its functions dllimport unless XML_STATIC is defined (see build_wx).
build_libpng() {
  cmake_lib libpng "$(fetch libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF
}
# Debian's security fixes for expat 2.5 test `#if XML_DTD == 1`, as later
# expat does, while 2.5's CMake build defines XML_DTD empty: the generated
# expat_config.h gets the value 1 (DTD support stays on, as configured).
build_expat() {
  cmake_configure expat "$(fetch expat)/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF &&
    sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$work/expat/expat_config.h" &&
    cmake_build_install expat
}

# wxWidgets 3.2 (the wizard), its msw port, through its configure script: it
# installs wx-config, which FindwxWidgets asks for the flags and the
# libraries when cross-compiling. Only the libraries the wizard needs are
# built: base, core, xml, html and richtext (richtext needs html and xml).
# Images: PNG only (the wizard's icons), with zlib, libpng and expat from
# above; regular expressions from wxWidgets' bundled PCRE2, which Debian's
# source keeps.
build_wx() {
  local src
  src=$(fetch wxwidgets3.2)
  rm -rf "$work/wx" && mkdir -p "$work/wx"
  (cd "$work/wx" &&
    CPPFLAGS="-I$deps/include -DXML_STATIC" LDFLAGS="-L$deps/lib" \
      PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig" PKG_CONFIG_PATH="" \
      "$src/configure" --host=$host --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" --prefix="$deps" \
      CC=$host-gcc-posix CXX=$host-g++-posix \
      --with-msw --disable-shared --enable-unicode --disable-debug_info \
      --with-zlib=sys --with-libpng=sys --with-expat=sys --without-libjpeg --without-libtiff \
      --without-liblzma --without-opengl --with-regex=builtin --without-nanosvg \
      --disable-webview --disable-mediactrl --disable-stc --disable-aui --disable-propgrid \
      --disable-ribbon --disable-xrc --disable-debugreport --disable-sockets --disable-protocols \
      --disable-url --disable-fs_inet --disable-tests >configure.log 2>&1 &&
    nice make -j"$jobs" >build.log 2>&1 &&
    make install >install.log 2>&1)
}

# The hash of the recipes: this script up to the project's build, and the
# toolchain file.
recipe=$(sed '/^# --- The project/q' "$repo/scripts/build-windows.sh" | cat - "$toolchain" | sha256sum |
  cut -d' ' -f1)
if [ "$(cat "$deps/.recipe" 2>/dev/null)" != "$recipe" ]; then
  [ -d "$deps" ] && echo "The recipes changed: building every library afresh"
  rm -rf "$deps" "$work"
  mkdir -p "$deps/.done" "$work"
  echo "$recipe" >"$deps/.recipe"
fi
export KFK_WINDOWS_DEPS=$deps

add_deb_src
fetch_all() {
  local pkg
  for pkg in openssl libxml2 fmtlib simdjson howardhinnant-date googletest libpng1.6 expat wxwidgets3.2; do
    fetch "$pkg" >/dev/null || return 1
  done
}
timed sources fetch_all
echo "Disk used by the libraries' build trees, removed once installed:" >"$dir/disk.txt"
# In the order of their dependencies: wxWidgets needs libpng and expat. A
# library's stamp keeps its seconds and its build tree's size, which a later
# run that reuses it reports again.
for lib in openssl libxml2 fmt simdjson date googletest libpng expat wx; do
  stamp=$deps/.done/$lib
  if [ -f "$stamp" ]; then
    sed -n 1p "$stamp" | sed 's/$/ (built earlier)/' >>"$times"
    sed -n 2p "$stamp" >>"$dir/disk.txt"
    continue
  fi
  echo "Building $lib for Windows"
  mkdir -p "$work"
  if ! timed "$lib" "build_$lib"; then
    echo "Building $lib failed; its logs are in $work/$lib*. Their ends:" >&2
    tail -n 15 "$work/$lib".*.log "$work/$lib"/*.log 2>/dev/null >&2
    exit 1
  fi
  du -sh "$work/$lib" | tee -a "$dir/disk.txt"
  rm -rf "$work/$lib" "$work/$lib".*.log
  { tail -n 1 "$times"; tail -n 1 "$dir/disk.txt"; } >"$stamp"
done

# --- The project -----------------------------------------------------------
#
# The toolchain file finds the libraries in DIR/deps; wx-config is a program
# of the build machine that the cross build asks for the wizard's flags, told
# where the deps stand now (it keeps the folder it was built for), so that a
# built DIR can be moved or copied.
# Ninja with -k 0 goes on after a failure with everything that does not wait
# for it. Where the build fails, every source file is then compiled once more
# on its own, syntax only (from compile_commands.json), so that DIR/build-errors.txt
# lists every place that does not compile yet, also in the files whose targets
# wait for a program that did not link. Programs run under wine in a prefix of
# its own in DIR, without the Mono and Gecko installers' dialogs.
export WINEPREFIX=$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
echo "Building the programs for Windows in $dir/build"
configure_project() {
  cmake -S "$repo" -B "$dir/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKFK_WINDOWS_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DwxWidgets_CONFIG_EXECUTABLE="$deps/bin/wx-config" \
    -DwxWidgets_CONFIG_OPTIONS="--prefix=$deps" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$dir/configure.log" 2>&1
}
build_project() {
  nice cmake --build "$dir/build" -j"$jobs" -- -k 0 >"$dir/build.log" 2>&1
}
if [ -f "$dir/build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/build/CMakeCache.txt"; then
  rm -rf "$dir/build"
fi
if ! timed configure configure_project; then
  tail -n 30 "$dir/configure.log" >&2
  exit 1
fi
status=0
timed project build_project || status=$?
# check_syntax: the compile command of every source file, run with
# -fsyntax-only in its folder. CMake writes compile_commands.json one key a
# line, "directory" before "command", the command with JSON's \" and \\
# escapes: each pair becomes the two arguments of one shell.
check_syntax() {
  sed -n 's/^  "\(directory\|command\)": "\(.*\)",$/\2/p' "$dir/build/compile_commands.json" |
    sed 's/\\"/"/g; s/\\\\/\\/g' |
    xargs -d '\n' -n 2 -P "$jobs" bash -c 'cd "$1" && eval "nice $2 -fsyntax-only"' _ >"$dir/syntax.log" 2>&1 || true
}
if ((status != 0)); then
  timed syntax check_syntax
  grep -hE '^[^ ]+:[0-9]+:[0-9]+: (fatal )?error:' "$dir/build.log" "$dir/syntax.log" | sed "s|^$repo/||" |
    sort -t: -k1,1 -k2,2n -k3,3n | uniq >"$dir/build-errors.txt" || true
fi

echo "Disk used (the wine prefix: $WINEPREFIX):" >>"$dir/disk.txt"
for d in "$sources" "$deps" "$dir/build" "$WINEPREFIX" "$dir"; do [ -d "$d" ] && du -sh "$d"; done |
  tee -a "$dir/disk.txt"
if ((status != 0)); then
  echo "The programs did not build for Windows: $(wc -l <"$dir/build-errors.txt") compile errors," \
    "listed in $dir/build-errors.txt (the whole log: $dir/build.log)" >&2
  exit "$status"
fi
echo "Built: $dir/build/bin"

# --- The packages ----------------------------------------------------------
#
# DIR/KorvantFiskalKonverter-<version>-portable.zip and
# DIR/KorvantFiskalKonverter-<version>-Setup.exe hold the same folder,
# DIR/package/KorvantFiskalKonverter-<version>: the three programs (stripped: the debug information of the static
# wxWidgets alone is some hundred megabytes), their assets beside them, where
# the programs look (the legal documents, the DTD and the handbook among
# them), and the copyright. No manual pages: on Windows the handbook, in the
# Start menu, is the documentation. The ZIP is written by CMake (no zip
# program needed); the installer by Debian's makensis from
# packaging/windows/installer.nsi.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/build/CMakeCache.txt")
package_name=KorvantFiskalKonverter-$version
stage=$dir/package/$package_name
package() {
  rm -rf "$dir/package" && mkdir -p "$stage" &&
    for exe in JsonParserWizard parser_console json_fixer; do
      $host-strip -o "$stage/$exe.exe" "$dir/build/bin/$exe.exe" || return 1
    done &&
    cp -r "$dir/build/bin/assets" "$stage/assets" &&
    sed 's/$/\r/' "$repo/packaging/copyright" >"$stage/copyright.txt" &&
    rm -f "$dir/$package_name-portable.zip" &&
    (cd "$dir/package" && cmake -E tar cf "$dir/$package_name-portable.zip" --format=zip -- "$package_name") &&
    makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$dir/$package_name-Setup.exe" \
      -DSIZE_KB="$(du -sk "$stage" | cut -f1)" "$repo/packaging/windows/installer.nsi" >"$dir/package.log" 2>&1
}
if ! timed package package; then
  tail -n 20 "$dir/package.log" >&2
  exit 1
fi
echo "Packages: $dir/$package_name-portable.zip, $dir/$package_name-Setup.exe"
