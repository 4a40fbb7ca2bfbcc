target_sources(Larkhelm PRIVATE
    Source/catalogue/ArtistDownloader.cpp
    Source/catalogue/ArtistDropdown.cpp
    Source/catalogue/ArtistMenuItem.cpp
    Source/catalogue/ArtistPicture.cpp
    Source/catalogue/ArtistPicture.h
    Source/catalogue/ArtistPictureCache.cpp
    Source/catalogue/ArtistPictureCache.h
    Source/catalogue/AssetPaths.cpp
    Source/catalogue/AssetPaths.h
    Source/catalogue/CatalogueFetch.cpp
    Source/catalogue/CatalogueFetch.h
    Source/catalogue/CatalogueIds.h
    Source/catalogue/JsonToJuceReader.cpp
    Source/catalogue/JsonToJuceReader.h
    Source/catalogue/PictureFile.cpp
    Source/catalogue/PictureFile.h)
