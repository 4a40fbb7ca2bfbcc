target_sources(larkhelm-core-tests PRIVATE
    catalogue/AssetPathsTests.cpp)
# The downloader's tests also check that no alert window opens; the fetch's tests take
# the settings store from a processor.
target_sources(larkhelm-tests PRIVATE
    catalogue/ArtistDownloaderTests.cpp
    catalogue/CatalogueFetchTests.cpp)
target_sources(larkhelm-tests PRIVATE
    catalogue/ArtistDropdownTests.cpp)
target_sources(larkhelm-tests PRIVATE
    catalogue/ArtistPictureCacheTests.cpp
    catalogue/PictureFixtures.cpp
    catalogue/PictureFixtures.h)
larkhelm_thread_suites(ArtistDownloaderTest ArtistDropdownTest ArtistPictureCache AssetPaths CatalogueFetch
    PictureFile)
