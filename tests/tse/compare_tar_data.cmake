# The test exports and their closing are the output of tools/tse_test_tar.py;
# this keeps the files in tests/data/tse/tar in step with it.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${PYTHON} ${SOURCE}/tools/tse_test_tar.py ${WORK} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tse_test_tar.py failed: ${status}")
endif()
file(GLOB written RELATIVE ${WORK} ${WORK}/*)
file(GLOB kept RELATIVE ${SOURCE}/tests/data/tse/tar ${SOURCE}/tests/data/tse/tar/*)
if(NOT written STREQUAL kept)
  message(FATAL_ERROR "tests/data/tse/tar holds other files than tse_test_tar.py writes: ${kept} / ${written}")
endif()
foreach(name ${written})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name} ${SOURCE}/tests/data/tse/tar/${name}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "tests/data/tse/tar/${name} is not what tse_test_tar.py writes")
  endif()
endforeach()
