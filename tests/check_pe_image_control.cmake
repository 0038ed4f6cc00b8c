# Runs CHECK (check_pe_image.cmake) on EXE, an image linked without the hardening flags, and
# fails unless CHECK fails naming each flaw that the image has. Run with -DOBJDUMP -DEXE -DCHECK.
execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DEXE=${EXE} -P ${CHECK}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
# CMake wraps its error text: one space between words again.
string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
set(missing "")
if(rc EQUAL 0)
    list(APPEND missing "a failure")
endif()
foreach(flaw "does not say DYNAMIC_BASE" "does not say NX_COMPAT" "does not say NO_SEH"
             "does not say TERMINAL_SERVER_AWARE" "has no relocations"
             "section .wxcode is both writable and executable" "writes fs:[0]")
    string(FIND "${out}" "${flaw}" at)
    if(at EQUAL -1)
        list(APPEND missing "\"${flaw}\"")
    endif()
endforeach()
if(missing)
    list(JOIN missing ", " text)
    message(FATAL_ERROR "the image check on ${EXE} did not report ${text}; it said: ${out}")
endif()
message(STATUS "the image check reports each flaw of ${EXE}")
