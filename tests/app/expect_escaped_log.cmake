# Control characters from outside reach standard error escaped, one line per message: in a
# usage error, and in Qt's own messages (a platform that does not exist makes Qt give up).
string(ASCII 27 esc)

function(expect_escaped err shown)
    string(FIND "${err}" "${shown}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "stderr does not say \"${shown}\": ${err}")
    endif()
    string(FIND "${err}" "${esc}" raw)
    if(NOT raw EQUAL -1)
        message(FATAL_ERROR "stderr carries a raw escape character: ${err}")
    endif()
    string(REPLACE "\n" ";" lines "${err}")
    foreach(line IN LISTS lines)
        if(NOT line STREQUAL "" AND NOT line MATCHES "^kestrin-box: " AND NOT line MATCHES "^Try ")
            message(FATAL_ERROR "a line that is not the program's own: ${line}")
        endif()
    endforeach()
endfunction()

execute_process(COMMAND ${EXE} "x${esc}[2J.mp3" ERROR_VARIABLE err TIMEOUT 30)
expect_escaped("${err}" "kestrin-box: cannot find the audio file 'x\\x1b[2J.mp3'")

# Qt writes the platform name in lower case.
set(ENV{QT_QPA_PLATFORM} "nowhere${esc}[2j")
execute_process(COMMAND ${EXE} ERROR_VARIABLE err TIMEOUT 30)
expect_escaped("${err}" "nowhere\\x1b[2j")
