target_sources(Larkhelm PRIVATE
    Source/editor/LarkhelmProcessorEditor.cpp
    Source/editor/LarkhelmProcessorEditor.h)
target_sources(Larkhelm PRIVATE
    Source/editor/BusyOverlay.cpp
    Source/editor/BusyOverlay.h
    Source/editor/EditorIcons.cpp
    Source/editor/EditorIcons.h
    Source/editor/RenderJob.cpp)
