# Runs PROG with ARGS (a ;-list) without any display and compares its exit
# status, standard output and standard error with STATUS, OUT and ERR, in
# which the two characters \n stand for a line feed.
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
execute_process(COMMAND ${PROG} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\\n" "\n" OUT "${OUT}")
string(REPLACE "\\n" "\n" ERR "${ERR}")
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT out STREQUAL OUT)
  message(FATAL_ERROR "stdout differs:\n[${out}]\nexpected:\n[${OUT}]")
endif()
if(NOT err STREQUAL ERR)
  message(FATAL_ERROR "stderr differs:\n[${err}]\nexpected:\n[${ERR}]")
endif()
