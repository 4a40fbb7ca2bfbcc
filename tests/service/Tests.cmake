target_sources(larkhelm-tests PRIVATE
    service/EnvironmentOverride.h
    service/JobOutcomeTests.cpp
    service/AddressEscapingTests.cpp
    service/BroadcastWaveTimeTests.cpp
    service/EarlierFolderMoveTests.cpp
    service/ServiceConfigTests.cpp
    service/ServiceRequestsTests.cpp
    service/ServiceWireTests.cpp
    service/ConnectionOptionsTests.cpp
    service/HttpsTests.cpp
    service/NameLookupCancelTests.cpp
    service/TransferQueueTests.cpp
    service/TransferRulesTests.cpp)
target_sources(larkhelm-tests PRIVATE service/DevServiceTests.cpp service/DevServiceTlsTests.cpp)
larkhelm_thread_suites(ConnectionOptions DevService DevServiceTls EarlierFolderMove EarlierFolderWithoutSessionBus Https JobOutcome ResultTime
    NameLookup NameLookupChild Proxy ServiceConfig ServiceWire TransferQueue)
