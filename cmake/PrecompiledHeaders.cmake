# Most of the compile time of one of our files goes to parsing JUCE's module headers
# (and GoogleTest's). larkhelm_precompile_headers(target headers...) parses them once per
# target into a precompiled header that every file of the target starts from.
#
# JUCE's own module files, which some targets compile (juce_audio_processors in the
# plug-in and in the VST3 host of the tests), set their own options before they include
# a module header, so they never start from one.
#
# The strict warnings go on each of our files (Warnings.cmake), not on the target, so the
# precompiled header would miss them; -Wpedantic changes what the compiler predefines, and
# a header precompiled without it is refused. It goes on the whole target, and JUCE's
# module files, which it was never meant for, leave it out again.
function(larkhelm_precompile_headers target)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    target_compile_options(${target} PRIVATE -Wpedantic)

    get_target_property(directory ${target} SOURCE_DIR)
    file(GLOB juce_module_files
        "${LARKHELM_JUCE_DIR}/modules/*/*.cpp"
        "${LARKHELM_JUCE_DIR}/modules/*/*.c")
    set_source_files_properties(${juce_module_files} DIRECTORY "${directory}"
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS -Wno-pedantic)
endfunction()
