# The window-free core: the service client (Source/service/) and the catalogue's
# window-free part. The project's programs and the fuzz build both define it from here,
# so that the fuzz targets link the same core the plug-in does. It expects the JUCE
# modules it names, libsecret and libsodium (LARKHELM_SECRETS) and the system codecs.
set(LARKHELM_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/..")

add_library(larkhelm-core STATIC)
include(${LARKHELM_SOURCE_ROOT}/Source/service/Sources.cmake)
include(${LARKHELM_SOURCE_ROOT}/Source/catalogue/CoreSources.cmake)
target_include_directories(larkhelm-core PUBLIC "${LARKHELM_SOURCE_ROOT}/Source")
target_link_libraries(larkhelm-core
    PUBLIC
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_recommended_config_flags
        PkgConfig::LARKHELM_SECRETS
        PkgConfig::LARKHELM_SYSTEM_CODECS)
set_target_properties(larkhelm-core PROPERTIES POSITION_INDEPENDENT_CODE ON)
larkhelm_target_warnings(larkhelm-core)
