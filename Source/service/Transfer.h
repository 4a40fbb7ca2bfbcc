#pragma once

#include <juce_core/juce_core.h>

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
    */
    std::optional<juce::File> target;
    juce::int64 maxBodyBytes = (juce::int64) 1 << 20;

    int maxRedirects = 5;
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
    int status = 0;            ///< the final HTTP status, 0 when none arrived
    juce::MemoryBlock body;    ///< the answer when it went to memory
    bool bodyTooLarge = false; ///< the answer was larger than maxBodyBytes and was dropped
    juce::int64 bytesReceived = 0;
    juce::int64 expectedLength = -1; ///< the announced length of the final answer, -1 when unknown
    juce::String finalUrl;
    juce::String error;                  ///< for people: what went wrong
    bool secureConnectionFailed = false; ///< no trusted TLS connection could be made, so nothing was sent

    bool answered() const { return status > 0; }
    bool isComplete2xx() const { return result == Result::completed && status >= 200 && status < 300; }
};

/** Bytes moved so far by a running transfer, in its current direction. */
struct TransferProgress
{
    juce::int64 uploaded = 0, uploadTotal = 0;
    juce::int64 downloaded = 0, downloadTotal = 0; ///< downloadTotal 0 when not announced
};
