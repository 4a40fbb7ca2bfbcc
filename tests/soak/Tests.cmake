target_sources(larkhelm-tests PRIVATE soak/RenderSoakTests.cpp)
larkhelm_thread_suites(RenderSoak)
