# Build helpers shared by every target.

# ccache keyed on paths relative to the source root, so a clone in another folder hits the same cache.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(_ccache ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -fdiagnostics-color=always)
# Keep debug info small: faster links, smaller cache.
string(APPEND CMAKE_CXX_FLAGS_DEBUG " -g1")

# One precompiled header of Qt and standard headers, built once and reused by every target.
set(TVX_PCH_HEADERS
    <QObject> <QString> <QStringList> <QVariant> <QVariantMap> <QByteArray> <QDateTime>
    <QHash> <QMap> <QList> <QVector> <QPointer> <QTimer> <QDebug>
    <functional> <memory> <optional> <vector> <string> <mutex>)

# tvx_target_pch(target): gives the target the shared precompiled header.
function(tvx_target_pch target)
  if(TARGET tvx_pch)
    target_precompile_headers(${target} REUSE_FROM tvx_pch)
  endif()
endfunction()

# tvx_add_core_library(name sources...): one of the libraries shared by the program, its tests and its tools
# (TolvanexPlatform, NumberNormaliser, XMPPYXPModule, TolvanexAPIClient). Its sources are compiled once, in the object
# library nameObjects (give that target the sources' settings and usage requirements); nameShared links them as
# libname.so. Consumers link name: every target gets the shared library, but one that tvx_link_core_libraries() made
# (the program), which holds the objects themselves, so each process holds one copy of a library's state.
function(tvx_add_core_library name)
  add_library(${name}Objects OBJECT ${ARGN})
  add_library(${name}Shared SHARED)
  target_link_libraries(${name}Shared PUBLIC ${name}Objects)
  set_target_properties(${name}Shared PROPERTIES OUTPUT_NAME ${name} AUTOMOC OFF)
  add_library(${name} INTERFACE)
  # The objects' usage requirements alone where the consumer holds the objects.
  target_link_libraries(${name} INTERFACE $<IF:$<BOOL:$<TARGET_PROPERTY:TVX_LINK_STATIC>>,${name}Objects,${name}Shared>)
  set_property(GLOBAL APPEND PROPERTY TVX_CORE_LIBRARIES ${name})
endfunction()

# tvx_link_core_libraries(target): links every core library's objects into the executable target instead of loading
# the shared libraries: its start maps, relocates and searches four libraries fewer. The objects come first on its
# link line, in the order the libraries were added (each after those it uses), so their static initialisers run before
# those of the program's own libraries, as they do when the libraries are loaded.
function(tvx_link_core_libraries target)
  set_target_properties(${target} PROPERTIES TVX_LINK_STATIC ON)
  get_property(libraries GLOBAL PROPERTY TVX_CORE_LIBRARIES)
  foreach(library IN LISTS libraries)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${library}Objects>)
  endforeach()
endfunction()

# CTest's time limit of a test, unless it names its own. A test executable stops itself before it (printing every
# thread's stack; tests/support/TestWatchdog.h), at TOLVANEX_TEST_DEADLINE seconds when that is set in its
# environment.
set(TVX_TEST_TIMEOUT 300)

# tvx_add_test(name SOURCES ... LIBS ... [LABELS ...] [ARGS ...] [ENV VAR=value ...] [TIMEOUT seconds] [KEYRING]):
# one GoogleTest executable registered with CTest. KEYRING runs it inside a private D-Bus session with an
# unlocked, empty keyring (tests/env/with-keyring).
function(tvx_add_test name)
  cmake_parse_arguments(T "KEYRING" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} TolvanexTestMain TolvanexTestSupport GTest::gtest GTest::gmock)
  tvx_target_pch(${name})
  tvx_register_test(${name} ${name} ${ARGV})
endfunction()

# tvx_register_test(test_name executable ...same options as tvx_add_test): registers one more run of an
# executable (for example with other ARGS or ENV).
function(tvx_register_test test_name executable)
  cmake_parse_arguments(T "KEYRING" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${TVX_TEST_TIMEOUT})
  endif()
  set(command $<TARGET_FILE:${executable}>)
  if(T_KEYRING)
    set(command ${CMAKE_SOURCE_DIR}/tests/env/with-keyring ${command})
  endif()
  add_test(NAME ${test_name} COMMAND ${command} ${T_ARGS})
  set_tests_properties(${test_name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TOLVANEX_SOURCE_DIR=${CMAKE_SOURCE_DIR};TOLVANEX_TEST_TIMEOUT=${T_TIMEOUT};${T_ENV}"
      LABELS "${T_LABELS}"
      TIMEOUT ${T_TIMEOUT})
  tvx_test_session(${test_name})
endfunction()

# tvx_test_session(test_name): the test starts without the runner's X display, session bus and runtime folder; what it
# needs of them it starts for itself (an Xvfb on a display number it takes, with-keyring's bus with its own keyring).
# So two runs side by side, or a run beside the user's desktop session or the demo, never meet on a display, a bus
# name, a keyring or a socket in the runtime folder. An address of no bus, rather than none: without one, D-Bus would
# start a bus for an X display, found by every later client of that display number. Every registered test calls it.
set(TVX_NO_SESSION_BUS "unix:path=/nonexistent/tolvanex-no-session-bus")
function(tvx_test_session test_name)
  get_test_property(${test_name} ENVIRONMENT environment)
  set(modification "DISPLAY=unset:" "WAYLAND_DISPLAY=unset:" "XDG_RUNTIME_DIR=unset:")
  if(NOT environment MATCHES "(^|;)DBUS_SESSION_BUS_ADDRESS=")
    list(APPEND modification "DBUS_SESSION_BUS_ADDRESS=set:${TVX_NO_SESSION_BUS}")
  endif()
  set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${modification})
endfunction()
