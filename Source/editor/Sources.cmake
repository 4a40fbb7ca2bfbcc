target_sources(Larkhelm PRIVATE
    Source/editor/AudioSelectRegion.cpp
    Source/editor/FocusOrder.cpp
    Source/editor/FocusOrder.h
    Source/editor/HoverTooltips.cpp
    Source/editor/HoverTooltips.h
    Source/editor/InfoScreen.cpp
    Source/editor/RecordButton.cpp
    Source/editor/RecordButton.h
    Source/editor/TakeControls.cpp
    Source/editor/TakeControls.h
    Source/editor/WaveformView.cpp
    Source/editor/WaveformView.h
    Source/editor/LarkhelmProcessorEditor.cpp
    Source/editor/LarkhelmProcessorEditor.h
    Source/editor/WarningAlert.cpp
    Source/editor/WarningAlert.h
    Source/editor/WindowResources.cpp
    Source/editor/WindowResources.h)
target_sources(Larkhelm PRIVATE
    Source/editor/BusyOverlayText.cpp
    Source/editor/BusyOverlayText.h
    Source/editor/EditorIcons.cpp
    Source/editor/EditorIcons.h
    Source/editor/EditorKeyboard.cpp
    Source/editor/EditorRenderJob.cpp)
