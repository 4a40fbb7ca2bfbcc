# How JUCE and the project's own code are configured wherever the project's sources are
# compiled: the plug-in's shared code and the fuzz build compile the same core and must
# see the same settings.

# The service's addresses. The defaults name the production service; at run time
# LARKHELM_WEB_BASE_URL and LARKHELM_UPLOAD_URL override them.
set(LARKHELM_WEB_BASE_URL "https://larkhelm.example/" CACHE STRING "Web base URL of the service, ending in /")
set(LARKHELM_UPLOAD_URL "https://api.larkhelm.example/v1/upload-infer/" CACHE STRING "Upload endpoint of the service")

# larkhelm_compile_definitions(target scope)
function(larkhelm_compile_definitions target scope)
    target_compile_definitions(${target} ${scope}
        JUCE_USE_CURL=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        LARKHELM_DEFAULT_WEB_BASE_URL="${LARKHELM_WEB_BASE_URL}"
        LARKHELM_DEFAULT_UPLOAD_URL="${LARKHELM_UPLOAD_URL}")
endfunction()
