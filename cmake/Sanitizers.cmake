# Sanitizer builds apply to everything, JUCE included, so that reports cover the whole program. Their
# debug information is line tables only: reports need files and lines, and full information made each
# test executable half a gigabyte.
if(TARNWICK_SANITIZE STREQUAL "address")
    # -O1 keeps every report exact (frame pointers stay) and runs the suite several times faster than -O0.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
        -O1 -g1)
    add_link_options(-fsanitize=address,undefined)
elseif(TARNWICK_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=thread)
elseif(NOT TARNWICK_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TARNWICK_SANITIZE must be empty, 'address' or 'thread'")
endif()
