target_sources(larkhelm-core-tests PRIVATE
    fuzz-regressions/FuzzRegressionTests.cpp)
