# Runs the program with one bad argument; it must exit with status 2 and name the problem.
execute_process(COMMAND ${EXE} ${ARG} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT status EQUAL 2)
    message(FATAL_ERROR "exit status ${status}, expected 2 (stderr: ${err})")
endif()
string(FIND "${err}" "${MESSAGE}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "stderr does not say \"${MESSAGE}\": ${err}")
endif()
