# cmake -DTABLE=... -DHEADER=... -DSOURCE=... -P GenerateConstants.cmake
# Turns the constants table (NAME<TAB>VALUE lines, "# section" and "## file" comments) into a header of
# extern QString declarations and a source that defines them.
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${TABLE}" lines ENCODING UTF-8)
set(decls "")
set(defs "")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^##")
    # a comment about the table itself
  elseif(line MATCHES "^# (.*)$")
    string(APPEND decls "\n// ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\t(.*)$")
    set(name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    if(value MATCHES "[\"\\\\]")
      message(FATAL_ERROR "quote or backslash in the value of ${name}")
    endif()
    if(name IN_LIST names)
      message(FATAL_ERROR "${name} appears twice")
    endif()
    list(APPEND names "${name}")
    string(APPEND decls "extern const QString ${name};\n")
    string(APPEND defs "const QString ${name} = QStringLiteral(\"${value}\");\n")
    string(APPEND pairs "    {\"${name}\", \"${value}\"},\n")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "bad line in ${TABLE}: ${line}")
  endif()
endforeach()
list(LENGTH names count)

set(header "// Generated from YXPConstants.table; do not edit.\n#pragma once\n\n#include <QString>\n#include <utility>\n${decls}
// Every constant above as (name, value), in table order.
inline constexpr int YXPConstantCount = ${count};
extern const std::pair<const char *, const char *> YXPConstantTable[YXPConstantCount];\n")
set(source "// Generated from YXPConstants.table; do not edit.\n#include \"YXPConstants.h\"\n\n${defs}
const std::pair<const char *, const char *> YXPConstantTable[YXPConstantCount] = {\n${pairs}};\n")

# Write only on change, so dependents are not rebuilt needlessly.
foreach(kind header source)
  string(TOUPPER ${kind} var)
  set(path "${${var}}")
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL "${${kind}}")
    file(WRITE "${path}" "${${kind}}")
  endif()
endforeach()
