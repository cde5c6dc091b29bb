# The Windows packages (CPack), made by `cmake --build --preset win32 --target
# package` (win64 for the 64-bit build):
#   - build-win32/kyoyu-VERSION-win32.zip: one folder with kyoyu.exe,
#     kyoyu-block.exe, README.txt, README-ja.txt and LICENSE.txt;
#   - build-win32/kyoyu-VERSION-win32-setup.exe: an installer of the same
#     files for the user alone (no administrator), with a Start menu entry and
#     an uninstaller in the user's list of programs; it shows the licence,
#     in English or Japanese after the user's interface language.
# The programs are linked statically and need nothing else. Included from the
# top CMakeLists.txt after the install rules, which put the programs at the
# top of the folder on Windows.

include(${CMAKE_CURRENT_LIST_DIR}/windows-flavour.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/version-info.cmake)

# Windows' line ends, as the read-mes have them, for Notepad.
configure_file(LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES packaging/win32/README.txt packaging/win32/README-ja.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
# The licence page wraps lines to its width: there each paragraph is one line.
file(READ LICENSE kyoyu_licence)
string(REGEX REPLACE "([^\n])\n([^\n])" "\\1 \\2" kyoyu_licence "${kyoyu_licence}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/LICENSE-page.txt CONTENT "${kyoyu_licence}" @ONLY NEWLINE_STYLE CRLF)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${kyoyu_vendor})
set(CPACK_PACKAGE_FILE_NAME ${kyoyu_zip_name})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_BINARY_DIR}/LICENSE-page.txt)
# Only what the install rules name goes in (no test program is installed),
# without its debugging symbols.
set(CPACK_STRIP_FILES ON)

# The setup's and the uninstaller's version details; the 64-bit setup
# refuses a 32-bit Windows.
set(CPACK_KYOYU_LEGAL_COPYRIGHT ${kyoyu_legal_copyright})
set(CPACK_KYOYU_SETUP_DESCRIPTION "${PROJECT_NAME} setup (${kyoyu_windows_flavour})")
set(CPACK_KYOYU_UNINSTALLER_DESCRIPTION "${PROJECT_NAME} uninstaller (${kyoyu_windows_flavour})")
set(CPACK_KYOYU_WINDOWS_FLAVOUR ${kyoyu_windows_flavour})
# The help link of the user's list of programs: the project's page, as the
# Debian package names it.
file(STRINGS debian/control kyoyu_homepage REGEX "^Homepage: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Homepage: *" "" CPACK_KYOYU_HOMEPAGE "${kyoyu_homepage}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/debian/control)

# The installer: the template (packaging/win32/NSIS.template.in) is this
# project's own, as CPack's asks for an administrator and installs for every
# user when it has one.
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/win32)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackGenerators.cmake)
configure_file(cmake/cpack-generators.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
# Where Windows puts the programs of one user, beside their own data.
set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\\\Programs")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${PROJECT_NAME})
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${PROJECT_NAME})
set(CPACK_NSIS_DISPLAY_NAME ${PROJECT_NAME})
set(CPACK_NSIS_PACKAGE_NAME ${PROJECT_NAME})
# The window: the Start menu entry starts it, and its icon stands for the
# installed programs in the user's list of programs.
set(CPACK_NSIS_INSTALLED_ICON_NAME kyoyu.exe)
# The installer and the uninstaller wear the program's icon too.
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/app/kyoyu.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/app/kyoyu.ico)
include(CPack)
