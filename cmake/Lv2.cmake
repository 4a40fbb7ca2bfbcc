# The LV2 build (FORMATS LV2 in juce_add_plugin) needs two things beyond JUCE's defaults.

# Debian's JUCE defines JucePlugin_LV2URI as the plug-in's name, which is no URI, before
# the LV2 wrapper reads the generated JuceLV2Defines.h; so the wrapper is given the
# plug-in's LV2URI directly.
target_compile_definitions(Larkhelm_LV2 PRIVATE
    "JucePlugin_LV2URI=\"$<TARGET_PROPERTY:Larkhelm,JUCE_LV2URI>\"")

# After linking, JUCE writes the bundle's .ttl files by running juce_lv2_helper, which
# loads the plug-in and constructs its processor and editor. The editor reads the stored
# token and, given one, fetches the catalogue: so the helper must not see the builder's
# settings, keyring or display. JUCE's own helper source is kept; its main() becomes a
# plain function called by ours, which first gives it an empty home folder, no session
# bus and no display.
get_target_property(_larkhelm_lv2_helper_sources juce_lv2_helper SOURCES)
set_source_files_properties(${_larkhelm_lv2_helper_sources}
    PROPERTIES COMPILE_DEFINITIONS "main=juceLv2ManifestHelperMain")
target_sources(juce_lv2_helper PRIVATE "${CMAKE_CURRENT_LIST_DIR}/Lv2ManifestHelperMain.cpp")
target_compile_definitions(juce_lv2_helper PRIVATE
    LARKHELM_LV2_HELPER_HOME="${CMAKE_BINARY_DIR}/lv2-manifest-home")
larkhelm_target_warnings(juce_lv2_helper)
