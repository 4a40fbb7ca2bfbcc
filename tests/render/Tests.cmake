# larkhelm-render: its logic called directly, and the program run as a child process
# against the local service.
target_sources(larkhelm-core-tests PRIVATE
    render/RenderChild.cpp
    render/RenderChild.h
    render/RenderFixtures.cpp
    render/RenderFixtures.h
    render/RenderLogicTests.cpp
    render/RenderManualTests.cpp
    render/RenderProgramTests.cpp
    render/RenderResultFolderTests.cpp
    render/RenderSignalTests.cpp
    render/RenderTerminalTests.cpp)
target_link_libraries(larkhelm-core-tests PRIVATE larkhelm-render-core)
target_compile_definitions(larkhelm-core-tests PRIVATE
    LARKHELM_RENDER_PATH="$<TARGET_FILE:larkhelm-render>"
    LARKHELM_PROJECT_VERSION="${PROJECT_VERSION}"
    LARKHELM_RENDER_MANUAL="${PROJECT_SOURCE_DIR}/packaging/man/larkhelm-render.1")
add_dependencies(larkhelm-core-tests larkhelm-render)
larkhelm_thread_suites(RenderProgram RenderSignals RenderTerminal)
