#pragma once

#include "service/net/BodySink.h"
#include "service/net/CancelGate.h"
#include "service/net/RedirectRules.h"
#include "service/net/Transfer.h"
#include "service/net/TransferEnding.h"

#include <curl/curl.h>

#include <functional>
#include <limits>
#include <memory>

/** One running HTTP transfer: its libcurl easy handle with the headers, the form or
    multipart body, and the sink its answer goes to. Redirects are followed here, one hop
    at a time, each checked by decideRedirect().

    Lives on the transfer worker only; the worker adds handle() to its multi handle.
*/
class CurlTransfer final
{
public:
    using Progress = std::function<void (const TransferProgress&)>;

    CurlTransfer (TransferRequest, Progress, std::shared_ptr<CancelGate>);
    ~CurlTransfer();

    /** Checks the request and prepares the handle. Nothing when it is ready to run,
        otherwise the outcome it ended with without connecting.
    */
    std::optional<TransferOutcome> prepare();

    CURL* handle() const { return easy; }

    /** libcurl says the transfer ended with code. True when it goes on to a redirect's
        address (the handle must be added to the multi handle again), false when ended:
        then takeOutcome() tells how.
    */
    bool ended (CURLcode code);

    /** How the ended transfer ended, with its file body still to commit or remove: the
        slow part, for TransferEnding::settle() on another thread.
    */
    TransferEnding takeEnding();

    /** Ends the transfer with an outcome decided elsewhere (cancelled, refused before it
        began); settling it removes a file body.
    */
    TransferEnding endWith (TransferOutcome);

private:
    static size_t onWrite (char*, size_t, size_t, void*);
    static size_t onHeader (char*, size_t, size_t, void*);
    static int onProgress (void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static size_t onReadPart (char*, size_t, size_t, void*);
    static int onSeekPart (void*, curl_off_t, int);

    void configure();
    void setHeaders (bool withAuthorization);
    long currentStatus() const;
    bool isOverAnnouncedLimit() const;
    bool followRedirect (long status);

    TransferRequest request;
    Progress progress;
    std::shared_ptr<CancelGate> gate;

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    std::string formBody;
    std::unique_ptr<juce::InputStream> partContent; // the file part's bytes, when made while sent

    std::unique_ptr<MemoryBody> memoryBody; // when the body goes to memory
    std::unique_ptr<FileBody> fileBody;     // when it goes to a file
    BodySink* body = nullptr;               // whichever of the two

    juce::String currentUrl, firstOrigin, retryAfter;
    bool sendsBody = false;
    int hops = 0;
    juce::int64 received = 0;
    juce::int64 announcedLength = -1; // the current answer's Content-Length
    bool tooLarge = false, writeFailed = false, refusedBody = false, partUnreadable = false;
    std::optional<TransferOutcome> outcome;

    JUCE_DECLARE_NON_COPYABLE (CurlTransfer)
};
