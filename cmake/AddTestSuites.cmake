# Run by ctest before the tests: registers the GoogleTest suites of an executable as a few ctest
# entries, each one process running several whole suites (starting a sanitizer executable costs
# about a second, more than many suites take to run). The suites are listed again only when the
# executable has changed.
# Set by the including file: OMBRELO_SUITES_TARGET, _CMAKE, _EXECUTABLE, _FILE, _TIMEOUT, _SLOW_TIMEOUT,
# _PER_PROCESS, _ENVIRONMENT. The time-outs are a quiet machine's; each run multiplies them by
# OMBRELO_TEST_TIME_FACTOR (cmake/TestTimeFactor.cmake), so the listing written below names the variables.

ombrelo_scaled_timeout(OMBRELO_SUITES_TIMEOUT ${OMBRELO_SUITES_TIMEOUT})
ombrelo_scaled_timeout(OMBRELO_SUITES_SLOW_TIMEOUT ${OMBRELO_SUITES_SLOW_TIMEOUT})

# An audio suite runs on the tests' private sound server of the machine's kind (PulseAudio where it
# is installed, else PipeWire). Where both are installed (CI), a second entry "<suite>-pipewire"
# runs it again on a private PipeWire; both hold the lock "pulseaudio", so one plays at a time.
function(ombrelo_add_audio_suite suite executable timeout environment)
  set(servers "")
  if(EXISTS /usr/bin/pulseaudio AND EXISTS /usr/bin/pipewire AND EXISTS /usr/bin/wireplumber)
    set(servers pipewire)
  endif()
  add_test("${suite}" "${executable}" "--gtest_filter=${suite}.*")
  set_tests_properties("${suite}" PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT ${timeout} LABELS "${suite}"
                       ENVIRONMENT "${environment}")
  foreach(server IN LISTS servers)
    add_test("${suite}-${server}" "${executable}" "--gtest_filter=${suite}.*")
    set_tests_properties("${suite}-${server}" PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT ${timeout} LABELS "${suite}"
                         ENVIRONMENT "${environment};OMBRELO_TEST_SOUND_SERVER=${server}")
  endforeach()
endfunction()

if(NOT EXISTS "${OMBRELO_SUITES_EXECUTABLE}")
  # Not built: one test that fails and says so.
  add_test("${OMBRELO_SUITES_TARGET}_NOT_BUILT" "${OMBRELO_SUITES_TARGET}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${OMBRELO_SUITES_FILE}" OR "${OMBRELO_SUITES_EXECUTABLE}" IS_NEWER_THAN "${OMBRELO_SUITES_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${OMBRELO_SUITES_FILE}")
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
  set(suites "")
  set(audio_suites "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      continue()
    endif()
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "(^|/)DISABLED_")
      continue()
    endif()
    # A suite whose name begins with "PulseAudio" plays real audio on a private PulseAudio server in
    # real time: each is an entry of its own, and they share one lock, so one runs at a time beside
    # the others.
    if(suite MATCHES "^([^/]*/)?PulseAudio")
      list(APPEND audio_suites "${suite}")
    else()
      list(APPEND suites "${suite}")
    endif()
  endforeach()

  set(content "")
  # Suites are dealt out in turn, so suites of one folder (often alike in cost) spread over the
  # processes. An entry's name is the program's and its number; its labels are its suites' names,
  # so `ctest -L '^Suite$'` runs the process that holds a suite.
  list(LENGTH suites count)
  if(count GREATER 0)
    math(EXPR processes "(${count} + ${OMBRELO_SUITES_PER_PROCESS} - 1) / ${OMBRELO_SUITES_PER_PROCESS}")
    math(EXPR last "${processes} - 1")
    foreach(process RANGE ${last})
      set(filter "")
      set(labels "")
      set(index ${process})
      while(index LESS count)
        list(GET suites ${index} suite)
        string(APPEND filter ":${suite}.*")
        list(APPEND labels "${suite}")
        math(EXPR index "${index} + ${processes}")
      endwhile()
      string(SUBSTRING "${filter}" 1 -1 filter)
      math(EXPR number "${process} + 1")
      set(name "${OMBRELO_SUITES_TARGET}-${number}")
      string(APPEND content
        "add_test([==[${name}]==] [==[${OMBRELO_SUITES_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT \${OMBRELO_SUITES_TIMEOUT} LABELS [==[${labels}]==] ENVIRONMENT [==[${OMBRELO_SUITES_ENVIRONMENT}]==])\n")
    endforeach()
  endif()
  foreach(suite IN LISTS audio_suites)
    string(APPEND content
      "ombrelo_add_audio_suite([==[${suite}]==] [==[${OMBRELO_SUITES_EXECUTABLE}]==] \${OMBRELO_SUITES_SLOW_TIMEOUT} [==[${OMBRELO_SUITES_ENVIRONMENT}]==])\n")
  endforeach()
  if(content STREQUAL "")
    message(FATAL_ERROR "${OMBRELO_SUITES_EXECUTABLE} lists no tests")
  endif()
  file(WRITE "${OMBRELO_SUITES_FILE}" "${content}")
endif()
include("${OMBRELO_SUITES_FILE}")
