target_sources(larkhelm-tests PRIVATE
    editor/BusyOverlayTests.cpp
    editor/ResultFileTests.cpp
    editor/EditorFixtures.cpp
    editor/EditorFixtures.h
    editor/EditorImages.cpp
    editor/EditorImages.h
    editor/EditorLayoutTests.cpp
    editor/EditorControlsTests.cpp
    editor/EditorTokenTests.cpp
    editor/RenderJobTests.cpp
    editor/RenderRig.cpp
    editor/RenderRig.h
    support/ScopedEditor.cpp
    support/ScopedEditor.h)
target_sources(larkhelm-tests PRIVATE
    editor/AudioSelectRegionTests.cpp
    editor/InfoScreenTests.cpp
    editor/UiProbe.cpp
    editor/UiProbe.h)
