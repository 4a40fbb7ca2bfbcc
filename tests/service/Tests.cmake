target_sources(larkhelm-tests PRIVATE
    service/EnvironmentOverride.h
    service/AddressEscapingTests.cpp
    service/ServiceConfigTests.cpp
    service/ServiceRequestsTests.cpp
    service/ServiceWireTests.cpp
    service/HttpsTests.cpp
    service/ConnectionOptionsTests.cpp
    service/NameLookupCancelTests.cpp
    service/TransferQueueTests.cpp)
target_sources(larkhelm-tests PRIVATE service/DevServiceTests.cpp service/DevServiceTlsTests.cpp)
