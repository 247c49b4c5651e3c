# Turns the string table into a C++ source whose entries are sorted by number.
#   cmake -DINPUT=strings.txt -DOUTPUT=string_table_data.cpp -P strings.cmake
# The file format is described at the top of strings.txt. A malformed line,
# a stray backslash or quote, or a number given twice stops the build.
#
# Texts stay in their escaped form and become C++ string literals as they
# are, so the compiler decodes \n \t \\ \" exactly once. The file is walked
# line by line with string(FIND) rather than as a CMake list, because texts
# hold semicolons and brackets.

cmake_minimum_required(VERSION 3.25)

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DINPUT=<strings.txt> -DOUTPUT=<file.cpp> -P strings.cmake")
endif()

file(READ "${INPUT}" content)
string(REPLACE "\r" "" content "${content}")

set(keys "")
set(line_number 0)
while(NOT content STREQUAL "")
  string(FIND "${content}" "\n" end_of_line)
  if(end_of_line EQUAL -1)
    set(line "${content}")
    set(content "")
  else()
    string(SUBSTRING "${content}" 0 ${end_of_line} line)
    math(EXPR rest "${end_of_line} + 1")
    string(SUBSTRING "${content}" ${rest} -1 content)
  endif()
  math(EXPR line_number "${line_number} + 1")
  set(where "${INPUT}:${line_number}")

  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)\t\"(.*)\"$")
    message(FATAL_ERROR "${where}: expected NUMBER<TAB>\"TEXT\"")
  endif()
  set(number "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  if(number GREATER 65535)
    message(FATAL_ERROR "${where}: number ${number} is above 65535")
  endif()

  # What is left after taking out the known escapes must hold no backslash,
  # no double quote and no raw tab.
  string(REGEX REPLACE "\\\\[nt\"\\\\]" "" bare "${text}")
  if(bare MATCHES "\\\\")
    message(FATAL_ERROR "${where}: unknown escape (use \\n \\t \\\\ \\\")")
  endif()
  if(bare MATCHES "\"")
    message(FATAL_ERROR "${where}: a double quote inside the text must be written \\\"")
  endif()
  if(bare MATCHES "\t")
    message(FATAL_ERROR "${where}: a tab inside the text must be written \\t")
  endif()

  # Keys of equal length sort as numbers.
  math(EXPR key "100000 + ${number}")
  if(DEFINED text_${key})
    message(FATAL_ERROR "${where}: number ${number} is already given on line ${line_of_${key}}")
  endif()
  set(text_${key} "${text}")
  set(line_of_${key} ${line_number})
  list(APPEND keys ${key})
endwhile()

list(SORT keys)
list(LENGTH keys count)
if(count EQUAL 0)
  message(FATAL_ERROR "${INPUT}: no entries")
endif()

set(body "")
foreach(key IN LISTS keys)
  math(EXPR number "${key} - 100000")
  string(APPEND body "    {${number}, \"${text_${key}}\"},\n")
endforeach()

file(WRITE "${OUTPUT}" "// Generated from resources/strings.txt by resources/strings.cmake: edit the text file.

#include <algorithm>

#include \"core/string_table.h\"

namespace {

constexpr StringTableEntry kEntries[${count}] = {
${body}};

constexpr bool ascendingWithoutRepeats() {
    return std::ranges::adjacent_find(kEntries, [](const StringTableEntry& a, const StringTableEntry& b) {
               return a.number >= b.number;
           }) == std::ranges::end(kEntries);
}
static_assert(ascendingWithoutRepeats());

}  // namespace

std::span<const StringTableEntry> stringTableEntries() { return kEntries; }
")
