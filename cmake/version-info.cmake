# The version details Windows shows for the programs and the setups (a file's
# Details in Explorer), from the project's version (debian/changelog) and
# LICENSE, so that no second copy of either is kept. Included where a Windows
# program or package is made, in each folder's scope.

set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE kyoyu_licence_name LIMIT_COUNT 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE kyoyu_copyright REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT kyoyu_licence_name MATCHES " License$" OR NOT kyoyu_copyright MATCHES "^Copyright \\(c\\) [0-9]+ (.+)$")
  message(FATAL_ERROR "LICENSE: no licence's name in its first line or no 'Copyright (c) YEAR HOLDER' line")
endif()
set(kyoyu_vendor ${CMAKE_MATCH_1})
set(kyoyu_legal_copyright "${kyoyu_copyright}. ${kyoyu_licence_name}")

# Gives TARGET (a program) a VERSIONINFO resource saying DESCRIPTION.
function(kyoyu_version_info target description)
  set(kyoyu_file_description ${description})
  set(kyoyu_original_file_name ${target}${CMAKE_EXECUTABLE_SUFFIX})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/win32/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
