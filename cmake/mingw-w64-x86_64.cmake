# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread
# model: std::thread and std::mutex need it), against the static libraries that
# scripts/build-windows.sh builds from Debian's source packages.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKFK_WINDOWS_DEPS=<DIR>/deps ...
# (or KFK_WINDOWS_DEPS in the environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KFK_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KFK_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KFK_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KFK_MINGW_HOST}-windres)

# The prefix of the cross-built libraries. try_compile reads this file again
# in a project of its own, so the value is handed on to it.
if(NOT KFK_WINDOWS_DEPS AND DEFINED ENV{KFK_WINDOWS_DEPS})
  set(KFK_WINDOWS_DEPS "$ENV{KFK_WINDOWS_DEPS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KFK_WINDOWS_DEPS)

# Libraries, headers and CMake packages only from the cross-built prefix and
# mingw's own sysroot (zlib), never from the build machine; programs (wine,
# gzip, wx-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH ${KFK_WINDOWS_DEPS} /usr/${KFK_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (FindLibXml2 asks it first) would otherwise answer with the build
# machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${KFK_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Programs that need no DLL beside them: libstdc++, libgcc and winpthread
# linked in, like the libraries above.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# libxml2's headers declare its functions dllimport unless told that the
# library is static, which every one of ours is.
set(CMAKE_C_FLAGS_INIT "-DLIBXML_STATIC")
set(CMAKE_CXX_FLAGS_INIT "-DLIBXML_STATIC")

# Test programs and build-time tools run under wine.
find_program(KFK_WINE NAMES wine wine64)
if(KFK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KFK_WINE})
endif()
