# Cross-building the client for 64-bit Windows with Debian's mingw-w64 (posix threads).
# The libraries it links (Qt, SQLite, OpenSSL, libxlsxwriter, libzip) are built by
# scripts/setup-windows.sh into one prefix outside the repository; pass it as WIN_DEPS
# (default: the cache folder that script uses).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
if(NOT WIN_DEPS)
  if(DEFINED ENV{WIN_DEPS})
    set(WIN_DEPS $ENV{WIN_DEPS})
  else()
    set(WIN_DEPS /var/cache/tarveks-windows/prefix)
  endif()
endif()
set(WIN_DEPS ${WIN_DEPS} CACHE PATH "Prefix of the Windows libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX} ${WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the Windows .pc files.
set(ENV{PKG_CONFIG_LIBDIR} ${WIN_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
