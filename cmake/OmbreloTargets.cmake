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
  # Every test has a time-out, so a hung test fails instead of holding the run.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${OMBRELO_TEST_TIMEOUT})
  # The environment and the real-audio marks are set once the names are known (cmake/DiscoveredTests.cmake).
  set(marks "${CMAKE_CURRENT_BINARY_DIR}/${name}_marks.cmake")
  file(WRITE "${marks}" "set(OMBRELO_DISCOVERED_TESTS \"\${${name}_TESTS}\")\n"
                        "include(\"${CMAKE_SOURCE_DIR}/cmake/DiscoveredTests.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${marks}")
endfunction()
