target_sources(larkhelm-core PRIVATE
    Source/catalogue/ArtistDownloader.cpp
    Source/catalogue/ArtistDownloader.h
    Source/catalogue/AssetPaths.cpp
    Source/catalogue/AssetPaths.h
    Source/catalogue/CatalogueFetch.cpp
    Source/catalogue/CatalogueFetch.h
    Source/catalogue/CatalogueIds.h
    Source/catalogue/JsonToJuceReader.cpp
    Source/catalogue/JsonToJuceReader.h)
