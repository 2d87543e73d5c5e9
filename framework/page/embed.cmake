# Writes OUTPUT, a C++ source that defines fw::page_scripts() from the script files in INPUTS (';'-separated) and
# fw::page_bridge_script() from the file BRIDGE.

# The C++ declaration of a constant named `name` holding the text of `file`.
function(embed_text file name out)
  file(READ ${file} text)
  string(LENGTH "${text}" length)
  # Raw string literals cap a piece at 16 KiB in some compilers: split long files.
  set(pieces "")
  set(offset 0)
  while(offset LESS length)
    string(SUBSTRING "${text}" ${offset} 8000 piece)
    string(APPEND pieces "R\"__js__(${piece})__js__\"\n")
    math(EXPR offset "${offset} + 8000")
  endwhile()
  if(pieces STREQUAL "")
    set(pieces "\"\"")
  endif()
  set(${out} "constexpr char ${name}[] =\n${pieces};\n" PARENT_SCOPE)
endfunction()

set(body "")
set(names "")
set(index 0)
foreach(file IN LISTS INPUTS)
  embed_text(${file} script_${index} declaration)
  string(APPEND body "${declaration}")
  list(APPEND names script_${index})
  math(EXPR index "${index} + 1")
endforeach()
list(JOIN names ", " initialisers)
embed_text(${BRIDGE} bridge declaration)
string(APPEND body "${declaration}")

file(WRITE ${OUTPUT} "// Generated from framework/page/scripts; do not edit.
#include \"framework/page_scripts.hpp\"

namespace fw {
namespace {
${body}}  // namespace

const std::array<std::string_view, ${index}>& page_scripts() {
    static const std::array<std::string_view, ${index}> scripts{${initialisers}};
    return scripts;
}

std::string_view page_bridge_script() {
    return bridge;
}

}  // namespace fw
")
