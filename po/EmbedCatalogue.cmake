# Writes a compiled catalogue (.mo) as a C++ header of its bytes, for a
# program that carries its catalogue inside (Windows).
#   cmake -DCATALOGUE=ja.mo -DHEADER=JapaneseCatalogue.h -P EmbedCatalogue.cmake
file(READ "${CATALOGUE}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${HEADER}.new"
  "#pragma once\n"
  "// Generated from po/ja.po by po/EmbedCatalogue.cmake: do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace platform {\n\n"
  "inline constexpr unsigned char kJapaneseCatalogue[] = {\n    ${bytes}\n};\n"
  "inline constexpr std::size_t kJapaneseCatalogueSize = sizeof kJapaneseCatalogue;\n\n"
  "}  // namespace platform\n")
file(COPY_FILE "${HEADER}.new" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.new")
