target_sources(larkhelm-tests PRIVATE
    service/EnvironmentOverride.h
    service/JobOutcomeTests.cpp
    service/AddressEscapingTests.cpp
    service/EarlierFolderMoveTests.cpp
    service/ServiceConfigTests.cpp
    service/ServiceRequestsTests.cpp
    service/ServiceWireTests.cpp
    service/TransferQueueTests.cpp
    service/TransferRulesTests.cpp)
target_sources(larkhelm-tests PRIVATE service/DevServiceTests.cpp)
larkhelm_thread_suites(DevService EarlierFolderMove EarlierFolderWithoutSessionBus JobOutcome ServiceConfig ServiceWire TransferQueue)
