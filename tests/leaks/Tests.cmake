target_sources(larkhelm-tests PRIVATE leaks/TokenLeakTests.cpp)
