target_sources(larkhelm-tests PRIVATE
    processor/ProcessorTests.cpp
    processor/PreviewPlayerTests.cpp
    processor/TakeRecorderTests.cpp
    processor/PreviewReadAheadTests.cpp
    processor/SettingsStoreTests.cpp)
