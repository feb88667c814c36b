# The CMake file that scripts/mutate's own test mutates, run as
# cmake -DVALUE=V -DLIMIT=L -P clamp.cmake: it prints V, or L where V is
# larger; a V below 0 stops it. Neither this comment nor the message is
# code: if(1 LESS 2 AND 3).

# clamp(VALUE LIMIT OUT): OUT is VALUE, at most LIMIT.
function(clamp value limit out)
    if(value LESS 0)
        message(FATAL_ERROR "clamp: ${value} is below 0 AND negative")
    endif()
    if(value GREATER limit AND NOT limit LESS 0)
        set(value "${limit}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

clamp("${VALUE}" "${LIMIT}" clamped)
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${clamped}")
