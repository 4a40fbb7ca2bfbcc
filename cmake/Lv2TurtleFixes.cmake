# Run after JUCE's juce_lv2_helper has written the bundle's .ttl files:
#   cmake -DBUNDLE=<folder of Larkhelm.lv2> -DPLUGIN_URI=<uri> -P Lv2TurtleFixes.cmake
# JUCE 8.0.6 writes a few statements that the LV2 schemas reject (lv2_validate):
#   - the plug-in carries doap:maintainer and doap:release, whose domain is doap:Project,
#     without being one;
#   - the UI lists ui:noUserResize, a feature, as extension data, and opts:interface,
#     extension data, as an optional feature;
#   - the preset of the one program stores its number under <URI:Program>, a property
#     defined nowhere.
# Each fix names the exact text it replaces and stops the build when that text is not
# found, so that a JUCE that writes otherwise is noticed rather than half fixed.

function(_larkhelm_fix file from to)
    file(READ "${file}" text)
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${file}: expected text not found, the LV2 fix-ups need a look:\n${from}")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    file(WRITE "${file}" "${text}")
endfunction()

foreach(required BUNDLE PLUGIN_URI)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "Lv2TurtleFixes.cmake needs -D${required}=...")
    endif()
endforeach()

# The fixed files are marked, so that a second run (a relink without a new helper run)
# leaves them alone.
set(_larkhelm_mark "# Statements rejected by the LV2 schemas were fixed after JUCE wrote this file.\n")
file(READ "${BUNDLE}/dsp.ttl" _larkhelm_dsp)
string(FIND "${_larkhelm_dsp}" "${_larkhelm_mark}" _larkhelm_fixed)
if(NOT _larkhelm_fixed EQUAL -1)
    return()
endif()

_larkhelm_fix("${BUNDLE}/dsp.ttl" "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , doap:Project ;\n")

_larkhelm_fix("${BUNDLE}/ui.ttl"
    "\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n"
    "\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:resize ;\n")
_larkhelm_fix("${BUNDLE}/ui.ttl"
    "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;\n"
    "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:options ;\n")

file(READ "${BUNDLE}/manifest.ttl" _larkhelm_manifest)
if(_larkhelm_manifest MATCHES "<${PLUGIN_URI}:Program>")
    file(APPEND "${BUNDLE}/manifest.ttl"
        "\n<${PLUGIN_URI}:Program>\n"
        "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
        "\trdfs:label \"Program\" ;\n"
        "\trdfs:comment \"The number of the plug-in's program that a preset selects.\" .\n")
endif()

foreach(name dsp.ttl ui.ttl manifest.ttl)
    file(READ "${BUNDLE}/${name}" text)
    file(WRITE "${BUNDLE}/${name}" "${_larkhelm_mark}${text}")
endforeach()
