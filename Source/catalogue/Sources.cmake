target_sources(Larkhelm PRIVATE
    Source/catalogue/ArtistDropdown.cpp
    Source/catalogue/ArtistMenuItem.cpp
    Source/catalogue/ArtistPicture.cpp
    Source/catalogue/ArtistPicture.h
    Source/catalogue/ArtistPictureCache.cpp
    Source/catalogue/ArtistPictureCache.h
    Source/catalogue/PictureFile.cpp
    Source/catalogue/PictureFile.h)
