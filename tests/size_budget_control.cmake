# Runs CHECK (cmake/SizeBudget.cmake) on EXE and FLOOR, the patcher and the floor built with a
# trim of the run-time broken, and fails unless CHECK fails on the floor's ceiling; then on EXE
# beside the real floor, GOOD_FLOOR, with no limit on the patcher's own part, and fails unless
# CHECK fails on the file's bytes beyond its resources.
# Run with -DOBJDUMP -DEXE -DFLOOR -DGOOD_FLOOR -DBUDGET -DFLOOR_CEILING -DFILE_BUDGET -DCHECK.
function(expect_refusal floor budget refusal)
    execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DEXE=${EXE} -DFLOOR=${floor}
                            -DBUDGET=${budget} -DFLOOR_CEILING=${FLOOR_CEILING}
                            -DFILE_BUDGET=${FILE_BUDGET} -P ${CHECK}
        OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
    string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
    string(FIND "${out}" "${refusal}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
        message(FATAL_ERROR "the size check let a broken trim pass (exit ${rc}) where it should say \"${refusal}\"; it said: ${out}")
    endif()
    message(STATUS "the size check refuses the broken trim: ${out}")
endfunction()

expect_refusal(${FLOOR} ${BUDGET} "over its ceiling of ${FLOOR_CEILING}")
expect_refusal(${GOOD_FLOOR} 1000000000 "beyond its resources are over the budget of ${FILE_BUDGET}")
