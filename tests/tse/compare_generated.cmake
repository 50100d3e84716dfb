file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${PYTHON} ${SOURCE}/tools/generate_closings.py -n 1 -r 12 --seed 15 --sign-tse ${WORK}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "generate_closings.py failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/json_Z0001_2024-01-02.json
                        ${SOURCE}/tests/data/tse/signed_closing.json RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "tests/data/tse/signed_closing.json is not what the generator writes")
endif()
