# Run by ctest after a suite's tests are discovered; OMBRELO_DISCOVERED_TESTS holds their names.
# Properties holding lists are set here: a list passed through gtest_discover_tests is split apart.
foreach(test IN LISTS OMBRELO_DISCOVERED_TESTS)
  # Leak detection is on; tests/lsan.supp names the few allocations that live as long as the process.
  set_tests_properties("${test}" PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/../tests/lsan.supp:print_suppressions=0")
  # A test whose suite name begins with "PulseAudio" starts a private PulseAudio server and plays
  # real audio in real time: such tests share one lock, so one runs at a time, beside the others,
  # and get a longer time-out.
  if(test MATCHES "^([^/]*/)?PulseAudio")
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT 300)
  endif()
endforeach()
