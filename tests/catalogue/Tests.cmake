target_sources(larkhelm-tests PRIVATE
    catalogue/ArtistDownloaderTests.cpp
    catalogue/AssetPathsTests.cpp
    catalogue/CatalogueFetchTests.cpp
    catalogue/JsonToJuceReaderTests.cpp)
target_sources(larkhelm-tests PRIVATE
    catalogue/ArtistDropdownTests.cpp)
target_sources(larkhelm-tests PRIVATE
    catalogue/ArtistPictureCacheTests.cpp
    catalogue/PictureFixtures.cpp
    catalogue/PictureFixtures.h)
larkhelm_thread_suites(ArtistDownloaderTest ArtistDropdownTest ArtistPictureCache AssetPaths CatalogueFetch JsonToJuceReader
    PictureFile)
