# A fuzz target leaves nothing in the temporary directory: it runs a few inputs with
# TMPDIR set to an empty directory of its own, which must be empty again afterwards.
#   cmake -DTARGET=<fuzz target> -DWORK=<directory> -P check_work_directory.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tmp ${WORK}/corpus)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${WORK}/tmp ${TARGET} -runs=20 -seed=1 ${WORK}/corpus
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TARGET} failed (${result}):\n${output}")
endif()
file(GLOB left ${WORK}/tmp/*)
file(REMOVE_RECURSE ${WORK})
if(left)
  message(FATAL_ERROR "left behind: ${left}")
endif()
