# larkhelm-render: its logic called directly, and the program run as a child process
# against the local service.
target_sources(larkhelm-tests PRIVATE
    render/RenderChild.cpp
    render/RenderChild.h
    render/RenderLogicTests.cpp
    render/RenderProgramTests.cpp)
target_link_libraries(larkhelm-tests PRIVATE larkhelm-render-core)
target_compile_definitions(larkhelm-tests PRIVATE LARKHELM_RENDER_PATH="$<TARGET_FILE:larkhelm-render>")
add_dependencies(larkhelm-tests larkhelm-render)
larkhelm_thread_suites(RenderProgram)
