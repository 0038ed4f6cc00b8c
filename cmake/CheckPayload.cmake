# Checks one payload file as the build does, from the command line:
#   cmake -DKIND=text|mpeg|icon -DFILE=path [-DSIZE=n] [-DLINES=n] [-DFRAMES=n -DPADDED=n]
#         -P cmake/CheckPayload.cmake
include(${CMAKE_CURRENT_LIST_DIR}/PayloadChecks.cmake)
if(KIND STREQUAL "text")
    check_text_payload("${FILE}" ${SIZE} ${LINES})
elseif(KIND STREQUAL "mpeg")
    check_mpeg_payload("${FILE}" ${SIZE} ${FRAMES} ${PADDED})
elseif(KIND STREQUAL "icon")
    check_icon_payload("${FILE}")
else()
    message(FATAL_ERROR "KIND must be text, mpeg or icon")
endif()
message(STATUS "${FILE}: fits")
