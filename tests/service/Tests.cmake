target_sources(larkhelm-core-tests PRIVATE
    service/EnvironmentOverride.h
    service/JobOutcomeTests.cpp
    service/AddressEscapingTests.cpp
    service/BroadcastWaveTimeTests.cpp
    service/WaveSizesTests.cpp
    service/EarlierFolderMoveTests.cpp
    service/ServiceConfigTests.cpp
    service/ServiceRequestsTests.cpp
    service/ServiceWireTests.cpp
    service/ConnectionOptionsTests.cpp
    service/HttpsTests.cpp
    service/JsonToJuceReaderTests.cpp
    service/NameLookupCancelTests.cpp
    service/ResultCommitTests.cpp
    service/ResultFileTests.cpp
    service/TakeUploadTests.cpp
    service/TransferQueueTests.cpp
    service/TransferRulesTests.cpp
    service/ThreadPresenceTests.cpp
    service/TrackStateTests.cpp
    service/RenderRowTextTests.cpp
    service/UserDirsTests.cpp
    service/DevServiceTlsTests.cpp)
# The local service's own tests: one decodes the pictures it serves, which takes JUCE's
# drawing module.
target_sources(larkhelm-tests PRIVATE service/DevServiceTests.cpp)
larkhelm_thread_suites(ConnectionOptions DevService DevServiceTls EarlierFolderMove EarlierFolderWithoutSessionBus Https JobOutcome JsonToJuceReader ResultCommit ResultTime TakeUpload
    NameLookup NameLookupChild Proxy ServiceConfig ServiceWire ThreadPresence TransferQueue)
