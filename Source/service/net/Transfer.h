#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/** Which addresses a transfer may reach, checked before the first connection and again
    before every redirect is followed.
*/
enum class AddressRule
{
    carriesToken, ///< a service request with the bearer header: mayCarryToken()
    fetchable     ///< an address the service handed back: isFetchableAddress()
};

/** One text part of a multipart body. */
struct FormPart
{
    juce::String name, value;
};

/** The file part of a multipart body, streamed from disk while it is sent. */
struct FilePart
{
    juce::String name;
    juce::File file;
    juce::String fileName; ///< as the receiver sees it
    juce::String contentType;

    /** When set, the part's bytes are not the file's own but what the stream this makes
        gives, read while they are sent (its getTotalLength() is the part's length, and
        fewer bytes before the end fail the transfer as a local file error). Called on
        the transfer's worker when it starts; null fails it the same way.
    */
    std::function<std::unique_ptr<juce::InputStream>()> openContent;
};

/** One HTTP request and where its answer goes. A plain value: the transfer layer copies
    it and hands back one TransferOutcome for it.
*/
struct TransferRequest
{
    enum class Method
    {
        get,
        postForm,
        postMultipart
    };

    juce::String url;
    Method method = Method::get;
    AddressRule rule = AddressRule::fetchable;

    /** Extra header lines ("Name: value"). A line holding a control character is never
        sent: the request fails without connecting.
    */
    juce::StringArray headers;

    std::vector<FormPart> formFields; ///< url-encoded body (postForm) or the text parts (postMultipart)
    std::optional<FilePart> filePart; ///< postMultipart only, after the text parts

    int connectTimeoutMs = 5000;

    /** The transfer fails when fewer than lowSpeedBytesPerSecond arrive or leave during
        lowSpeedSeconds; 0 seconds means no such limit.
    */
    int lowSpeedBytesPerSecond = 0;
    int lowSpeedSeconds = 0;

    /** Where the body goes: into memory (no target) up to maxBodyBytes, or into the target
        file. A file body is written to a temporary file beside the target, which replaces
        the target only when a 2xx answer arrived whole; otherwise nothing is left there.
        maxBodyBytes holds for both (negative: no limit); an answer whose Content-Length
        is larger is refused before a byte of it is written.
    */
    std::optional<juce::File> target;
    juce::int64 maxBodyBytes = (juce::int64) 1 << 20;

    /** For a file body: never replace a file, but take the first free name of the series
        target, "target(2)", "target(3)", ... (see numberedResultFile()) when it is taken.
    */
    bool numberIfTaken = false;

    /** For a file body: runs on a finishing thread (not the transfer worker) on the whole
        body in its temporary file, before the file is flushed to the disk and named. False
        fails the transfer as a local file error, and nothing is left behind.
    */
    std::function<bool (const juce::File& finishedBody)> finishFile;

    int maxRedirects = 5;
};

/** Why a transfer ended as it did. Exactly one per outcome: the code that decides what
    an answer means to the user reads this, never libcurl's own codes.
*/
enum class TransferReason
{
    none,            ///< an answer arrived whole (any status for a body in memory, 2xx for a file)
    notConnected,    ///< no connection: refused, unreachable, or an address the rules do not allow
    nameNotResolved, ///< the host's name could not be looked up
    timedOut,        ///< no connection or no answer in time
    tooSlow,         ///< fewer bytes than the request allows moved for too long
    tooLarge,        ///< the answer was larger than the request allows
    httpStatus,      ///< an answer whose status the request does not take (a file target takes only 2xx)
    redirectRefused, ///< a redirect that may not be followed: elsewhere, too many, or resending the body
    connectionLost,  ///< the connection broke, or the service closed it, before the answer was whole
    notSecure,       ///< no trusted secure connection: see isSecureConnectionFailure()
    cancelled,
    localFileError, ///< the file to send could not be read, or the answer could not be written

    /** The transfer could not be set up on this machine (LARKHELM_CA_FILE names no usable
        file, or the service's address may not carry the token): nothing was sent, the
        outcome's error names the cause, and trying again meets the same failure until the
        user changes something.
    */
    setupFailed
};

/** How a transfer ended. */
struct TransferOutcome
{
    enum class Result
    {
        completed,    ///< an answer arrived whole (any status; a file target only with 2xx)
        notConnected, ///< no answer at all: refused address, no connection, time-out before an answer
        failed,       ///< an answer began but did not end well: cut, too slow, too large, not 2xx for a file, write error
        cancelled
    };

    Result result = Result::notConnected;
    TransferReason reason = TransferReason::notConnected;
    int status = 0;            ///< the final HTTP status, 0 when none arrived
    juce::MemoryBlock body;    ///< the answer when it went to memory
    bool bodyTooLarge = false; ///< the answer was larger than maxBodyBytes and was dropped
    juce::int64 bytesReceived = 0;
    juce::int64 expectedLength = -1; ///< the announced length of the final answer, -1 when unknown
    juce::String finalUrl;
    juce::File savedAs;      ///< where a file body was committed
    juce::File keptAs;       ///< a whole, flushed file body that could take no name: where it stays
    juce::String retryAfter; ///< the final answer's "Retry-After" header, when it had one
    juce::String error;      ///< for people: what went wrong

    bool answered() const { return status > 0; }
    bool isComplete2xx() const { return result == Result::completed && status >= 200 && status < 300; }

    /** An outcome that ended for reason before or without an answer of status. */
    static TransferOutcome ended (TransferReason reason, const juce::String& error, int status = 0);
};

/** Bytes moved so far by a running transfer, in its current direction. */
struct TransferProgress
{
    juce::int64 uploaded = 0, uploadTotal = 0;
    juce::int64 downloaded = 0, downloadTotal = 0; ///< downloadTotal 0 when not announced
};
