target_sources(larkhelm-tests PRIVATE
    catalogue/AssetPathsTests.cpp
    catalogue/JsonToJuceReaderTests.cpp)
target_sources(larkhelm-tests PRIVATE
    catalogue/ArtistDropdownTests.cpp)
