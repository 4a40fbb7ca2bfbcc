# Reuse compiled objects across build folders and fresh clones (see ccache-launcher.sh).
find_program(LARKHELM_CCACHE ccache)
if(LARKHELM_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/ccache-launcher.sh")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/ccache-launcher.sh")
endif()
