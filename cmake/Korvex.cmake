# Helpers shared by every library, test suite and benchmark of the tree.

set(KORVEX_QT_PCH
  <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash> <QtCore/QByteArray>
  <QtCore/QObject> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QVariant>
  <string> <vector> <memory> <optional> <functional>)

set(KORVEX_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(KORVEX_WERROR)
  list(APPEND KORVEX_WARNINGS -Werror)
endif()

# korvex_add_pch(<target> LIBS ... HEADERS ...)
# A target that only builds a precompiled header for others to reuse (REUSE_FROM). A target reuses it
# only when its own flags match the header's, so it is made with the same definitions, warnings and
# position-independence as the libraries and tests are.
function(korvex_add_pch target)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  file(WRITE ${CMAKE_BINARY_DIR}/${target}.cpp "// The precompiled header ${target} is built with this file.\n")
  add_library(${target} STATIC ${CMAKE_BINARY_DIR}/${target}.cpp)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  target_compile_options(${target} PRIVATE ${KORVEX_WARNINGS})
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
endfunction()

# One precompiled header for every library, built once and reused (instead of one copy per library).
korvex_add_pch(korvex_pch LIBS Qt6::Core HEADERS ${KORVEX_QT_PCH})

# Unity builds: each library and test suite compiled as a few large translation units instead of one
# per file, which makes a build from scratch several times cheaper (a developer's build keeps one
# object per file, which recompiles less after an edit and shares more through ccache). Names that two
# headers both declare (an unscoped enumerator of one header in another) still clash in a unit that
# includes both: the scan below sees only the .cpp files.
# cmake/unitygroups.py decides which files may share a unit: only files of which neither defines a
# name of its own (anonymous namespace, static, type, alias, macro) that the other mentions, so that
# a new file with a helper of a common name lands in a unit of its own instead of changing another
# file's calls; what it cannot follow it compiles alone.
option(KORVEX_UNITY "Compile each library and test suite as a few large translation units" OFF)
set(KORVEX_UNITY_MAX_LINES 8000 CACHE STRING "The most lines of source in one unity translation unit")
# Folders whose files each stay a unit of their own: ui/imaging's files include ui/common/wizard.h and
# ui/widgets/displaycontrols.h, which both declare the enumerators bvNone and bvLowered.
set(KORVEX_UNITY_APART "/ui/imaging$")
if(KORVEX_UNITY)
  # The system's interpreter first: it starts fastest, and it runs once per target.
  find_program(KORVEX_UNITY_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(KORVEX_UNITY_PYTHON python3 REQUIRED)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/unitygroups.py)
endif()

# korvex_unity_sources(<out> <sources>...)
# The sources in the order of their unity groups, each .cpp that shares a unit with others marked with
# its group; unchanged when KORVEX_UNITY is off. Call it in the folder of the target, and then
# korvex_unity_target on the target.
function(korvex_unity_sources out)
  if(NOT KORVEX_UNITY OR CMAKE_CURRENT_SOURCE_DIR MATCHES "${KORVEX_UNITY_APART}")
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(cpp)
  set(others)
  foreach(source IN LISTS ARGN)
    get_filename_component(source "${source}" ABSOLUTE)
    if(source MATCHES "\\.cpp$")
      list(APPEND cpp "${source}")
    else()
      list(APPEND others "${source}")
    endif()
  endforeach()
  execute_process(
    COMMAND ${KORVEX_UNITY_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/unitygroups.py --max-lines ${KORVEX_UNITY_MAX_LINES} ${cpp}
    OUTPUT_VARIABLE grouped RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/unitygroups.py failed on ${cpp}")
  endif()
  # A file edited so that it defines a new name must be grouped again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cpp})
  string(REPLACE "\n" ";" grouped "${grouped}")
  set(ordered)
  foreach(line IN LISTS grouped)
    if(line MATCHES "^([^\t]*)\t(.*)$")
      set(group "${CMAKE_MATCH_1}")
      set(source "${CMAKE_MATCH_2}")
    else()
      continue()
    endif()
    list(APPEND ordered "${source}")
    if(group)
      set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${group}")
    endif()
  endforeach()
  list(LENGTH cpp expected)
  list(LENGTH ordered got)
  if(NOT expected EQUAL got)
    message(FATAL_ERROR "cmake/unitygroups.py returned ${got} of the ${expected} sources ${cpp}")
  endif()
  set(${out} ${ordered} ${others} PARENT_SCOPE)
endfunction()

# korvex_unity_target(<target>): builds the target from the unity groups korvex_unity_sources marked.
function(korvex_unity_target target)
  if(KORVEX_UNITY AND NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "${KORVEX_UNITY_APART}")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # GCC takes a .cpp included into the unit for a header, and a class of it that holds a type of
    # the file's anonymous namespace for one that every includer would define differently.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# korvex_target_name(<out> <folder>)
# The name part of a library's targets for its folder under src/: "core" for core, "ui_common" for
# ui/common. The library is korvex_<name>, its tests test_<name>.
function(korvex_target_name out folder)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# korvex_add_library(<folder> [SOURCES ...] [DEPS ...] [QT ...])
# Makes the static library korvex_<name> from src/<folder> (<name> as korvex_target_name gives it):
# the listed sources, or every .cpp and .h of the folder when none are listed. Its include root is
# src/. It links Qt Core and the Qt modules listed after QT, nothing else of Qt.
function(korvex_add_library folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;QT" ${ARGN})
  korvex_target_name(name "${folder}")
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
  endif()
  if(NOT ARG_SOURCES)
    return() # a folder whose first files have not arrived yet
  endif()
  korvex_unity_sources(ARG_SOURCES ${ARG_SOURCES})
  add_library(korvex_${name} STATIC ${ARG_SOURCES})
  korvex_unity_target(korvex_${name})
  set_property(GLOBAL APPEND PROPERTY KORVEX_BUILT_LIBRARIES korvex_${name})
  target_include_directories(korvex_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(korvex_${name} PRIVATE ${KORVEX_WARNINGS})
  target_compile_definitions(korvex_${name} PUBLIC QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY)
  target_precompile_headers(korvex_${name} REUSE_FROM korvex_pch)
  set(qtlibs Qt6::Core)
  foreach(q IN LISTS ARG_QT)
    list(APPEND qtlibs Qt6::${q})
  endforeach()
  target_link_libraries(korvex_${name} PUBLIC ${qtlibs} ${ARG_DEPS})
endfunction()

# The precompiled header of the test executables (the libraries' one with GoogleTest), made on first use.
function(korvex_make_test_pch)
  if(NOT TARGET korvex_test_pch)
    korvex_add_pch(korvex_test_pch LIBS Qt6::Core GTest::gtest HEADERS ${KORVEX_QT_PCH} <gtest/gtest.h>)
  endif()
endfunction()

# The time a test may take, three times as long in a sanitizer build (every memory access checked:
# the same work takes two to five times as long there).
function(korvex_scaled_timeout variable)
  if(KORVEX_SANITIZE)
    math(EXPR scaled "${${variable}} * 3")
    set(${variable} ${scaled} PARENT_SCOPE)
  endif()
endfunction()

# korvex_add_test(<folder> [SOURCES ...] [DEPS ...] [TIMEOUT seconds] [LOCK resource])
# Makes the GoogleTest executable test_<name> for the library of src/<folder> from the listed sources,
# or from every *_test.cpp of the folder, registered with CTest and labelled <name>; each test may run
# TIMEOUT seconds (300); tests naming the same LOCK never run at the same time.
function(korvex_add_test folder)
  korvex_make_test_pch()
  cmake_parse_arguments(ARG "" "TIMEOUT;LOCK" "SOURCES;DEPS" ${ARGN})
  korvex_target_name(lib "${folder}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  korvex_scaled_timeout(ARG_TIMEOUT)
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT ARG_SOURCES OR NOT TARGET korvex_${lib})
    return()
  endif()
  korvex_unity_sources(ARG_SOURCES ${ARG_SOURCES})
  add_executable(test_${lib} ${ARG_SOURCES})
  korvex_unity_target(test_${lib})
  target_compile_options(test_${lib} PRIVATE ${KORVEX_WARNINGS})
  target_link_libraries(test_${lib} PRIVATE korvex_testmain korvex_${lib} ${ARG_DEPS})
  if(TARGET korvex_sanitize_support)
    target_link_libraries(test_${lib} PRIVATE korvex_sanitize_support)
  endif()
  target_precompile_headers(test_${lib} REUSE_FROM korvex_test_pch)
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  include(GoogleTest)
  gtest_discover_tests(test_${lib}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${lib} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${ARG_TIMEOUT} ${lock})
endfunction()

# korvex_add_xvfb_test(<name> <folder> <gtest filter>)
# Runs the tests of test_<name of folder> that the filter picks once more on an X server of their own
# (scripts/with-xserver.sh: Xvfb, a 1280x1024 screen of 24 bits) with the xcb platform, labelled like
# the folder's tests; X server tests never run at the same time. Nothing when Xvfb, flock or the test
# executable is missing. The entry fails when a test failed, else it is reported skipped when a test
# skipped (scripts/gtest-skips.sh ends such a run with 77): CTest takes a skip pattern in the output
# for "skipped" even when a test of the same run failed, so the entry reads no pattern.
function(korvex_add_xvfb_test name folder filter)
  find_program(KORVEX_XVFB Xvfb)
  find_program(KORVEX_FLOCK flock)
  korvex_target_name(lib "${folder}")
  if(NOT KORVEX_XVFB OR NOT KORVEX_FLOCK OR NOT TARGET test_${lib})
    return()
  endif()
  add_test(NAME ${name}
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/gtest-skips.sh bash ${CMAKE_SOURCE_DIR}/scripts/with-xserver.sh
            $<TARGET_FILE:test_${lib}> --gtest_filter=${filter})
  set(timeout 300)
  korvex_scaled_timeout(timeout)
  set_tests_properties(${name} PROPERTIES LABELS ${lib} ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT ${timeout}
    RESOURCE_LOCK xserver SKIP_RETURN_CODE 77)
endfunction()
