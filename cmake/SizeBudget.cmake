# Fails when VeskarnPatch.exe holds more than BUDGET bytes of its own: beyond its resources and
# beyond the toolchain's floor, FLOOR, the least program with one throw and one catch built
# with the same flags (the C runtime, the exception support and the unwinder, which each
# toolchain sizes as it will). The parts are the sums of the sections' own sizes, without the
# file's padding of each to 512 bytes, which would move a figure by whole blocks. Fails too
# when the floor passes FLOOR_CEILING: a trim of the run-time that stops working grows the
# patcher and the floor alike, which the patcher's own figure cannot see. Fails last when the
# file holds more than FILE_BUDGET bytes beyond its resources, padding and all, whoever's
# bytes they are. Reports them all.
# Run with -DOBJDUMP=... -DEXE=... -DFLOOR=... -DBUDGET=... -DFLOOR_CEILING=... -DFILE_BUDGET=...

# section_bytes FILE CODE_VAR RESOURCES_VAR: the bytes of FILE's sections that the file holds
# (not .bss), without .rsrc, and those of .rsrc.
function(section_bytes file code_var resources_var)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${OBJDUMP} -h ${file}
                    OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cannot read the sections of ${file}")
    endif()
    set(code 0)
    set(resources 0)
    # "  0 .text  0000939c  00401000  00401000  00000400  2**2", then its flags on a line.
    string(REGEX MATCHALL "\n *[0-9]+ [^ ]+ +[0-9a-f]+ [^\n]*\n[^\n]*" entries "${sections}")
    foreach(entry IN LISTS entries)
        string(REGEX MATCH "\n *[0-9]+ ([^ ]+) +([0-9a-f]+) " _ "${entry}")
        set(name ${CMAKE_MATCH_1})
        math(EXPR size "0x${CMAKE_MATCH_2}")
        if(name STREQUAL ".rsrc")
            math(EXPR resources "${resources} + ${size}")
        elseif(entry MATCHES "CONTENTS")
            math(EXPR code "${code} + ${size}")
        endif()
    endforeach()
    if(code EQUAL 0)
        message(FATAL_ERROR "no sections read in ${file}")
    endif()
    set(${code_var} ${code} PARENT_SCOPE)
    set(${resources_var} ${resources} PARENT_SCOPE)
endfunction()

section_bytes(${EXE} code resources)
section_bytes(${FLOOR} floor floor_resources)
file(SIZE ${EXE} total)
math(EXPR own "${code} - ${floor}")
math(EXPR room "${BUDGET} - ${own}")
math(EXPR beyond "${total} - ${resources}")
math(EXPR file_room "${FILE_BUDGET} - ${beyond}")
message(STATUS "size: ${total} bytes in the file, ${beyond} beyond its resources (budget ${FILE_BUDGET}, "
               "${file_room} to spare); in its sections, ${resources} of resources + ${floor} of "
               "the toolchain's floor (one throw, one catch) + ${own} of the patcher's own (budget "
               "${BUDGET}, ${room} to spare)")
if(floor GREATER FLOOR_CEILING)
    message(FATAL_ERROR "${FLOOR}: the toolchain's floor is ${floor} bytes, over its ceiling of "
                        "${FLOOR_CEILING}; a trim of the run-time (runtime/TerminateHandler.cpp, "
                        "runtime/ExceptionGlobals.cpp, runtime/ExceptionAlloc.cpp) no longer keeps its "
                        "part out")
endif()
if(room LESS 0)
    message(FATAL_ERROR "${EXE}: ${own} bytes of its own, beyond its resources and the toolchain's "
                        "floor, are over the budget of ${BUDGET}")
endif()
if(file_room LESS 0)
    message(FATAL_ERROR "${EXE}: ${beyond} bytes of the file beyond its resources are over the budget "
                        "of ${FILE_BUDGET}")
endif()
