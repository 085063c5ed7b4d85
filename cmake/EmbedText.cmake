# Run as `cmake -DOUTPUT=<file> -DENTRIES=<name>=<file>|... -P EmbedText.cmake`: writes a C++ fragment with one
# byte array (unsigned char) per entry, named k<name>Text and ending in a NUL byte that is not part of the text.
# Byte arrays and not string literals: MSVC and older MinGW tools limit the length of a literal.
string(REPLACE "|" ";" ENTRIES "${ENTRIES}")
# CMake's regular expressions have no {n} repetition.
string(REPEAT "0x..," 16 sixteen)
set(body "// Generated at build time from the files named below; edit those files instead.\n")
foreach(entry IN LISTS ENTRIES)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR rest "${eq} + 1")
  string(SUBSTRING "${entry}" ${rest} -1 source)
  file(READ "${source}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes to a line keeps the generated file readable in a debugger.
  string(REGEX REPLACE "(${sixteen})" "\\1\n  " bytes "${bytes}")
  get_filename_component(file_name "${source}" NAME)
  string(APPEND body "\n// ${file_name}\nconstexpr unsigned char k${name}Text[] = {\n  ${bytes}0x00};\n")
endforeach()
# Rewritten only when it changes, so that an unchanged script rebuilds nothing.
set(temp "${OUTPUT}.tmp")
file(WRITE "${temp}" "${body}")
file(COPY_FILE "${temp}" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${temp}")
