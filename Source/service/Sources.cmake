# The service client, in rooms by concern. A room uses its own files and the rooms
# listed before it, never one after it; nothing here uses catalogue/ or the window
# (scripts/check-layers.sh holds the order, the core's own test program the rest).
# Paths are this file's own, so that the fuzz build can take the same list.

# threads/: our threads' lifetime: when one has really ended, and how many are still there
target_sources(larkhelm-core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/threads/KeepLoaded.cpp
    ${CMAKE_CURRENT_LIST_DIR}/threads/KeepLoaded.h
    ${CMAKE_CURRENT_LIST_DIR}/threads/ThreadPresence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/threads/ThreadPresence.h)

# text/: reading and escaping text: UTF-8 from outside, and addresses
target_sources(larkhelm-core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/text/AddressEscaping.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/AddressEscaping.h
    ${CMAKE_CURRENT_LIST_DIR}/text/Utf8Text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/Utf8Text.h)

# audiofile/: audio files: their Broadcast Wave time reference, the sizes of a cut WAV file, the check of a chosen file, and a take in the service's form
target_sources(larkhelm-core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/audiofile/AudioFileCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audiofile/AudioFileCheck.h
    ${CMAKE_CURRENT_LIST_DIR}/audiofile/BroadcastWaveTime.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audiofile/BroadcastWaveTime.h
    ${CMAKE_CURRENT_LIST_DIR}/audiofile/ServiceFormStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audiofile/ServiceFormStream.h
    ${CMAKE_CURRENT_LIST_DIR}/audiofile/WaveSizes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audiofile/WaveSizes.h)

# storage/: what stays on disk: settings, the token in the keyring, the user's folders, result and take files
target_sources(larkhelm-core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/storage/EarlierFolderMove.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storage/EarlierFolderMove.h
    ${CMAKE_CURRENT_LIST_DIR}/storage/FreeNameMove.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storage/FreeNameMove.h
    ${CMAKE_CURRENT_LIST_DIR}/storage/ResultFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storage/ResultFile.h
    ${CMAKE_CURRENT_LIST_DIR}/storage/SettingsStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storage/SettingsStore.h
    ${CMAKE_CURRENT_LIST_DIR}/storage/TakeFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storage/TakeFile.h
    ${CMAKE_CURRENT_LIST_DIR}/storage/TakeStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storage/TakeStream.h
    ${CMAKE_CURRENT_LIST_DIR}/storage/TokenVault.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storage/TokenVault.h
    ${CMAKE_CURRENT_LIST_DIR}/storage/UserDirs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storage/UserDirs.h
    ${CMAKE_CURRENT_LIST_DIR}/storage/UserFolders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storage/UserFolders.h)

# net/: everything that moves bytes: transfers, the worker and its queue, where the service is and which addresses may carry the token
target_sources(larkhelm-core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/net/AsyncTransfers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/AsyncTransfers.h
    ${CMAKE_CURRENT_LIST_DIR}/net/BodySink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/BodySink.h
    ${CMAKE_CURRENT_LIST_DIR}/net/CancelGate.h
    ${CMAKE_CURRENT_LIST_DIR}/net/CommitSteps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/CommitSteps.h
    ${CMAKE_CURRENT_LIST_DIR}/net/ConnectionOptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/ConnectionOptions.h
    ${CMAKE_CURRENT_LIST_DIR}/net/CurlTransfer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/CurlTransfer.h
    ${CMAKE_CURRENT_LIST_DIR}/net/RedirectRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/RedirectRules.h
    ${CMAKE_CURRENT_LIST_DIR}/net/ServiceConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/ServiceConfig.h
    ${CMAKE_CURRENT_LIST_DIR}/net/Transfer.h
    ${CMAKE_CURRENT_LIST_DIR}/net/TransferEnding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/TransferEnding.h
    ${CMAKE_CURRENT_LIST_DIR}/net/TransferFinisher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/TransferFinisher.h
    ${CMAKE_CURRENT_LIST_DIR}/net/TransferQueue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/TransferQueue.h
    ${CMAKE_CURRENT_LIST_DIR}/net/TransferReasons.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/TransferReasons.h
    ${CMAKE_CURRENT_LIST_DIR}/net/TransferWorker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net/TransferWorker.h)

# api/: what the service's endpoints take and answer: requests, the answers' meaning, and the render job
target_sources(larkhelm-core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/api/AnswerMeaning.cpp
    ${CMAKE_CURRENT_LIST_DIR}/api/AnswerMeaning.h
    ${CMAKE_CURRENT_LIST_DIR}/api/ArtistRecords.cpp
    ${CMAKE_CURRENT_LIST_DIR}/api/ArtistRecords.h
    ${CMAKE_CURRENT_LIST_DIR}/api/CatalogueIds.h
    ${CMAKE_CURRENT_LIST_DIR}/api/JsonToJuceReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/api/JsonToJuceReader.h
    ${CMAKE_CURRENT_LIST_DIR}/api/OutcomeTexts.h
    ${CMAKE_CURRENT_LIST_DIR}/api/RenderJob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/api/RenderJob.h
    ${CMAKE_CURRENT_LIST_DIR}/api/ServiceRequests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/api/ServiceRequests.h)

# track/: the user's work on one track: the document a project saves, its saved form, and the renders it starts
target_sources(larkhelm-core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/track/TrackDocument.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track/TrackDocument.h
    ${CMAKE_CURRENT_LIST_DIR}/track/TrackRenderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track/TrackRenderer.h
    ${CMAKE_CURRENT_LIST_DIR}/track/RenderRowText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track/RenderRowText.h
    ${CMAKE_CURRENT_LIST_DIR}/track/TrackState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track/TrackState.h)
