target_sources(Larkhelm PRIVATE
    Source/processor/LarkhelmProcessor.cpp
    Source/processor/LarkhelmProcessor.h
    Source/processor/PreviewReadAhead.cpp
    Source/processor/PreviewReadAhead.h
    Source/processor/ResultPlayer.cpp
    Source/processor/ResultPlayer.h
    Source/processor/ResultVoice.cpp
    Source/processor/ResultVoice.h
    Source/processor/RecordingFifo.cpp
    Source/processor/RecordingFifo.h
    Source/processor/StandaloneInput.cpp
    Source/processor/StandaloneInput.h
    Source/processor/TakeRecorder.cpp
    Source/processor/TakeRecorder.h
    Source/processor/StandaloneSettings.cpp
    Source/processor/StandaloneSettings.h)
