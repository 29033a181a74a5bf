# Cross-build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix). The posix-threads
# variant of the compiler is the one with std::mutex and std::thread in GCC 12; the win32 variant lacks them.
# Programs built here run under Wine, which ctest uses as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXLO_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VEXLO_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VEXLO_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VEXLO_MINGW_TRIPLE}-windres REQUIRED)
find_program(VEXLO_MINGW_OBJDUMP NAMES ${VEXLO_MINGW_TRIPLE}-objdump REQUIRED)

# Libraries and headers for Windows come from the MinGW-w64 root, and from the prefixes the build is pointed at
# (an installed VISA's, through CMAKE_PREFIX_PATH or VISA_ROOT): each of those is a root of its own, so that it
# is searched as it is named rather than looked for under the MinGW root.
set(CMAKE_FIND_ROOT_PATH /usr/${VEXLO_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH} ${VISA_ROOT} $ENV{VISA_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC runtime (libgcc, libstdc++, winpthread) is linked into every program and DLL, so they run on a bare
# Windows (or Wine) with no MinGW DLLs beside them; only system DLLs are imported. A DLL never re-exports what
# it took from a static archive (the runtime's own symbols among them).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")

# Tests and other programs run at build and test time under Wine.
find_program(VEXLO_WINE NAMES wine)
if(VEXLO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXLO_WINE})
endif()
