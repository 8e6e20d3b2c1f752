# JUCE and ONNX Runtime come from .deps/, which tools/setup.sh fills; everything else from Debian.
set(TARNWICK_DEPS_DIR "${CMAKE_SOURCE_DIR}/.deps" CACHE PATH "Folder that tools/setup.sh fills")
set(_juce_cmake_dir "${TARNWICK_DEPS_DIR}/extract/usr/lib/x86_64-linux-gnu/cmake/JUCE-9.0.4")
if(NOT EXISTS "${_juce_cmake_dir}/JUCEUtils.cmake")
    message(FATAL_ERROR "JUCE is missing from ${TARNWICK_DEPS_DIR}: run tools/setup.sh first")
endif()

set(JUCE_MODULES_DIR "${TARNWICK_DEPS_DIR}/extract/usr/share/juce/modules" CACHE INTERNAL "JUCE modules")

# JUCE's scripts expect this target to exist; nothing here runs it (no binary data, no JuceHeader).
if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "/bin/false")
endif()

include("${_juce_cmake_dir}/JUCEModuleSupport.cmake")
include("${_juce_cmake_dir}/JUCEUtils.cmake")

set(TARNWICK_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors_headless
    juce_audio_processors juce_audio_utils juce_dsp)
foreach(_module IN LISTS TARNWICK_JUCE_MODULES)
    juce_add_module("${JUCE_MODULES_DIR}/${_module}" ALIAS_NAMESPACE juce)
endforeach()

# Modal loops stay enabled only because the tests pump the message loop with runDispatchLoopUntil.
# All of JUCE is compiled once, into this library; every layer, the program and the tests link it.
add_library(tarnwick_juce STATIC)
foreach(_module IN LISTS TARNWICK_JUCE_MODULES)
    target_link_libraries(tarnwick_juce PRIVATE juce::${_module})
endforeach()
target_compile_definitions(tarnwick_juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    # The FFT runs on Debian's single-precision FFTW, linked in rather than looked for at run time.
    JUCE_DSP_USE_STATIC_FFTW=1)
# Debian's JUCE is patched to use the system's codecs and image libraries instead of bundled copies.
find_package(PkgConfig REQUIRED)
pkg_check_modules(JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg opus opusfile libopusenc libcurl libpng libjpeg zlib
    libwebp freetype2 fontconfig alsa fftw3f)
target_compile_definitions(tarnwick_juce PUBLIC JUCE_INCLUDE_OPUS_CODE=0)
# JUCE's recommended configuration flags are left out on purpose: they add "-g -O0" to Debug builds
# after every option of ours, which undid the sanitizer build's -O1 and line tables.
target_link_libraries(tarnwick_juce PUBLIC PkgConfig::JUCE_SYSTEM_LIBS)
tarnwick_line_tables_only(tarnwick_juce)
# In the AddressSanitizer build the framework's own sources are checked for memory errors but not for undefined
# behaviour: those checks nearly double the framework's compile time there, and what they would find is the
# framework's to mend. Everything the framework's headers put into our own code is still checked.
if(TARNWICK_SANITIZE STREQUAL "address")
    target_compile_options(tarnwick_juce PRIVATE -fno-sanitize=undefined)
endif()
target_compile_definitions(tarnwick_juce INTERFACE $<TARGET_PROPERTY:tarnwick_juce,COMPILE_DEFINITIONS>)
target_include_directories(tarnwick_juce INTERFACE $<TARGET_PROPERTY:tarnwick_juce,INCLUDE_DIRECTORIES>)

# Warnings for our own code only.
add_library(tarnwick_warnings INTERFACE)
target_compile_options(tarnwick_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-missing-field-initializers
    -Winvalid-pch)

# The JUCE headers, precompiled once for every layer.
add_library(tarnwick_pch STATIC "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
target_link_libraries(tarnwick_pch PRIVATE tarnwick_juce tarnwick_warnings)
tarnwick_precompiled_headers(tarnwick_pch "${CMAKE_SOURCE_DIR}/cmake/pch/JuceHeaders.h")

# ONNX Runtime: headers from the Debian package, the library from the runtime's own release.
set(TARNWICK_ORT_LIB_DIR "${TARNWICK_DEPS_DIR}/onnxruntime/lib")
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
    IMPORTED_LOCATION "${TARNWICK_ORT_LIB_DIR}/libonnxruntime.so.1"
    IMPORTED_SONAME "libonnxruntime.so.1"
    INTERFACE_INCLUDE_DIRECTORIES "${TARNWICK_DEPS_DIR}/extract/usr/include/onnxruntime")

# The program finds libonnxruntime.so.1 beside itself first, then in .deps/.
function(tarnwick_install_onnxruntime_beside target)
    set_target_properties(${target} PROPERTIES
        BUILD_RPATH "\$ORIGIN;${TARNWICK_ORT_LIB_DIR}"
        INSTALL_RPATH "\$ORIGIN")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${TARNWICK_ORT_LIB_DIR}/libonnxruntime.so.1"
                "$<TARGET_FILE_DIR:${target}>/libonnxruntime.so.1")
    install(FILES "${TARNWICK_ORT_LIB_DIR}/libonnxruntime.so.1" DESTINATION bin)
endfunction()

# FFmpeg's libraries are loaded when a file first needs them (platform/FfmpegLibraries.cpp): the build takes
# their headers only.
pkg_check_modules(FFMPEG REQUIRED libavformat libavcodec libswresample libavutil)
add_library(tarnwick_ffmpeg_headers INTERFACE)
target_include_directories(tarnwick_ffmpeg_headers SYSTEM INTERFACE ${FFMPEG_INCLUDE_DIRS})
target_compile_options(tarnwick_ffmpeg_headers INTERFACE ${FFMPEG_CFLAGS_OTHER})
target_link_libraries(tarnwick_ffmpeg_headers INTERFACE ${CMAKE_DL_LIBS})
# The parser of "library.json".
find_package(simdjson REQUIRED CONFIG)
find_package(Threads REQUIRED)
