# Helpers shared by every library, test suite and benchmark of the tree.

set(KORVEX_QT_PCH
  <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash> <QtCore/QByteArray>
  <QtCore/QObject> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QVariant>
  <string> <vector> <memory> <optional> <functional>)

set(KORVEX_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# korvex_add_library(<name> [SOURCES ...] [DEPS ...] [QT ...])
# Makes the static library korvex_<name> from src/<name>: the listed sources, or every .cpp and .h of
# the folder when none are listed. Its include root is src/.
function(korvex_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;QT" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
  endif()
  if(NOT ARG_SOURCES)
    return() # a folder whose first files have not arrived yet
  endif()
  add_library(korvex_${name} STATIC ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KORVEX_BUILT_LIBRARIES korvex_${name})
  target_include_directories(korvex_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(korvex_${name} PRIVATE ${KORVEX_WARNINGS})
  target_compile_definitions(korvex_${name} PUBLIC QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY)
  target_precompile_headers(korvex_${name} PRIVATE ${KORVEX_QT_PCH})
  set(qtlibs Qt6::Core)
  foreach(q IN LISTS ARG_QT)
    list(APPEND qtlibs Qt6::${q})
  endforeach()
  target_link_libraries(korvex_${name} PUBLIC ${qtlibs} ${ARG_DEPS})
endfunction()

# korvex_add_test(<library> [SOURCES ...] [DEPS ...] [TIMEOUT seconds])
# Makes the GoogleTest executable test_<library> from the listed sources, or from every *_test.cpp of
# the folder, registered with CTest and labelled <library>; each test may run TIMEOUT seconds (300).
function(korvex_add_test lib)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT ARG_SOURCES OR NOT TARGET korvex_${lib})
    return()
  endif()
  add_executable(test_${lib} ${ARG_SOURCES})
  target_compile_options(test_${lib} PRIVATE ${KORVEX_WARNINGS})
  target_link_libraries(test_${lib} PRIVATE korvex_testmain korvex_${lib} ${ARG_DEPS})
  target_precompile_headers(test_${lib} PRIVATE ${KORVEX_QT_PCH} <gtest/gtest.h>)
  include(GoogleTest)
  gtest_discover_tests(test_${lib}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${lib} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${ARG_TIMEOUT})
endfunction()
