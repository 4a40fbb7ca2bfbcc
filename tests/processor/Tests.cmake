target_sources(larkhelm-tests PRIVATE
    processor/ProcessorTests.cpp
    processor/PreviewPlayerTests.cpp
    processor/TakeRecorderTests.cpp
    processor/PreviewReadAheadTests.cpp
    processor/ProcessorTeardownTests.cpp
    processor/SettingsStoreTests.cpp)
larkhelm_thread_suites(PreviewPlayer PreviewReadAhead Processor ProcessorTeardown SettingsStore SettingsStoreWithoutSessionBus TakeRecorder)
