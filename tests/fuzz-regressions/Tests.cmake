target_sources(larkhelm-tests PRIVATE
    fuzz-regressions/FuzzRegressionTests.cpp)
