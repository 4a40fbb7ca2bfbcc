# Most of the compile time of one of our files goes to parsing JUCE's module headers
# (and GoogleTest's). larkhelm_precompile_headers(target headers...) parses them once per
# target into a precompiled header that every file of the target starts from.
#
# JUCE's own module files, which some targets compile (juce_audio_processors in the
# plug-in and in the VST3 host of the tests), set their own options before they include
# a module header, so they never start from one.
function(larkhelm_precompile_headers target)
    target_precompile_headers(${target} PRIVATE ${ARGN})

    get_target_property(directory ${target} SOURCE_DIR)
    file(GLOB juce_module_files
        "${LARKHELM_JUCE_DIR}/modules/*/*.cpp"
        "${LARKHELM_JUCE_DIR}/modules/*/*.c")
    set_source_files_properties(${juce_module_files} DIRECTORY "${directory}"
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
