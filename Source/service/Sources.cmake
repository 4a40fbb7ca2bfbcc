target_sources(Larkhelm PRIVATE
    Source/service/ResultAddress.cpp
    Source/service/ResultAddress.h
    Source/service/ResultFile.cpp
    Source/service/ResultFile.h
    Source/service/ServiceConfig.cpp
    Source/service/ServiceConfig.h
    Source/service/ServiceRequests.cpp
    Source/service/ServiceRequests.h)
