# Sources of Source/service are added here as they come.
target_sources(Larkhelm PRIVATE
    Source/service/ResultFile.cpp
    Source/service/ResultFile.h)
