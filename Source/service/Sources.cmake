target_sources(Larkhelm PRIVATE
    Source/service/AsyncTransfers.cpp
    Source/service/AsyncTransfers.h
    Source/service/RenderJob.cpp
    Source/service/RenderJob.h
    Source/service/AddressEscaping.cpp
    Source/service/AddressEscaping.h
    Source/service/ResultFile.cpp
    Source/service/ResultFile.h
    Source/service/ServiceConfig.cpp
    Source/service/ServiceConfig.h
    Source/service/ServiceRequests.cpp
    Source/service/ServiceRequests.h
    Source/service/Transfer.h
    Source/service/TransferQueue.cpp
    Source/service/TransferQueue.h)
