# Run by ctest before the tests: registers one test per GoogleTest suite of an executable, so one
# process runs a whole suite. The suites are listed again only when the executable has changed.
# Set by the including file: OMBRELO_SUITES_TARGET, _CMAKE, _EXECUTABLE, _FILE, _TIMEOUT, _SLOW_TIMEOUT,
# _ENVIRONMENT.

if(NOT EXISTS "${OMBRELO_SUITES_EXECUTABLE}")
  # Not built: one test that fails and says so.
  add_test("${OMBRELO_SUITES_TARGET}_NOT_BUILT" "${OMBRELO_SUITES_TARGET}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${OMBRELO_SUITES_FILE}" OR "${OMBRELO_SUITES_EXECUTABLE}" IS_NEWER_THAN "${OMBRELO_SUITES_FILE}")
  execute_process(
    COMMAND "${OMBRELO_SUITES_CMAKE}" -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            "${OMBRELO_SUITES_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${OMBRELO_SUITES_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
  endif()
  # A suite line is the suite's name and a full stop, maybe followed by a comment; test lines are indented.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      continue()
    endif()
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "(^|/)DISABLED_")
      continue()
    endif()
    # A suite whose name begins with "PulseAudio" plays real audio on a private PulseAudio server in
    # real time: such suites share one lock, so one runs at a time beside the others.
    set(properties "TIMEOUT ${OMBRELO_SUITES_TIMEOUT}")
    if(suite MATCHES "^([^/]*/)?PulseAudio")
      set(properties "RESOURCE_LOCK pulseaudio TIMEOUT ${OMBRELO_SUITES_SLOW_TIMEOUT}")
    endif()
    string(APPEND content
      "add_test([==[${suite}]==] [==[${OMBRELO_SUITES_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES ${properties} ENVIRONMENT [==[${OMBRELO_SUITES_ENVIRONMENT}]==])\n")
  endforeach()
  if(content STREQUAL "")
    message(FATAL_ERROR "${OMBRELO_SUITES_EXECUTABLE} lists no tests")
  endif()
  file(WRITE "${OMBRELO_SUITES_FILE}" "${content}")
endif()
include("${OMBRELO_SUITES_FILE}")
