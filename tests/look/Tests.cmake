target_sources(larkhelm-tests PRIVATE
    look/LookAndFeelTests.cpp
    look/ScopedDefaultLookAndFeel.h
    look/Snapshot.cpp
    look/Snapshot.h
    look/WordmarkTests.cpp)

# Pictures of the components for people to look at.
target_compile_definitions(larkhelm-tests PRIVATE LARKHELM_SNAPSHOT_DIR="${CMAKE_BINARY_DIR}/snapshots")
