# Run by ctest after a suite's tests are discovered; OMBRELO_DISCOVERED_TESTS holds their names.
# A test whose suite name begins with "PulseAudio" starts a private PulseAudio server and plays
# real audio in real time: such tests share one lock, so one runs at a time, beside the others,
# and get a longer time-out.
foreach(test IN LISTS OMBRELO_DISCOVERED_TESTS)
  if(test MATCHES "^([^/]*/)?PulseAudio")
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT 300)
  endif()
endforeach()
