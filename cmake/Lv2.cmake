# The LV2 build (FORMATS LV2 in juce_add_plugin) needs three things beyond JUCE's defaults.

# Debian's JUCE defines JucePlugin_LV2URI as the plug-in's name, which is no URI, before
# the LV2 wrapper reads the generated JuceLV2Defines.h; so the wrapper is given the
# plug-in's LV2URI directly.
target_compile_definitions(Larkhelm_LV2 PRIVATE
    "JucePlugin_LV2URI=\"$<TARGET_PROPERTY:Larkhelm,JUCE_LV2URI>\"")

# JUCE writes the company's web site and e-mail into the plug-in's maintainer in dsp.ttl
# as URIs, empty or not; empty ones become <>, the file's own address, which LV2
# validators reject. The VST3 factory must keep them empty, so only the LV2 wrapper gets
# the project's address and a mailto: URI, redefined after the shared definitions.
target_compile_options(Larkhelm_LV2 PRIVATE
    -UJucePlugin_ManufacturerWebsite "-DJucePlugin_ManufacturerWebsite=\"${LARKHELM_HOMEPAGE}\""
    -UJucePlugin_ManufacturerEmail "-DJucePlugin_ManufacturerEmail=\"mailto:${LARKHELM_CONTACT_EMAIL}\"")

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

# Then the statements of JUCE's .ttl files that the LV2 schemas reject are fixed (see
# Lv2TurtleFixes.cmake); this runs after JUCE's own step, which was added first.
add_custom_command(TARGET Larkhelm_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=$<TARGET_FILE_DIR:Larkhelm_LV2>"
            "-DPLUGIN_URI=$<TARGET_PROPERTY:Larkhelm,JUCE_LV2URI>"
            -P "${CMAKE_CURRENT_LIST_DIR}/Lv2TurtleFixes.cmake"
    VERBATIM)
