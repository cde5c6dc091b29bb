# What both MinGW-w64 toolchain files share; they set kyoyu_mingw_triplet.
set(CMAKE_C_COMPILER ${kyoyu_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kyoyu_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${kyoyu_mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${kyoyu_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs import only Windows' own DLLs: no libstdc++, libgcc or
# libwinpthread DLL travels with them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
