# JUCE 8.0.6 comes from Debian's source package, unpacked by scripts/setup.sh into a
# cache folder outside the clone so that every clone on this machine shares it.
if(DEFINED ENV{LARKHELM_CACHE})
    set(_larkhelm_cache "$ENV{LARKHELM_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_larkhelm_cache "$ENV{XDG_CACHE_HOME}/larkhelm")
else()
    set(_larkhelm_cache "$ENV{HOME}/.cache/larkhelm")
endif()

set(LARKHELM_JUCE_DIR "${_larkhelm_cache}/juce-8.0.6" CACHE PATH "Unpacked JUCE 8.0.6 source tree")

if(NOT EXISTS "${LARKHELM_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE not found at ${LARKHELM_JUCE_DIR}; run scripts/setup.sh first")
endif()

# SYSTEM: JUCE's include folders reach our targets as system includes, so our strict
# warnings (cmake/Warnings.cmake) report what is in our files, not what is in JUCE's.
add_subdirectory("${LARKHELM_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL SYSTEM)

# Debian's tree links the system's codecs and curl instead of bundled copies.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LARKHELM_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    flac vorbisenc vorbisfile vorbis ogg libcurl libpng libjpeg zlib)
