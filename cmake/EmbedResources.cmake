# tarnwick_embed_resources(<target> NAMESPACE <ns> FILES <name>=<path>...)
# Embeds files into a static library with the assembler's .incbin, without any generator program.
# For each entry the library defines `const char* <ns>::<name>` and `int <ns>::<name>Size`, declared
# in a generated header "<target>.h" on the target's include path.

# Writes a generated file only when its content changes: a file written anew at every configure would
# rebuild everything that includes or assembles it.
function(_tarnwick_write_if_changed path content)
    if(EXISTS "${path}")
        file(READ "${path}" _old)
        if("${_old}" STREQUAL "${content}")
            return()
        endif()
    endif()
    file(WRITE "${path}" "${content}")
endfunction()

function(tarnwick_embed_resources target)
    cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
    set(_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    file(MAKE_DIRECTORY "${_dir}")
    set(_asm "")
    set(_decls "")
    set(_defs "")
    set(_deps "")
    foreach(_entry IN LISTS ARG_FILES)
        string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" _ok "${_entry}")
        if(NOT _ok)
            message(FATAL_ERROR "tarnwick_embed_resources: bad entry '${_entry}'")
        endif()
        set(_name "${CMAKE_MATCH_1}")
        set(_path "${CMAKE_MATCH_2}")
        if(NOT EXISTS "${_path}")
            message(FATAL_ERROR "tarnwick_embed_resources: missing file ${_path}")
        endif()
        list(APPEND _deps "${_path}")
        set(_sym "tarnwick_res_${ARG_NAMESPACE}_${_name}")
        string(APPEND _asm
            "    .section .rodata.${_sym},\"a\"\n"
            "    .balign 16\n"
            "    .global ${_sym}_begin\n"
            "${_sym}_begin:\n"
            "    .incbin \"${_path}\"\n"
            "    .global ${_sym}_end\n"
            "${_sym}_end:\n"
            "    .byte 0\n")
        string(APPEND _decls "    extern const char* const ${_name};\n    extern const int ${_name}Size;\n")
        string(APPEND _defs
            "extern \"C\" const char ${_sym}_begin[];\nextern \"C\" const char ${_sym}_end[];\n"
            "namespace ${ARG_NAMESPACE} {\n"
            "const char* const ${_name} = ${_sym}_begin;\n"
            "const int ${_name}Size = static_cast<int> (${_sym}_end - ${_sym}_begin);\n}\n")
    endforeach()
    string(APPEND _asm "    .section .note.GNU-stack,\"\",@progbits\n")
    _tarnwick_write_if_changed("${_dir}/${target}.S" "${_asm}")
    _tarnwick_write_if_changed("${_dir}/${target}.h"
        "// Generated: embedded resource files.\n#pragma once\nnamespace ${ARG_NAMESPACE}\n{\n${_decls}}\n")
    _tarnwick_write_if_changed("${_dir}/${target}.cpp" "#include \"${target}.h\"\n${_defs}")
    set_source_files_properties("${_dir}/${target}.S" PROPERTIES OBJECT_DEPENDS "${_deps}")
    add_library(${target} STATIC "${_dir}/${target}.S" "${_dir}/${target}.cpp")
    target_include_directories(${target} PUBLIC "${_dir}")
endfunction()
