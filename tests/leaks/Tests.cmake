target_sources(larkhelm-tests PRIVATE leaks/TokenLeakTests.cpp)
larkhelm_thread_suites(TokenLeak TokenLeakChild)
