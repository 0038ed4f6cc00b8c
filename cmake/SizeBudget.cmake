# Fails when VeskarnPatch.exe holds more than BUDGET - SPARE bytes beyond its resources: our
# code, the C runtime and the exception support. SPARE is room left for the next toolchain,
# which has grown the run-time's part before. Run with -DOBJDUMP=... -DEXE=... -DBUDGET=...
# -DSPARE=...
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${OBJDUMP} -h ${EXE}
                OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT sections MATCHES "\\.rsrc +([0-9a-f]+) ")
    message(FATAL_ERROR "cannot read the sections of ${EXE}")
endif()
math(EXPR resources "0x${CMAKE_MATCH_1}")
file(SIZE ${EXE} total)
math(EXPR rest "${total} - ${resources}")
math(EXPR room "${BUDGET} - ${rest}")
message(STATUS "size: ${total} bytes = ${resources} of resources + ${rest} of the rest "
               "(budget ${BUDGET}, ${room} to spare; at least ${SPARE} must be)")
if(room LESS SPARE)
    message(FATAL_ERROR "${EXE}: ${rest} bytes beyond its resources leave ${room} of the budget of "
                        "${BUDGET}, less than the ${SPARE} that must stay free")
endif()
