target_sources(Larkhelm PRIVATE
    Source/editor/AudioSelectRegion.cpp
    Source/editor/InfoScreen.cpp
    Source/editor/RecordButton.cpp
    Source/editor/RecordButton.h
    Source/editor/RenderRow.cpp
    Source/editor/RenderRow.h
    Source/editor/RendersList.cpp
    Source/editor/RendersList.h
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
    Source/editor/EditorRenderJob.cpp)
