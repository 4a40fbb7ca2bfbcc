target_sources(larkhelm-tests PRIVATE soak/RenderSoakTests.cpp)
