target_sources(larkhelm-tests PRIVATE
    service/EnvironmentOverride.h
    service/AddressEscapingTests.cpp
    service/ServiceConfigTests.cpp
    service/ServiceRequestsTests.cpp
    service/ServiceWireTests.cpp
    service/TransferQueueTests.cpp)
target_sources(larkhelm-tests PRIVATE service/DevServiceTests.cpp)
larkhelm_thread_suites(DevService ServiceConfig ServiceWire TransferQueue)
