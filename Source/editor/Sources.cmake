target_sources(Larkhelm PRIVATE
    Source/editor/LarkhelmProcessorEditor.cpp
    Source/editor/LarkhelmProcessorEditor.h)
