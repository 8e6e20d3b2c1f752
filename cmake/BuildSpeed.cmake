# Build speed: a compiler cache, a fast linker and precompiled headers. None of them changes what is
# built; each can be switched off to check that.
option(TARNWICK_CCACHE "Compile through ccache when it is installed" ON)
option(TARNWICK_FAST_LINKER "Link with mold when it is installed" ON)
option(TARNWICK_PCH "Precompile the JUCE and GoogleTest headers" ON)

if(TARNWICK_CCACHE)
    find_program(TARNWICK_CCACHE_PROGRAM ccache)
    if(TARNWICK_CCACHE_PROGRAM)
        # Paths are hashed relative to the source folder, so clones in other folders share the cache;
        # the precompiled headers need the two sloppiness settings to be cached at all. Every compile that
        # uses a precompiled header hashes it (some 400 MB) to look itself up: the inode cache keeps each
        # file's hash by its inode, size and times, so that is done once a build, and a cache hit takes 0.1 s
        # instead of two.
        set(_launcher "${CMAKE_COMMAND}" -E env
            "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1 CCACHE_INODECACHE=1
            "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
            "${TARNWICK_CCACHE_PROGRAM}")
        set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
        set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
    endif()
endif()

# __FILE__ (in the test framework's and JUCE's assertion macros) names a file as the unity batches include it, by its
# absolute path; written relative to the source folder, it no longer makes objects differ between clones.
add_compile_options("-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")

if(TARNWICK_FAST_LINKER)
    find_program(TARNWICK_MOLD_PROGRAM mold)
    if(TARNWICK_MOLD_PROGRAM)
        add_link_options(-fuse-ld=mold)
    endif()
endif()

# Every executable links the whole framework statically; compressed debug sections keep a build folder
# a fraction of the size on disk, at a small cost in link time.
add_link_options(-Wl,--compress-debug-sections=zlib)

# tarnwick_precompiled_headers(<target> <header>): the target that owns one precompiled header. Other
# targets take it with tarnwick_reuse_precompiled_headers, so each header is compiled once.
function(tarnwick_precompiled_headers target header)
    if(TARNWICK_PCH)
        target_precompile_headers(${target} PRIVATE "${header}")
    endif()
endfunction()

function(tarnwick_reuse_precompiled_headers target owner)
    if(TARNWICK_PCH)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
endfunction()

# tarnwick_line_tables_only(<target>): debug information reduced to line tables (stack traces and
# sanitizer reports keep their files and lines) for code nobody steps through in a debugger: JUCE, the
# tests and the benchmarks. Full debug information costs them a third of their compile time.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _tarnwick_config)
function(tarnwick_line_tables_only target)
    if(CMAKE_CXX_FLAGS_${_tarnwick_config} MATCHES "(^| )-g( |$)")
        target_compile_options(${target} PRIVATE -g1)
    endif()
endfunction()

# tarnwick_unoptimised_in_asan(<target>): the AddressSanitizer build compiles the tests' own code (suites, their
# support and precompiled header) unoptimised. With the sanitizers that code was a third of the build's compile time,
# and -O0 compiles it in half the time; the code under test, where the suites spend their time, stays at -O1, and
# reports are as exact either way.
function(tarnwick_unoptimised_in_asan target)
    if(TARNWICK_SANITIZE STREQUAL "address")
        target_compile_options(${target} PRIVATE -O0)
    endif()
endfunction()

# The layers and the test suites compile as unity batches: each file spends most of its compile time on
# the same framework and test headers, so eight files per translation unit cut the compile time two to
# three times over. Files keep their helpers in anonymous namespaces with names of their own (a name
# defined twice in one batch is an error, and two functions of one name would overload each other), so
# that batching them stays valid. Switch it off to build one file at a time.
option(TARNWICK_UNITY_BUILD "Compile the layers and test suites in unity batches" ON)
function(tarnwick_unity_build target)
    if(TARNWICK_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 8)
        # Included into a batch, a test file counts as a header, and g++ then warns that each test of a
        # fixture in an anonymous namespace derives from a type only that file can name.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# tarnwick_build_paths(<target> <name> <path> [<name> <path>...]): paths the build knows (the source folder, a
# program it makes) as constants `buildpaths::<name>` (declared in tests/support/BuildPaths.h) in a small file
# written for the target. Put on the compile line, an absolute path would make every object of the target differ
# from one clone to the next, and the compiler cache could serve none of them.
function(tarnwick_build_paths target)
    set(_content "// Written by the build for ${target}.\nnamespace buildpaths\n{\n")
    set(_arguments ${ARGN})
    while(_arguments)
        list(POP_FRONT _arguments _name _path)
        string(APPEND _content "extern const char* const ${_name};\nconst char* const ${_name} = \"${_path}\";\n")
    endwhile()
    string(APPEND _content "} // namespace buildpaths\n")
    set(_file "${CMAKE_CURRENT_BINARY_DIR}/build_paths/${target}.cpp")
    file(GENERATE OUTPUT "${_file}" CONTENT "${_content}")
    target_sources(${target} PRIVATE "${_file}")
    set_source_files_properties("${_file}" TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()
