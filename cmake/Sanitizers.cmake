# Sanitizer builds apply to everything, JUCE included, so that reports cover the whole program.
if(TARNWICK_SANITIZE STREQUAL "address")
    # -O1 keeps every report exact (frame pointers stay) and runs the suite several times faster than -O0.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -O1)
    add_link_options(-fsanitize=address,undefined)
elseif(TARNWICK_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT TARNWICK_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TARNWICK_SANITIZE must be empty, 'address' or 'thread'")
endif()
