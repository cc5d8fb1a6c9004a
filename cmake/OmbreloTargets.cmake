# Headers nearly every file of ours includes, parsed once per target instead of once per file.
set(OMBRELO_PRECOMPILED_HEADERS
  <algorithm> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional> <string> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
  <QJsonValue> <QObject> <QSet> <QString> <QStringList> <QUuid> <QFuture> <QPromise>
  <qcoro/qcorotask.h> <qcoro/qcorofuture.h>)

# Folders whose files still share file-local names, compiled file by file in a unity build.
set(OMBRELO_UNITY_SEPARATE_DIRS)

# Precompiled headers and unity builds for a target of ours (every target links QtCore and QCoro).
function(ombrelo_speed_up_compile target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  if(OMBRELO_PRECOMPILE_HEADERS)
    set(headers)
    foreach(header IN LISTS OMBRELO_PRECOMPILED_HEADERS ARG_HEADERS)
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
  if(OMBRELO_UNITY_BUILD)
    # Sources added to the target after this call (target_sources further down) join its batches too.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL ombrelo_cut_unity_batches [[${target}]])")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Unity batches of a target, cut once all its sources are known.
function(ombrelo_cut_unity_batches target)
  # Batches are cut across the folders of the target, its sources in sorted path order: small
  # folders (a test folder holds one to five files) then share a batch instead of each paying for
  # the common headers alone. Every file-local name (anonymous namespaces, static functions, file-
  # scope using declarations, macros) must therefore be distinct within the target, not only within
  # its folder: a file added anywhere shifts the batches after it.
  get_target_property(target_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(batched)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${target_dir}")
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
    get_filename_component(dir "${relative}" DIRECTORY)
    if(dir IN_LIST OMBRELO_UNITY_SEPARATE_DIRS)
      set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    # A source two targets of one folder share has one set of properties: it compiles alone.
    string(MAKE_C_IDENTIFIER "OMBRELO_UNITY_CLAIMED_${target_dir}" claimed_key)
    get_property(claimed GLOBAL PROPERTY ${claimed_key})
    if(path IN_LIST claimed)
      set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    set_property(GLOBAL APPEND PROPERTY ${claimed_key} "${path}")
    # The relative path sorts; the source as the target names it follows after a separator.
    list(APPEND batched "${relative}|${source}")
  endforeach()
  list(SORT batched)
  set(count 0)
  foreach(entry IN LISTS batched)
    string(REGEX REPLACE "^[^|]*\\|" "" source "${entry}")
    math(EXPR batch "${count} / ${OMBRELO_UNITY_BUILD_BATCH_SIZE}")
    math(EXPR count "${count} + 1")
    set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "batch_${batch}")
  endforeach()
endfunction()

# Qt Gui paints on the calling thread instead of splitting its work across Qt's global pool
# (OmbreloApp/SerialPainting.cpp): the program and the tests that paint its window alike.
function(ombrelo_serial_painting target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/OmbreloApp/SerialPainting.cpp)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  target_link_options(${target} PRIVATE "-Wl,--dynamic-list=${CMAKE_SOURCE_DIR}/cmake/SerialPainting.list")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/SerialPainting.list)
endfunction()

# A library is every source under its folder; new files are picked up on the next build.
function(ombrelo_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINK" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A library whose first sources have not landed yet still links.
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp")
    file(WRITE "${placeholder}" "// empty\n")
    set(sources "${placeholder}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  ombrelo_speed_up_compile(${name})
endfunction()

# One test executable per library; every TEST in it becomes a ctest entry.
function(ombrelo_test_suite name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINK;LABELS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources INCLUDE REGEX "\\.(cpp|h)$")
  # A sub-folder with a ".suite" marker belongs to its own suite (a library of its own).
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE markers "${dir}/*/.suite")
    foreach(marker IN LISTS markers)
      get_filename_component(owned "${marker}" DIRECTORY)
      list(FILTER sources EXCLUDE REGEX "^${owned}/")
    endforeach()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE OmbreloTestSupport ${ARG_LINK})
  ombrelo_speed_up_compile(${name} HEADERS <gtest/gtest.h> <gmock/gmock.h> <QTemporaryDir> <QCoreApplication>)
  ombrelo_register_suites(${name}
    TIMEOUT ${OMBRELO_SUITE_TIMEOUT} SLOW_TIMEOUT ${OMBRELO_SLOW_SUITE_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" "ASAN_OPTIONS=detect_leaks=1"
                "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
endfunction()

# A test's time-out in seconds on a quiet machine: a safety net against a hang, far beyond its normal
# time. CTest multiplies it by OMBRELO_TEST_TIME_FACTOR from its own environment when it starts
# (cmake/TestTimeFactor), so a busy machine raises every limit with one variable, without configuring again.
function(ombrelo_test_timeout test seconds)
  set_tests_properties("${test}" PROPERTIES TIMEOUT ${seconds})
  set_property(GLOBAL APPEND PROPERTY OMBRELO_TEST_TIMEOUTS "${test}=${seconds}")
endfunction()

# The suites of a test executable as a few ctest entries, each a process running up to
# OMBRELO_SUITES_PER_PROCESS whole suites (cmake/AddTestSuites.cmake). A failing test's name is in
# its process's output. Every process has a time-out, so a hung test fails instead of holding the run.
function(ombrelo_register_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT;SLOW_TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_SLOW_TIMEOUT)
    set(ARG_SLOW_TIMEOUT ${ARG_TIMEOUT})
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(OMBRELO_SUITES_TARGET [==[${target}]==])
set(OMBRELO_SUITES_CMAKE [==[${CMAKE_COMMAND}]==])
set(OMBRELO_SUITES_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(OMBRELO_SUITES_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(OMBRELO_SUITES_TIMEOUT ${ARG_TIMEOUT})
set(OMBRELO_SUITES_SLOW_TIMEOUT ${ARG_SLOW_TIMEOUT})
set(OMBRELO_SUITES_PER_PROCESS ${OMBRELO_SUITES_PER_PROCESS})
set(OMBRELO_SUITES_ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/TestTimeFactor.cmake]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/AddTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
