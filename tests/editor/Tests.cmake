target_sources(larkhelm-tests PRIVATE
    editor/BusyOverlayTextTests.cpp
    editor/EditorFixtures.cpp
    editor/EditorFixtures.h
    editor/EditorLayoutTests.cpp
    editor/EditorControlsTests.cpp
    editor/EditorKeyboardTests.cpp
    editor/EditorTokenTests.cpp
    editor/EditorSecureStatusTests.cpp
    editor/EditorStartupFigures.cpp
    editor/FolderLayoutTests.cpp
    editor/IdleWindowTests.cpp
    editor/AsyncRenderTests.cpp
    editor/MultiRenderTests.cpp
    editor/RenderJobTests.cpp
    editor/RenderRig.cpp
    editor/RenderRig.h
    editor/RendersListTests.cpp
    editor/ResultDragTests.cpp
    editor/SharedServiceTests.cpp
    editor/XdndProbe.cpp
    editor/XdndProbe.h
    support/EditorScreens.cpp
    support/EditorScreens.h
    support/ScopedEditor.cpp
    support/ScopedEditor.h)
# The drag-out test talks to the X server as a second client would.
target_link_libraries(larkhelm-tests PRIVATE X11)
target_sources(larkhelm-tests PRIVATE
    editor/AudioSelectRegionTests.cpp
    editor/RecordingRegionTests.cpp
    editor/InfoScreenTests.cpp
    editor/UiProbe.cpp
    editor/UiProbe.h
    editor/WindowResourcesTests.cpp)
# Every editor starts JUCE's timer thread and the transfer worker.
larkhelm_thread_suites(RendersList AsyncRenderJob AsyncRenderJobFailures AudioSelectRegionTest EditorControls EditorFigures EditorKeyboard EditorLayout IdleWindow
    EditorToken Faults/UploadAnswer MultiRender SharedService SharedServiceChild SharedServiceKeyring FolderLayout FreshHomeRender RecordingRegion RenderJob RenderJobFailures ResultDrag StartupTransfer
    States/ControlVisibility WindowPreparationTeardown)
