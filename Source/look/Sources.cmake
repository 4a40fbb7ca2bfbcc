target_sources(Larkhelm PRIVATE
    Source/look/LH_LookAndFeel.cpp
    Source/look/LH_LookAndFeel.h
    Source/look/Palette.cpp
    Source/look/Palette.h)
