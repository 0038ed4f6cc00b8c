# Fails when VeskarnPatch.exe holds more than BUDGET bytes of its own: beyond its resources and
# beyond the toolchain's floor, FLOOR, the least program with one throw and one catch built
# with the same flags (the C runtime, the exception support and the unwinder, which each
# toolchain sizes as it will). Reports all three parts. Run with -DOBJDUMP=... -DEXE=...
# -DFLOOR=... -DBUDGET=...

# resources_of FILE VAR: the size of FILE's .rsrc section, 0 when it has none.
function(resources_of file var)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${OBJDUMP} -h ${file}
                    OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cannot read the sections of ${file}")
    endif()
    set(size 0)
    if(sections MATCHES "\\.rsrc +([0-9a-f]+) ")
        math(EXPR size "0x${CMAKE_MATCH_1}")
    endif()
    set(${var} ${size} PARENT_SCOPE)
endfunction()

resources_of(${EXE} resources)
resources_of(${FLOOR} floor_resources)
file(SIZE ${EXE} total)
file(SIZE ${FLOOR} floor_total)
math(EXPR floor "${floor_total} - ${floor_resources}")
math(EXPR own "${total} - ${resources} - ${floor}")
math(EXPR room "${BUDGET} - ${own}")
message(STATUS "size: ${total} bytes = ${resources} of resources + ${floor} of the toolchain's floor "
               "(one throw, one catch) + ${own} of the patcher's own (budget ${BUDGET}, ${room} to spare)")
if(room LESS 0)
    message(FATAL_ERROR "${EXE}: ${own} bytes of its own, beyond its resources and the toolchain's "
                        "floor, are over the budget of ${BUDGET}")
endif()
