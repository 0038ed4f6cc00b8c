# Runs CHECK (cmake/SizeBudget.cmake) on EXE and FLOOR, the patcher and the floor built with a
# trim of the run-time broken, and fails unless CHECK fails on the floor's ceiling. Run with
# -DOBJDUMP -DEXE -DFLOOR -DBUDGET -DFLOOR_CEILING -DCHECK.
execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DEXE=${EXE} -DFLOOR=${FLOOR}
                        -DBUDGET=${BUDGET} -DFLOOR_CEILING=${FLOOR_CEILING} -P ${CHECK}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
string(FIND "${out}" "over its ceiling of ${FLOOR_CEILING}" at)
if(rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "the size check let a broken trim pass (exit ${rc}); it said: ${out}")
endif()
message(STATUS "the size check refuses the broken trim: ${out}")
