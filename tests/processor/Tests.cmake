target_sources(larkhelm-tests PRIVATE
    processor/ProcessorTests.cpp
    processor/PreviewPlayerTests.cpp
    processor/TakeRecorderTests.cpp
    processor/RecordingFifoTests.cpp
    processor/TakeCrashTests.cpp
    processor/TakeInTheHostTests.cpp
    processor/PreviewReadAheadTests.cpp
    processor/ResultSwitchTests.cpp
    processor/ProcessorTeardownTests.cpp
    processor/SettingsStoreTests.cpp
    processor/StandaloneStateTests.cpp
    processor/StandaloneMuteTests.cpp)
# The stand-alone app's own test runs the built app; the sanitizer builds leave it out.
target_compile_definitions(larkhelm-tests PRIVATE
    LARKHELM_STANDALONE_PATH="$<GENEX_EVAL:$<TARGET_PROPERTY:Larkhelm_Standalone,JUCE_PLUGIN_ARTEFACT_FILE>>")
if(LARKHELM_SANITIZE STREQUAL "")
    add_dependencies(larkhelm-tests Larkhelm_Standalone)
endif()
larkhelm_thread_suites(PreviewPlayer PreviewReadAhead ResultSwitch Processor ProcessorTeardown SettingsStore SettingsStoreWithoutSessionBus StandaloneInputMute TakeCrash TakeCrashChild TakeInTheHost TakeRecorder TokenVaultChild)
