# Runs lupdate over the sources into a copy of the translation file and fails when lupdate
# changed the copy (a text of the sources missing from the file, or a text the sources no
# longer have), when the file has an unfinished translation, or when lupdate could not tell a
# text's context (a tr() it does not see, whose text would never be translated).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
get_filename_component(name ${TS_FILE} NAME)
set(copy ${WORK_DIR}/${name})
file(COPY_FILE ${TS_FILE} ${copy})

execute_process(COMMAND ${LUPDATE} ${LUPDATE_ARGS} -ts ${copy}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${result}):\n${output}")
endif()
if(output MATCHES "cannot be called without context|lacks Q_OBJECT|Qualifying with unknown")
  message(FATAL_ERROR "lupdate cannot tell the context of some texts:\n${output}")
endif()

file(READ ${TS_FILE} kept)
file(READ ${copy} updated)
if(NOT kept STREQUAL updated)
  execute_process(COMMAND diff -u ${TS_FILE} ${copy})
  message(FATAL_ERROR "${name} does not match the texts of the sources (see the diff above); "
    "run `ninja update_translations` and translate what it adds.\n${output}")
endif()

string(REGEX MATCHALL "<translation type=\"[a-z]+\"" unfinished "${kept}")
list(LENGTH unfinished count)
if(count GREATER 0)
  string(REGEX MATCHALL "<source>[^<]*</source>\n *<translation type=\"[a-z]+\"" listed "${kept}")
  string(REPLACE ";" "\n" listed "${listed}")
  message(FATAL_ERROR "${name} has ${count} unfinished or obsolete translations:\n${listed}")
endif()
string(REGEX MATCHALL "<translation></translation>" empty "${kept}")
list(LENGTH empty count)
if(count GREATER 0)
  message(FATAL_ERROR "${name} has ${count} empty translations")
endif()
message(STATUS "${name}: every text of the sources is translated")
