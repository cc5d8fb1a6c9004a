# Writes the program's dynamic list: the symbols of our own code that the speech plug-in imports, and
# nothing more. Every symbol a program exports enlarges the table the dynamic loader searches for every
# library's lookups at start, so the program exports only what the plug-in resolves against it.
#   cmake -DNM=<nm> -DPLUGIN=<plug-in> -DOUTPUT=<list> -P SpeechPluginExports.cmake
# The list is rewritten only when it changes, so a plug-in rebuilt with the same imports does not
# relink the program.
execute_process(COMMAND "${NM}" --dynamic --undefined-only --format=posix "${PLUGIN}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE problem RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not list the imports of ${PLUGIN}: ${problem}")
endif()
# Our code is in namespace ombrelo ("7ombrelo" in every mangled name of it); the libraries' symbols
# (Qt, the C and C++ run times, PocketSphinx, eSpeak NG) never carry it.
string(REGEX MATCHALL "[^\n@ ]*7ombrelo[^\n@ ]* U" imports "${listing}")
list(TRANSFORM imports REPLACE " U$" "")
list(SORT imports)
list(REMOVE_DUPLICATES imports)
if(NOT imports)
  message(FATAL_ERROR "${PLUGIN} imports none of the program's symbols; its entry could not work")
endif()
list(JOIN imports ";\n  " body)
set(text "{\n  ${body};\n};\n")
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
