# Cross-builds native 32-bit Windows programs with Debian's MinGW-w64, in its
# posix thread variant (the plain i686-w64-mingw32-g++ is the win32 variant,
# with which GoogleTest does not compile).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(kyoyu_mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
