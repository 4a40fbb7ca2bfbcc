/*
 * Carries one HTTP request through a libcurl easy handle and turns its end into a TransferOutcome.
 * prepare() checks the request, opens the body's sink and sets up the handle. While it runs, the
 * static callbacks find the object through their user pointer, store what arrives and set a flag
 * before they stop the transfer. ended() reads those flags with the curl code: it either records
 * the outcome or, for a redirect it accepts, readies the same handle for the next hop and returns
 * true. takeEnding() finally hands out the outcome together with the uncommitted file and the
 * gate.
 */
#include "service/net/CurlTransfer.h"
#include "service/text/Utf8Text.h"

#include "service/net/ConnectionOptions.h"
#include "service/net/TransferReasons.h"

#include <limits>

namespace
{
bool hasControlCharacter (const juce::String& text)
{
    // A line break inside an entry could put further header lines on the wire. Tabs are refused
    // too, being below 0x20.
    for (auto c : text)
        if (c < 0x20 || c == 0x7f)
            return true;

    return false;
}

bool isAuthorizationLine (const juce::String& line)
{
    // Leading blanks and letter case are ignored, so that no spelling of the token's header slips
    // past setHeaders() when it has to be left out.
    return line.trimStart().startsWithIgnoreCase ("authorization:");
}

std::string encodedForm (const std::vector<FormPart>& fields)
{
    juce::URL form;

    for (const auto& field : fields)
        form = form.withParameter (field.name, field.value);

    // juce::URL does the escaping; its query string begins with "?", which a form body must not
    // have: "?a=1&b=2" becomes "a=1&b=2".
    return form.getQueryString().substring (1).toStdString();
}
} // namespace

// The address is copied from the member because r has been moved from by then, so request must
// stay declared before currentUrl in the class.
CurlTransfer::CurlTransfer (TransferRequest r, Progress p, std::shared_ptr<CancelGate> g)
    : request (std::move (r)), progress (std::move (p)), gate (std::move (g)), currentUrl (request.url),
      sendsBody (request.method != TransferRequest::Method::get)
{
}

CurlTransfer::~CurlTransfer()
{
    // The handle goes first, as it still points to the form and the header list. Both of those may
    // be null, which their free functions accept.
    if (easy != nullptr)
        curl_easy_cleanup (easy);

    curl_mime_free (mime);
    curl_slist_free_all (headers);
}

// Returns nothing when the handle is ready to run, else the outcome that ends the transfer before
// it began. A failure may leave a temporary file open; it is removed when the FileBody that owns
// it is destroyed.
std::optional<TransferOutcome> CurlTransfer::prepare()
{
    for (const auto& line : request.headers)
        if (hasControlCharacter (line))
            return TransferOutcome::ended (TransferReason::notConnected, "a header holds a control character");

    // The service's own address comes from this machine's settings: one that may not carry
    // the token stays so until they change, so it is said as such and never retried.
    if (! larkhelm::passesAddressRule (request.rule, request.url))
        return request.rule == AddressRule::carriesToken
                 ? TransferOutcome::ended (TransferReason::setupFailed,
                                           "The service address " + request.url
                                               + " is not secure: the token goes only over https, or plain http to this machine")
                 : TransferOutcome::ended (TransferReason::notConnected, "the address may not be reached");

    if (request.target.has_value())
    {
        fileBody = std::make_unique<FileBody> (*request.target, request.numberIfTaken);
        fileBody->setFinish (request.finishFile);
        // Only a view for onWrite() and followRedirect(); fileBody or memoryBody owns the sink.
        body = fileBody.get();

        if (! fileBody->open())
            return TransferOutcome::ended (TransferReason::localFileError, "cannot write beside " + request.target->getFullPathName());
    }
    else
    {
        memoryBody = std::make_unique<MemoryBody>();
        body = memoryBody.get();
    }

    if (request.filePart.has_value() && ! request.filePart->file.hasReadAccess())
        return TransferOutcome::ended (TransferReason::localFileError, "cannot read " + request.filePart->file.getFullPathName());

    if (request.filePart.has_value() && request.filePart->openContent != nullptr)
    {
        partContent = request.filePart->openContent();

        // The length is announced to the service before the content is sent, so a stream that
        // cannot tell its length is refused.
        if (partContent == nullptr || partContent->getTotalLength() < 0)
            return TransferOutcome::ended (TransferReason::localFileError, "cannot read " + request.filePart->file.getFullPathName());
    }

    firstOrigin = larkhelm::originOf (request.url);
    easy = curl_easy_init();

    if (easy == nullptr)
        return TransferOutcome::ended (TransferReason::notConnected, "cannot create a transfer");

    configure();

    // Trusted authorities, proxies, and no waiting for a hung name lookup on removal.
    if (const auto connection = larkhelm::applyConnectionOptions (easy); connection.failed())
        return TransferOutcome::ended (TransferReason::setupFailed, connection.getErrorMessage());

    return std::nullopt;
}

void CurlTransfer::configure()
{
    curl_easy_setopt (easy, CURLOPT_URL, currentUrl.toRawUTF8());
    // Lets code that has only the easy handle find this object again.
    curl_easy_setopt (easy, CURLOPT_PRIVATE, this);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process and
    // its other threads.
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are left to followRedirect(), so that decideRedirect() judges each hop before
    // anything is sent to the new address.
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (easy, CURLOPT_USERAGENT, (juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version).toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);

    // Without this pair libcurl sets no lower speed limit, and a stalled transfer is not ended for
    // being slow.
    if (request.lowSpeedSeconds > 0)
    {
        curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, (long) request.lowSpeedBytesPerSecond);
        curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, (long) request.lowSpeedSeconds);
    }

    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt (easy, CURLOPT_HEADERDATA, this);
    // libcurl calls the progress function only when this is switched off.
    curl_easy_setopt (easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl_easy_setopt (easy, CURLOPT_XFERINFODATA, this);

    setHeaders (true);

    if (request.method == TransferRequest::Method::postForm)
    {
        // Kept in a member because libcurl does not copy POSTFIELDS: the text must stay unchanged
        // for as long as the handle may send it.
        formBody = encodedForm (request.formFields);
        curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) formBody.size());
        curl_easy_setopt (easy, CURLOPT_POSTFIELDS, formBody.c_str());
    }
    else if (request.method == TransferRequest::Method::postMultipart)
    {
        mime = curl_mime_init (easy);

        for (const auto& field : request.formFields)
        {
            auto* part = curl_mime_addpart (mime);
            curl_mime_name (part, field.name.toRawUTF8());
            curl_mime_data (part, field.value.toRawUTF8(), CURL_ZERO_TERMINATED);
        }

        if (request.filePart.has_value())
        {
            auto* part = curl_mime_addpart (mime);
            curl_mime_name (part, request.filePart->name.toRawUTF8());

            // Streamed as it is sent: from disk, its length read when the transfer starts,
            // or made block by block, with its length known beforehand.
            if (partContent != nullptr)
                curl_mime_data_cb (part, (curl_off_t) partContent->getTotalLength(), &CurlTransfer::onReadPart,
                                   &CurlTransfer::onSeekPart, nullptr, this);
            else
                curl_mime_filedata (part, request.filePart->file.getFullPathName().toRawUTF8());

            // Has to follow curl_mime_filedata(), which sets the part's file name to that of the
            // file on disk.
            curl_mime_filename (part, request.filePart->fileName.toRawUTF8());
            curl_mime_type (part, request.filePart->contentType.toRawUTF8());
        }

        curl_easy_setopt (easy, CURLOPT_MIMEPOST, mime);
    }
}

// Builds the header list anew, without the token's line when withAuthorization is false. libcurl
// keeps only a pointer to the list, so this may run only while the handle is idle: before the
// first request or between two hops.
void CurlTransfer::setHeaders (bool withAuthorization)
{
    curl_slist_free_all (headers);
    headers = nullptr;

    for (const auto& line : request.headers)
        if (withAuthorization || ! isAuthorizationLine (line))
            headers = curl_slist_append (headers, line.toRawUTF8());

    // No "Expect: 100-continue" pause before a large body.
    headers = curl_slist_append (headers, "Expect:");
    curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers);
}

long CurlTransfer::currentStatus() const
{
    // Stays 0 until a status line has arrived.
    long status = 0;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Called by libcurl for each header line of every answer, interim ones and redirects included.
// Returning anything but the full length makes libcurl end the transfer with a write error.
size_t CurlTransfer::onHeader (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<CurlTransfer*> (user);
    const auto length = size * count;
    // The data is not null-terminated, so the length must be passed along.
    const auto line = juce::String::fromUTF8 (data, (int) length).trim();

    // A new status line starts a new answer (after a redirect or a 100): its headers only.
    if (line.startsWithIgnoreCase ("HTTP/"))
    {
        t.retryAfter = {};
        t.announcedLength = -1;
    }
    else if (line.startsWithIgnoreCase ("retry-after:"))
    {
        t.retryAfter = line.fromFirstOccurrenceOf (":", false, false).trim();
    }
    else if (line.startsWithIgnoreCase ("content-length:"))
    {
        const auto digits = line.fromFirstOccurrenceOf (":", false, false).trim();
        // Anything but plain digits counts as not announced (-1). Eighteen digits always fit in 64
        // bits; longer numbers become the maximum instead of wrapping round to a small or negative
        // length that would pass the limit.
        t.announcedLength = digits.containsOnly ("0123456789") && digits.isNotEmpty()
                              ? (digits.length() > 18 ? std::numeric_limits<juce::int64>::max() : digits.getLargeIntValue())
                              : -1;
    }
    else if (line.isEmpty() && t.isOverAnnouncedLimit())
    {
        // Refused before a byte of it is written: an answer that says it is too large is.
        t.tooLarge = true;
        // The blank line that ends the headers still has its line break, so 0 is short of its
        // length and stops the transfer.
        return 0;
    }

    return length;
}

// Passes body bytes to the sink. Every early stop returns 0, which libcurl reports as the same
// write error whatever the cause, so the flag set beforehand is what tells ended() the reason.
size_t CurlTransfer::onWrite (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<CurlTransfer*> (user);
    const auto length = size * count;
    const auto status = t.currentStatus();

    // A redirect's own body is not the answer.
    if (larkhelm::isRedirectStatus (status))
        return length;

    // Counted before the check, so the block that crosses the limit is not written: with a limit
    // of 1000 and 900 received, a block of 200 makes 1100 and stops. A negative limit means none.
    t.received += (juce::int64) length;

    if (t.isOverAnnouncedLimit() || (t.request.maxBodyBytes >= 0 && t.received > t.request.maxBodyBytes))
    {
        t.tooLarge = true;
        return 0;
    }

    // An error page never reaches a file; there is no point in reading it.
    if (t.fileBody != nullptr && (status < 200 || status >= 300))
    {
        // Only for files: a body kept in memory does take an error page, so the caller can read
        // what the service said.
        t.refusedBody = true;
        return 0;
    }

    if (! t.body->write (data, length))
    {
        t.writeFailed = true;
        return 0;
    }

    return length;
}

int CurlTransfer::onProgress (void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded)
{
    auto& t = *static_cast<CurlTransfer*> (user);

    // libcurl names the download first, TransferProgress the upload, hence the changed order.
    if (t.progress != nullptr)
        t.progress ({ (juce::int64) uploaded, (juce::int64) uploadTotal, (juce::int64) downloaded, (juce::int64) downloadTotal });

    // Any other value would make libcurl abort the transfer.
    return 0;
}

size_t CurlTransfer::onReadPart (char* buffer, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<CurlTransfer*> (user);
    const auto wanted = (int) juce::jmin (size * count, (size_t) std::numeric_limits<int>::max());

    // Zero tells libcurl that the part is complete, so it is returned only at the stream's real
    // end. A read shorter than wanted is fine: libcurl asks again.
    if (t.partContent->isExhausted())
        return 0;

    const auto n = t.partContent->read (buffer, wanted);

    // Short of the announced length: stop, rather than leave the service waiting for the rest.
    if (n <= 0)
    {
        t.partUnreadable = true;
        return CURL_READFUNC_ABORT;
    }

    return (size_t) n;
}

// libcurl goes back through this when it must send the part again, for example after a redirect
// that keeps the body.
int CurlTransfer::onSeekPart (void* user, curl_off_t offset, int origin)
{
    auto& t = *static_cast<CurlTransfer*> (user);

    if (origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;

    return t.partContent->setPosition ((juce::int64) offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

bool CurlTransfer::isOverAnnouncedLimit() const
{
    // A redirect's or an interim answer's own length says nothing of the answer's.
    const auto status = currentStatus();
    // An unannounced length is -1 and never exceeds a limit; a length equal to the limit passes.
    return request.maxBodyBytes >= 0 && announcedLength > request.maxBodyBytes && status >= 200 && ! larkhelm::isRedirectStatus (status);
}

// Takes the curl code of a finished run. True means that the handle is set up for the next hop and
// has to run again; false means that outcome is set.
bool CurlTransfer::ended (CURLcode code)
{
    const auto status = currentStatus();

    if (code == CURLE_OK && larkhelm::isRedirectStatus (status))
        return followRedirect (status);

    long connectedTo = 0;
    curl_easy_getinfo (easy, CURLINFO_NUM_CONNECTS, &connectedTo);
    char* primaryIp = nullptr;
    curl_easy_getinfo (easy, CURLINFO_PRIMARY_IP, &primaryIp);

    larkhelm::TransferEnd end;
    end.curlCode = (int) code;
    end.status = status;
    // An address alone counts as connected, so a peer that was reached but never answered can be
    // told from one that was not reached.
    end.connected = status > 0 || (primaryIp != nullptr && *primaryIp != 0);
    end.bodyTooLarge = tooLarge;
    end.bodyWriteFailed = writeFailed;
    end.bodyRefused = refusedBody;
    end.lowSpeedLimited = request.lowSpeedSeconds > 0;

    auto reason = larkhelm::reasonForEnd (end);

    // The abort came from our own file, whatever the curl code suggests about the connection.
    if (partUnreadable)
        reason = TransferReason::localFileError;

    // A file takes only a whole 2xx answer; an empty error page never reached onWrite.
    if (reason == TransferReason::none && fileBody != nullptr && (status < 200 || status >= 300))
        reason = TransferReason::httpStatus;

    TransferOutcome result = TransferOutcome::ended (reason,
                                                     reason == TransferReason::none ? juce::String()
                                                     : reason == TransferReason::httpStatus && status > 0
                                                         ? "the service answered " + juce::String (status)
                                                         : larkhelm::describeReason (reason) + " (" + curl_easy_strerror (code) + ")",
                                                     (int) status);
    result.bytesReceived = received;
    result.bodyTooLarge = tooLarge;
    result.finalUrl = currentUrl;
    result.retryAfter = retryAfter;

    // Stays -1 when the service gave no length.
    curl_off_t length = -1;
    curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    result.expectedLength = (juce::int64) length;

    outcome = std::move (result);
    return false;
}

bool CurlTransfer::followRedirect (long status)
{
    char* next = nullptr;
    curl_easy_getinfo (easy, CURLINFO_REDIRECT_URL, &next);
    // libcurl has already resolved the address against the current one. The text belongs to the
    // handle, so it is copied before the handle is changed; without a Location header it is null.
    const auto nextUrl = next != nullptr ? larkhelm::stringFromUtf8 (next) : juce::String();

    larkhelm::RedirectContext context;
    context.rule = request.rule;
    context.sendsBody = sendsBody;
    context.hopsSoFar = hops;
    context.maxRedirects = request.maxRedirects;
    context.firstOrigin = firstOrigin;

    const auto step = larkhelm::decideRedirect (context, status, nextUrl);

    if (! step.follow)
    {
        outcome = TransferOutcome::ended (TransferReason::redirectRefused, step.refusal);
        // Still the address that sent the redirect, as currentUrl changes only once a hop is
        // accepted.
        outcome->finalUrl = currentUrl;
        return false;
    }

    ++hops;

    if (step.switchToGet)
    {
        curl_easy_setopt (easy, CURLOPT_HTTPGET, 1L);
        // Later hops are then judged as requests without a body.
        sendsBody = false;
    }

    currentUrl = nextUrl;
    setHeaders (step.keepAuthorization);
    // What was counted belongs to the redirect; onHeader() resets the announced length and the
    // retry time itself at the next status line.
    received = 0;
    tooLarge = false;

    if (! body->rewind())
    {
        outcome = TransferOutcome::ended (TransferReason::localFileError, "cannot write the file");
        return false;
    }

    curl_easy_setopt (easy, CURLOPT_URL, currentUrl.toRawUTF8());
    return true;
}

// Meant to be called once, since it moves the results out. Without an outcome the transfer was
// stopped before ended() could decide one, so it counts as cancelled. The file is handed over
// uncommitted, even after a failure.
TransferEnding CurlTransfer::takeEnding()
{
    auto result = outcome.has_value() ? std::move (*outcome) : TransferOutcome::ended (TransferReason::cancelled, "cancelled");
    outcome.reset();

    // A body cut off at the limit is incomplete and is not handed out.
    if (memoryBody != nullptr && ! tooLarge)
        result.body = memoryBody->take();

    // The sink may now belong to the ending, so the view of it must not be used again.
    body = nullptr;
    return { std::move (result), std::move (fileBody), gate };
}

// Ends the transfer with an outcome decided elsewhere, replacing one that ended() may have
// recorded.
TransferEnding CurlTransfer::endWith (TransferOutcome decided)
{
    outcome = std::move (decided);
    return takeEnding();
}
