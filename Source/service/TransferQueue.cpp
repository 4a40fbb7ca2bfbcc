/*
 * Drives libcurl's multi interface from one worker thread. start() and cancel() append to pending
 * and cancels under queueLock and wake the worker; run() swaps both lists out, begins or ends
 * transfers, lets libcurl move bytes and collects what has ended. A transfer lives as an Active in
 * the active map from begin() until finish(), which releases its handle and file, drops the map
 * entry and reports the outcome. A followed redirect goes back into the multi handle on the same
 * easy handle instead of ending. perform() builds a blocking call on top by waiting for the
 * finished callback.
 */
#include "service/TransferQueue.h"

#include "service/ConnectionOptions.h"
#include "service/ServiceConfig.h"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace
{
void initialiseCurlOnce()
{
    // Thread safe from libcurl 7.84 on; done before the first multi handle all the same.
    [[maybe_unused]] static const auto result = curl_global_init (CURL_GLOBAL_DEFAULT);
}

// A CR or LF inside a line would end that header early and turn the rest into another one, so
// begin() refuses such a request before opening a file or a connection. Tab (0x09) and DEL (0x7f)
// are caught as well.
bool hasControlCharacter (const juce::String& text)
{
    for (auto c : text)
        if (c < 0x20 || c == 0x7f)
            return true;

    return false;
}

bool isAuthorizationLine (const juce::String& line)
{
    // Header names are case-insensitive, so "AUTHORIZATION: x" has to match too, or it would
    // follow a redirect to another origin.
    return line.trimStart().startsWithIgnoreCase ("authorization:");
}

/** Scheme, host and port as libcurl itself reads them from an address. */
juce::String originOf (const juce::String& url)
{
    auto* handle = curl_url();
    juce::String origin;

    if (curl_url_set (handle, CURLUPART_URL, url.toRawUTF8(), 0) == CURLUE_OK)
    {
        for (const auto part : { CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT })
        {
            char* text = nullptr;

            if (curl_url_get (handle, part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK && text != nullptr)
                origin << juce::String::fromUTF8 (text).toLowerCase() << "|";

            curl_free (text);
        }
    }

    curl_url_cleanup (handle);
    return origin;
}

bool passes (AddressRule rule, const juce::String& url)
{
    const juce::URL address (url);
    return rule == AddressRule::carriesToken ? larkhelm::mayCarryToken (address) : larkhelm::isFetchableAddress (address);
}

bool isRedirectStatus (long status)
{
    // Other 3xx codes, such as 304, are not followed and are handled as ordinary answers.
    // onWrite() and transferEnded() must agree on this list, since one drops the body and the
    // other follows.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string encodedForm (const std::vector<FormPart>& fields)
{
    juce::URL form;

    for (const auto& field : fields)
        form = form.withParameter (field.name, field.value);

    // getQueryString() begins with "?", which does not belong in a form body: "?a=1&b=2" becomes
    // "a=1&b=2".
    return form.getQueryString().substring (1).toStdString();
}
} // namespace

//==============================================================================
class TransferQueue::Worker final : public juce::Thread
{
public:
    explicit Worker (const juce::String& name) : juce::Thread (name)
    {
        initialiseCurlOnce();
        multi = curl_multi_init();
    }

    ~Worker() override
    {
        {
            // Once closing is set under the lock, start() can neither queue more work nor launch
            // the thread again behind the join below.
            const std::scoped_lock sl (queueLock);
            closing = true;
        }

        // The exit flag goes up before the wakeup, so that run() sees it as soon as its poll
        // returns.
        signalThreadShouldExit();
        curl_multi_wakeup (multi);
        // -1 waits without a limit, because the worker still has to finish() whatever is active.
        // After the join nobody else touches pending, so the loop below reads it without the lock.
        waitForThreadToExit (-1);

        // Transfers queued but never begun still owe their outcome.
        for (auto& queued : pending)
            report (queued.callbacks, cancelledOutcome());

        curl_multi_cleanup (multi);
    }

    Id start (TransferRequest request, Callbacks callbacks)
    {
        Id id = 0;

        {
            const std::scoped_lock sl (queueLock);
            id = nextId++;

            if (closing)
            {
                report (callbacks, cancelledOutcome());
                return id;
            }

            pending.push_back ({ id, std::move (request), std::move (callbacks) });

            // Checked while the lock is held, so two threads that queue the first transfers
            // together do not both launch the worker.
            if (! isThreadRunning())
                startThread();
        }

        curl_multi_wakeup (multi);
        return id;
    }

    void cancel (Id id)
    {
        {
            // The id is not looked up here because active belongs to the worker; takeQueuedWork()
            // does that and skips ids it does not find.
            const std::scoped_lock sl (queueLock);
            cancels.push_back (id);
        }

        curl_multi_wakeup (multi);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            takeQueuedWork();

            int running = 0;
            curl_multi_perform (multi, &running);
            collectFinishedTransfers();

            // Sleeps until a socket is ready, a libcurl timer is due, a wakeup arrives or a second
            // has passed. A wakeup sent before the poll begins makes it return at once, so work
            // queued after takeQueuedWork() is not left waiting.
            curl_multi_poll (multi, nullptr, 0, 1000, nullptr);
        }

        // finish() erases its entry from active, which is what ends this loop; begin() must
        // therefore always be taken afresh.
        while (! active.empty())
            finish (*active.begin()->second, cancelledOutcome());
    }

private:
    struct Queued
    {
        Id id;
        TransferRequest request;
        Callbacks callbacks;
    };

    struct Active
    {
        Worker* owner = nullptr;
        Id id = 0;
        TransferRequest request;
        Callbacks callbacks;
        // firstOrigin stays that of the original request and decides on each hop whether
        // Authorization may go along; currentUrl moves with the hops and ends up as finalUrl.
        juce::String firstOrigin, currentUrl;
        bool isGet = true;
        int hops = 0;

        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        curl_mime* mime = nullptr;
        // libcurl keeps a pointer to these bytes instead of copying them, so they must outlive the
        // easy handle's use of them.
        std::string formBody;

        juce::File temporary;
        // -1 means the body is collected in memory; otherwise it goes to the temporary file, and
        // finish() closes this descriptor.
        int fd = -1;
        bool writeFailed = false;
        bool tooLarge = false;
        juce::int64 received = 0;
        juce::MemoryBlock body;
    };

    static TransferOutcome cancelledOutcome()
    {
        TransferOutcome outcome;
        outcome.result = TransferOutcome::Result::cancelled;
        outcome.error = "cancelled";
        return outcome;
    }

    static TransferOutcome notConnected (const juce::String& why)
    {
        TransferOutcome outcome;
        outcome.result = TransferOutcome::Result::notConnected;
        outcome.error = why;
        return outcome;
    }

    static void report (Callbacks& callbacks, TransferOutcome outcome)
    {
        if (callbacks.finished != nullptr)
            callbacks.finished (std::move (outcome));
    }

    void takeQueuedWork()
    {
        // Swapped out so the lock is free while transfers begin and end: their callbacks may call
        // start() or cancel(), which would deadlock on a std::mutex already held by this thread.
        std::deque<Queued> starting;
        std::vector<Id> stopping;

        {
            const std::scoped_lock sl (queueLock);
            starting.swap (pending);
            stopping.swap (cancels);
        }

        // Starts come before cancels, so a transfer queued and cancelled within one round is found
        // in active and still reports its outcome. It ends before curl_multi_perform() has run for
        // it.
        for (auto& queued : starting)
            begin (std::move (queued));

        for (const auto id : stopping)
            if (const auto found = active.find (id); found != active.end())
                finish (*found->second, cancelledOutcome());
    }

    void begin (Queued queued)
    {
        auto owned = std::make_unique<Active>();
        auto& a = *owned;
        a.owner = this;
        a.id = queued.id;
        a.request = std::move (queued.request);
        a.callbacks = std::move (queued.callbacks);
        a.currentUrl = a.request.url;
        a.firstOrigin = originOf (a.request.url);
        a.isGet = a.request.method == TransferRequest::Method::get;
        // Entered before the checks below, because finish() erases by id and each early return
        // relies on it. The Active sits on the heap, so the address handed to libcurl stays valid
        // when the map changes.
        active[a.id] = std::move (owned);

        for (const auto& line : a.request.headers)
            if (hasControlCharacter (line))
                return finish (a, notConnected ("a header holds a control character"));

        if (! passes (a.request.rule, a.request.url))
            return finish (a, notConnected ("the address may not be reached"));

        if (a.request.target.has_value() && ! openTemporaryFile (a))
            return finish (a, notConnected ("cannot write beside " + a.request.target->getFullPathName()));

        a.easy = curl_easy_init();

        if (a.easy == nullptr)
            return finish (a, notConnected ("cannot create a transfer"));

        configure (a);

        if (const auto connection = larkhelm::applyConnectionOptions (a.easy); connection.failed())
            return finish (a, notConnected (connection.getErrorMessage()));

        // Nothing connects before this point, so every check above runs ahead of any traffic.
        curl_multi_add_handle (multi, a.easy);
    }

    void configure (Active& a)
    {
        auto* easy = a.easy;
        const auto& request = a.request;

        curl_easy_setopt (easy, CURLOPT_URL, a.currentUrl.toRawUTF8());
        // Lets collectFinishedTransfers() get from a bare easy handle back to its Active.
        curl_easy_setopt (easy, CURLOPT_PRIVATE, &a);
        // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with
        // several threads.
        curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects come back as finished transfers, so that followRedirect() can check the
        // address and choose the headers before the next connection.
        curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt (easy, CURLOPT_USERAGENT, (juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version).toRawUTF8());
        curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);

        // Aborts a transfer that stays below the given rate for this many seconds. With 0 seconds
        // no such limit is set here, and the connect timeout does not cover a stall later on.
        if (request.lowSpeedSeconds > 0)
        {
            curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, (long) request.lowSpeedBytesPerSecond);
            curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, (long) request.lowSpeedSeconds);
        }

        curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Worker::onWrite);
        curl_easy_setopt (easy, CURLOPT_WRITEDATA, &a);
        // libcurl does not call the progress function unless NOPROGRESS is turned off.
        curl_easy_setopt (easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
        curl_easy_setopt (easy, CURLOPT_XFERINFODATA, &a);

        setHeaders (a, true);

        if (request.method == TransferRequest::Method::postForm)
        {
            a.formBody = encodedForm (request.formFields);
            // The explicit size spares libcurl from measuring the body with strlen. Setting
            // POSTFIELDS also makes the request a POST.
            curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) a.formBody.size());
            curl_easy_setopt (easy, CURLOPT_POSTFIELDS, a.formBody.c_str());
        }
        else if (request.method == TransferRequest::Method::postMultipart)
        {
            a.mime = curl_mime_init (easy);

            for (const auto& field : request.formFields)
            {
                auto* part = curl_mime_addpart (a.mime);
                curl_mime_name (part, field.name.toRawUTF8());
                curl_mime_data (part, field.value.toRawUTF8(), CURL_ZERO_TERMINATED);
            }

            if (request.filePart.has_value())
            {
                // Streamed from disk as it is sent; its length is read when the transfer starts.
                auto* part = curl_mime_addpart (a.mime);
                curl_mime_name (part, request.filePart->name.toRawUTF8());
                curl_mime_filedata (part, request.filePart->file.getFullPathName().toRawUTF8());
                // Must follow curl_mime_filedata(), which sets the sent name to the local file's
                // own base name; this replaces it.
                curl_mime_filename (part, request.filePart->fileName.toRawUTF8());
                curl_mime_type (part, request.filePart->contentType.toRawUTF8());
            }

            curl_easy_setopt (easy, CURLOPT_MIMEPOST, a.mime);
        }
    }

    void setHeaders (Active& a, bool withAuthorization)
    {
        // libcurl does not copy the list, so the old one may be freed only while the transfer is
        // not running. That holds in configure(), before the handle is added, and in
        // followRedirect(), after it is removed.
        if (a.headers != nullptr)
            curl_slist_free_all (a.headers);

        a.headers = nullptr;

        for (const auto& line : a.request.headers)
            if (withAuthorization || ! isAuthorizationLine (line))
                a.headers = curl_slist_append (a.headers, line.toRawUTF8());

        // No "Expect: 100-continue" pause before a large body.
        a.headers = curl_slist_append (a.headers, "Expect:");
        curl_easy_setopt (a.easy, CURLOPT_HTTPHEADER, a.headers);
    }

    bool openTemporaryFile (Active& a)
    {
        const auto& target = *a.request.target;

        for (int attempt = 0; attempt < 10 && a.fd < 0; ++attempt)
        {
            // A sibling of the target lies in the same directory, so finish() can put it in place
            // with a plain rename.
            a.temporary = target.getSiblingFile ("." + target.getFileName() + ".part-"
                                                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            // O_EXCL makes the call fail if the name is taken, so no existing file is overwritten.
            // Only that case (EEXIST) is worth another random name; any other error ends the loop.
            a.fd = ::open (a.temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

            if (a.fd < 0 && errno != EEXIST)
                break;
        }

        return a.fd >= 0;
    }

    void rewindBody (Active& a)
    {
        a.body.reset();
        a.received = 0;
        a.tooLarge = false;

        if (a.fd >= 0 && ::ftruncate (a.fd, 0) != 0)
            a.writeFailed = true;

        // ftruncate() leaves the file offset where it was, so without this seek the next write
        // could leave a gap of zeros at the start.
        if (a.fd >= 0)
            ::lseek (a.fd, 0, SEEK_SET);
    }

    static long statusOf (CURL* easy)
    {
        long status = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    // Returning anything but length makes libcurl abort the transfer with a write error. The flags
    // set beforehand let transferEnded() tell an oversized body from a disk failure.
    static size_t onWrite (char* data, size_t size, size_t count, void* user)
    {
        auto& a = *static_cast<Active*> (user);
        const auto length = size * count;
        const auto status = statusOf (a.easy);

        // A redirect's own body is not the answer.
        if (isRedirectStatus (status))
            return length;

        a.received += (juce::int64) length;

        // The whole block is counted before the test: with a limit of 100 and 90 already received,
        // a block of 20 gives 110 and stops the transfer, and none of that block is kept. A
        // negative limit means none.
        if (a.request.maxBodyBytes >= 0 && a.received > a.request.maxBodyBytes)
        {
            a.tooLarge = true;
            return 0;
        }

        if (a.fd < 0)
        {
            a.body.append (data, length);
            return length;
        }

        // An error page never reaches the file; there is no point in reading it.
        if (status < 200 || status >= 300)
            return 0;

        for (size_t written = 0; written < length;)
        {
            // write() may take fewer bytes than offered, hence the loop; an interrupted call is
            // simply repeated.
            const auto n = ::write (a.fd, data + written, length - written);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                a.writeFailed = true;
                return 0;
            }

            written += (size_t) n;
        }

        return length;
    }

    static int onProgress (void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded)
    {
        auto& a = *static_cast<Active*> (user);

        // libcurl passes the download figures first, TransferProgress takes the upload pair first.
        // Totals are 0 while libcurl does not know them.
        if (a.callbacks.progress != nullptr)
            a.callbacks.progress ({ (juce::int64) uploaded, (juce::int64) uploadTotal,
                                    (juce::int64) downloaded, (juce::int64) downloadTotal });

        return 0;
    }

    void collectFinishedTransfers()
    {
        int left = 0;

        while (auto* message = curl_multi_info_read (multi, &left))
        {
            if (message->msg != CURLMSG_DONE)
                continue;

            Active* a = nullptr;
            curl_easy_getinfo (message->easy_handle, CURLINFO_PRIVATE, &a);

            // The result is passed by value and message is not used afterwards: transferEnded()
            // may remove the handle from multi, which makes the message invalid.
            if (a != nullptr)
                transferEnded (*a, message->data.result);
        }
    }

    void transferEnded (Active& a, CURLcode code)
    {
        const auto status = statusOf (a.easy);

        if (code == CURLE_OK && isRedirectStatus (status))
        {
            char* next = nullptr;
            curl_easy_getinfo (a.easy, CURLINFO_REDIRECT_URL, &next);

            // The address belongs to the easy handle, so it is copied into a juce::String before
            // the handle is used again. A redirect without a Location falls through and is
            // reported like any other answer.
            if (next != nullptr)
                return followRedirect (a, juce::String::fromUTF8 (next), status);
        }

        TransferOutcome outcome;
        outcome.status = (int) status;
        outcome.bytesReceived = a.received;
        outcome.bodyTooLarge = a.tooLarge;
        outcome.finalUrl = a.currentUrl;
        outcome.secureConnectionFailed = larkhelm::isSecureConnectionFailure (code);

        // Stays -1 when the answer carried no Content-Length.
        curl_off_t length = -1;
        curl_easy_getinfo (a.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        outcome.expectedLength = (juce::int64) length;

        // No status line was read, so no service answered, whatever the reason.
        if (status <= 0)
        {
            outcome.result = TransferOutcome::Result::notConnected;
            outcome.error = curl_easy_strerror (code);
        }
        else if (code != CURLE_OK || a.writeFailed)
        {
            outcome.result = TransferOutcome::Result::failed;
            outcome.error = a.tooLarge    ? juce::String ("the answer is too large")
                          : a.writeFailed ? juce::String ("cannot write the file")
                                          : juce::String (curl_easy_strerror (code));
        }
        else if (a.request.target.has_value() && (status < 200 || status >= 300))
        {
            // A 302 without a Location ends here when a file was wanted: the transfer itself went
            // well, but there is nothing to save.
            outcome.result = TransferOutcome::Result::failed;
            outcome.error = "the service answered " + juce::String (status);
        }
        else
        {
            outcome.result = TransferOutcome::Result::completed;
        }

        if (! a.request.target.has_value() && ! a.tooLarge)
            outcome.body = std::move (a.body);

        finish (a, std::move (outcome));
    }

    void followRedirect (Active& a, const juce::String& next, long status)
    {
        // With maxRedirects at 3 the fourth redirect fails; with 0 the first one does.
        if (++a.hops > a.request.maxRedirects)
            return finish (a, notConnected ("too many redirects"));

        // A redirect that keeps the method would send the body again, perhaps elsewhere.
        if (! a.isGet && (status == 307 || status == 308))
            return finish (a, notConnected ("a redirect asked to send the body again"));

        if (! passes (a.request.rule, next))
            return finish (a, notConnected ("redirected to an address that may not be reached"));

        // An ended handle must leave the multi handle before it can be added again, and its
        // options are changed in between.
        curl_multi_remove_handle (multi, a.easy);

        // After 301, 302 or 303 the request goes on as a GET without its body. As isGet is now
        // set, a later 307 or 308 can be followed too.
        if (! a.isGet)
        {
            curl_easy_setopt (a.easy, CURLOPT_HTTPGET, 1L);
            a.isGet = true;
        }

        a.currentUrl = next;
        // Decided anew from the request's own headers on each hop: on a way from A to B and back
        // to A, the Authorization line is left out at B and sent again at A.
        setHeaders (a, originOf (next) == a.firstOrigin);
        rewindBody (a);
        curl_easy_setopt (a.easy, CURLOPT_URL, a.currentUrl.toRawUTF8());
        curl_multi_add_handle (multi, a.easy);
    }

    void finish (Active& a, TransferOutcome outcome)
    {
        if (a.easy != nullptr)
        {
            // The easy handle goes first, since it still points to the mime parts and the header
            // list freed below.
            curl_multi_remove_handle (multi, a.easy);
            curl_easy_cleanup (a.easy);
        }

        curl_mime_free (a.mime);
        curl_slist_free_all (a.headers);

        if (a.fd >= 0)
        {
            // close() can be the first call to report a failed write, so its result counts before
            // the file takes the target's name.
            const auto closed = ::close (a.fd) == 0;

            if (outcome.isComplete2xx() && closed
                && ::rename (a.temporary.getFullPathName().toRawUTF8(), a.request.target->getFullPathName().toRawUTF8()) == 0)
            {
                // An empty path marks the temporary file as moved, so the deletion below leaves it
                // alone.
                a.temporary = juce::File();
            }
            else if (outcome.isComplete2xx())
            {
                outcome.result = TransferOutcome::Result::failed;
                outcome.error = "cannot write the file";
            }

            if (a.temporary != juce::File())
                a.temporary.deleteFile();
        }

        // Erasing the entry destroys a, so the callbacks are moved out first. Reporting last means
        // that the transfer's resources are gone by the time the callback runs.
        auto callbacks = std::move (a.callbacks);
        active.erase (a.id);
        report (callbacks, std::move (outcome));
    }

    // While the worker runs, other threads call nothing but curl_multi_wakeup() on it, which
    // libcurl allows from any thread.
    CURLM* multi = nullptr;
    // Guards pending, cancels, nextId and closing.
    std::mutex queueLock;
    std::deque<Queued> pending;
    std::vector<Id> cancels;
    Id nextId = 1;
    bool closing = false;
    std::map<Id, std::unique_ptr<Active>> active; // worker thread only
};

//==============================================================================
TransferQueue::TransferQueue (const juce::String& threadName) : worker (std::make_unique<Worker> (threadName)) {}

// Defined here because unique_ptr needs the complete Worker to destroy it, and the header only
// declares that class.
TransferQueue::~TransferQueue() = default;

TransferQueue::Id TransferQueue::start (TransferRequest request, Callbacks callbacks)
{
    return worker->start (std::move (request), std::move (callbacks));
}

void TransferQueue::cancel (Id id)
{
    worker->cancel (id);
}

TransferOutcome TransferQueue::perform (TransferRequest request,
                                        const std::function<bool()>& shouldStop,
                                        std::function<void (const TransferProgress&)> progress)
{
    std::mutex lock;
    std::condition_variable ended;
    std::optional<TransferOutcome> outcome;

    const auto id = start (std::move (request),
                           { std::move (progress),
                             [&] (TransferOutcome o) {
                                 // Notifying under the lock keeps perform() from returning, and so
                                 // destroying ended, while notify_all() is still at work.
                                 const std::scoped_lock sl (lock);
                                 outcome = std::move (o);
                                 ended.notify_all();
                             } });

    auto cancelled = false;
    std::unique_lock ul (lock);

    // Goes on waiting even after cancel(), since the callback refers to locals of this function.
    // If the transfer ends before the cancel reaches it, its real outcome is returned.
    while (! outcome.has_value())
    {
        ended.wait_for (ul, std::chrono::milliseconds (20));

        if (! cancelled && ! outcome.has_value() && shouldStop != nullptr && shouldStop())
        {
            cancelled = true;
            cancel (id);
        }
    }

    return std::move (*outcome);
}

TransferOutcome larkhelm::performTransfer (TransferRequest request, const std::function<bool()>& shouldStop)
{
    TransferQueue queue ("transfer");
    return queue.perform (std::move (request), shouldStop);
}
