target_sources(Larkhelm PRIVATE
    Source/processor/LarkhelmProcessor.cpp
    Source/processor/LarkhelmProcessor.h)
