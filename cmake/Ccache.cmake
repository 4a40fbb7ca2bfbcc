# Reuse compiled objects across build folders and fresh clones.
find_program(LARKHELM_CCACHE ccache)
if(LARKHELM_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${LARKHELM_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${LARKHELM_CCACHE}")
endif()
