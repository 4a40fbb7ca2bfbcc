target_sources(larkhelm-tests PRIVATE
    service/EnvironmentOverride.h
    service/ResultAddressTests.cpp
    service/ServiceConfigTests.cpp
    service/ServiceRequestsTests.cpp)
