# Fails when VeskarnPatch.exe holds more than BUDGET bytes beyond its resources: our code,
# the C runtime and the exception support. Run with -DOBJDUMP=... -DEXE=... -DBUDGET=...
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${OBJDUMP} -h ${EXE}
                OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT sections MATCHES "\\.rsrc +([0-9a-f]+) ")
    message(FATAL_ERROR "cannot read the sections of ${EXE}")
endif()
math(EXPR resources "0x${CMAKE_MATCH_1}")
file(SIZE ${EXE} total)
math(EXPR rest "${total} - ${resources}")
message(STATUS "size: ${total} bytes = ${resources} of resources + ${rest} of the rest (budget ${BUDGET})")
if(rest GREATER BUDGET)
    message(FATAL_ERROR "${EXE}: ${rest} bytes beyond its resources, over the budget of ${BUDGET}")
endif()
