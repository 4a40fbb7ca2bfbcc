target_sources(Larkhelm PRIVATE
    Source/processor/LarkhelmProcessor.cpp
    Source/processor/LarkhelmProcessor.h
    Source/processor/StandaloneSettings.cpp
    Source/processor/StandaloneSettings.h)
