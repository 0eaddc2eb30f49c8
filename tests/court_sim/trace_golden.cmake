# Runs the trace tool for the golden's run and compares the output exactly.
execute_process(COMMAND ${TRACE} --balls 3 --steps 240 --every 60
    OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "plonkade-trace exited with ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GOLDEN} ${OUT} RESULT_VARIABLE differ)
if(differ)
    message(FATAL_ERROR "trace differs from ${GOLDEN}; see ${OUT}")
endif()
