target_sources(Larkhelm PRIVATE
    Source/processor/LarkhelmProcessor.cpp
    Source/processor/LarkhelmProcessor.h
    Source/processor/SettingsStore.cpp
    Source/processor/SettingsStore.h
    Source/processor/TokenVault.cpp
    Source/processor/TokenVault.h)
