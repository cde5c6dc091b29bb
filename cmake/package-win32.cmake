# The Windows zip (CPack), made by `cmake --build --preset win32 --target
# package`: build-win32/kyoyu-VERSION-win32.zip (win64 for the 64-bit build)
# holds one folder with kyoyu.exe, kyoyu-block.exe and README.txt. The
# programs are linked statically and need nothing else. Included from the top
# CMakeLists.txt after the install rules, which put the programs at the top
# of the folder on Windows.

install(FILES packaging/win32/README.txt DESTINATION .)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(kyoyu_windows_flavour win64)
else()
  set(kyoyu_windows_flavour win32)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${kyoyu_windows_flavour})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Only what the install rules name goes in (no test program is installed),
# without its debugging symbols.
set(CPACK_STRIP_FILES ON)
include(CPack)
