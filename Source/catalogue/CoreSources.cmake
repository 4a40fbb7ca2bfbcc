# The catalogue's window-free part: the catalogue request and its outcome, where the
# artists' pictures and clips are cached and their downloader, and the session that holds
# the token and the catalogue, which the process's instances share. It uses service/;
# service/ never uses it.
target_sources(larkhelm-core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ArtistDownloader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArtistDownloader.h
    ${CMAKE_CURRENT_LIST_DIR}/AssetPaths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AssetPaths.h
    ${CMAKE_CURRENT_LIST_DIR}/CatalogueFetch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CatalogueFetch.h
    ${CMAKE_CURRENT_LIST_DIR}/ServiceSession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceSession.h
    ${CMAKE_CURRENT_LIST_DIR}/SharedService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedService.h)
