# What every target of the project shares: one set of warnings, and headers
# published one library at a time. Included once, from the top CMakeLists.txt.

# Linked PRIVATE by each of our targets, programs, libraries, tests,
# helpers and benchmarks (not by third-party code built beside them), on
# every system and in every preset.
add_library(kyoyu_warnings INTERFACE)
target_compile_options(kyoyu_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror=return-type)
# The presets that scripts/test.sh builds turn it on, so that a new warning
# fails the run; other builds (Debian's, with its own compiler and flags)
# only show them.
option(KYOYU_WARNINGS_AS_ERRORS "Make every warning of our targets an error" OFF)
if(KYOYU_WARNINGS_AS_ERRORS)
  target_compile_options(kyoyu_warnings INTERFACE -Werror)
endif()

# The project's version as the programs print it (--version), linked PRIVATE
# by every target that compiles a program's main: the programs, and the
# tests and benchmarks that build one of them again.
add_library(kyoyu_version INTERFACE)
target_compile_definitions(kyoyu_version INTERFACE KYOYU_VERSION="${PROJECT_VERSION}")

# kyoyu_publish_headers(TARGET FOLDER HEADER...)
# Users of TARGET include "FOLDER/NAME" for each header named (a path, from
# the current source folder when relative; NAME is its file name), and reach no other file
# of the tree through it: a backend's private headers and other libraries'
# files stay out of their include path. The headers are symbolic links in an
# include folder of the target's own in the build tree, so an edit of a
# header is seen at once.
function(kyoyu_publish_headers target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS ARGN)
    get_filename_component(name ${header} NAME)
    get_filename_component(path ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(CREATE_LINK ${path} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL INTERFACE_LIBRARY)
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# kyoyu_system_sources(TARGET WIN32 FILE... POSIX FILE...)
# TARGET's files for one system each: the build's own system's are compiled,
# the other's are listed and not built (HEADER_FILE_ONLY), so that TARGET's
# SOURCES name every file of it on every system, as the catalogue's template
# reads them (po/CMakeLists.txt).
function(kyoyu_system_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WIN32;POSIX")
  if(WIN32)
    set(other ${arg_POSIX})
  else()
    set(other ${arg_WIN32})
  endif()
  target_sources(${target} PRIVATE ${arg_WIN32} ${arg_POSIX})
  set_source_files_properties(${other} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()
