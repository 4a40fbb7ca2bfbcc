/*
 * Covers both ends of the service's interface without any network traffic: the requests built for
 * an upload and a poll, and the trees read back from JSON answers. A request is inspected as a
 * plain value with its address, form fields, file part and headers. An answer goes from a memory
 * stream through readAnswer to a tree, from which readJobId or rebuildResultUrl take what the next
 * request needs.
 */
#include <gtest/gtest.h>

#include "service/api/CatalogueIds.h"
#include "service/text/AddressEscaping.h"
#include "service/net/ServiceConfig.h"
#include "service/api/ServiceRequests.h"
#include "EnvironmentOverride.h"

using larkhelm::test::EnvironmentOverride;

namespace
{
// A void argument, written {}, leaves the property out, while "" sets it to an empty text. The
// cases can therefore tell a missing field from an empty one.
juce::ValueTree record (const juce::var& gpuModel, const juce::var& model, const juce::var& version)
{
    juce::ValueTree r (ids::object);

    for (auto [field, value] : { std::pair (ids::modelIdGPU, gpuModel), std::pair (ids::modelId, model), std::pair (ids::version, version) })
        if (! value.isVoid())
            r.setProperty (field, value, nullptr);

    return r;
}

// Puts names and values into one ordered list, so a single comparison also catches a part that is
// missing, surplus or out of order.
juce::StringArray namesAndValues (const TransferRequest& request)
{
    juce::StringArray pairs;

    for (const auto& field : request.formFields)
        pairs.add (field.name + "=" + field.value);

    return pairs;
}
} // namespace

TEST (ServiceRequests, UploadTextPartsFollowTheModelRules)
{
    EnvironmentOverride upload ("LARKHELM_UPLOAD_URL", "http://127.0.0.1:9/v1/upload-infer/");

    struct Case
    {
        juce::ValueTree record;
        bool autoPredict;
        double pitch;
        juce::StringArray expected;
    };
    // A GPU id that is not empty wins over modelId; with neither, the id part is left out, yet
    // modelVersion is sent even when empty. The pitch is cut toward zero, so 0.7 and -0.7 both
    // give 0 and -11.9 gives -11, where rounding down would give -12. An id of 5000000000 does not
    // fit 32 bits and must come through whole.
    const Case cases[] = {
        { record ("gpu-7", "cpu-7", "2.1"), false, 0.0, { "modelIdGPU=gpu-7", "auto_transpose=false", "transpose=0", "modelVersion=2.1", "artistName=Tenor" } },
        { record ("", "cpu-7", {}), true, 3.0, { "modelId=cpu-7", "auto_transpose=true", "transpose=3", "modelVersion=", "artistName=Tenor" } },
        { record ({}, {}, 4), false, -12.0, { "auto_transpose=false", "transpose=-12", "modelVersion=4", "artistName=Tenor" } },
        { record ("", "", ""), false, 12.0, { "auto_transpose=false", "transpose=12", "modelVersion=", "artistName=Tenor" } },
        { record (17, 18, 1.5), false, 0.7, { "modelIdGPU=17", "auto_transpose=false", "transpose=0", "modelVersion=1.5", "artistName=Tenor" } },
        { record ({}, (juce::int64) 5000000000, {}), true, -0.7, { "modelId=5000000000", "auto_transpose=true", "transpose=0", "modelVersion=", "artistName=Tenor" } },
        { juce::ValueTree(), false, -11.9, { "auto_transpose=false", "transpose=-11", "modelVersion=", "artistName=Tenor" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected.joinIntoString (" "));
        const auto request = larkhelm::buildUploadRequest ({ c.record, c.autoPredict, c.pitch, "Tenor", juce::File ("/tmp/Take 1.aiff") }, "t");

        EXPECT_EQ (request.url, "http://127.0.0.1:9/v1/upload-infer/");
        EXPECT_EQ (request.method, TransferRequest::Method::postMultipart);
        EXPECT_EQ (namesAndValues (request), c.expected);
        ASSERT_TRUE (request.filePart.has_value());
        EXPECT_EQ (request.filePart->name, "upload");
        EXPECT_EQ (request.filePart->fileName, "Take 1.aiff");
        // The type is the same for an .aiff file: it does not follow the extension.
        EXPECT_EQ (request.filePart->contentType, "audio/wav");
        EXPECT_EQ (request.headers, juce::StringArray ("Authorization: Bearer t"));
    }
}

TEST (ServiceRequests, PollAddressEndsInTheJobId)
{
    EnvironmentOverride web ("LARKHELM_WEB_BASE_URL", "http://127.0.0.1:9/");

    struct Case
    {
        int id;
        const char* hash;
        const char* address;
    };
    // Negative and zero ids go into the address unchanged, as the builder does no range check.
    // That is left to readJobId, before polling starts.
    const Case cases[] = {
        { 42, "abc123", "http://127.0.0.1:9/api/infer/42" },
        { -5, "", "http://127.0.0.1:9/api/infer/-5" },
        { 0, "a b&c", "http://127.0.0.1:9/api/infer/0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto request = larkhelm::buildPollRequest (c.id, c.hash, "t");
        EXPECT_EQ (request.url, juce::String (c.address));
        EXPECT_EQ (request.method, TransferRequest::Method::postForm);
        // The hash stands in the field as given, "a b&c" included. Escaping is not the builder's
        // part, and doing it here would leave it escaped twice on the wire.
        EXPECT_EQ (namesAndValues (request), juce::StringArray ("infer_hash=" + juce::String (c.hash)));
    }
}

TEST (ServiceRequests, AnswersBecomeRespTrees)
{
    struct Case
    {
        juce::String body;
        juce::StringArray properties;
    };
    // The names come out in the reader's own order, infer_hash before id, although the body has
    // them the other way round. Empty, cut-off or non-JSON text and a top-level array give no
    // properties.
    const Case cases[] = {
        { R"({"id": 42, "infer_hash": "abc"})", { "infer_hash", "id" } },
        { R"({"audio_file_path": ""})", { "audio_file_path" } },
        { R"({"error": "Invalid token"})", { "error" } },
        { "", {} },
        { "<html>Internal Server Error</html>", {} },
        { R"({"id": 42, "infer)", {} },
        { R"([{"id": 1}])", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        // The false means that the stream does not copy the text, so the string has to outlive it.
        juce::MemoryInputStream body (c.body.toRawUTF8(), c.body.getNumBytesAsUTF8(), false);
        const auto tree = larkhelm::readAnswer (body);

        // The type is the same for unreadable bodies, so a caller recognises a failed answer by
        // its missing properties and not by an invalid tree.
        EXPECT_EQ (tree.getType(), ids::resp);

        juce::StringArray names;

        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());

        EXPECT_EQ (names, c.properties);
    }

    const juce::String answer (R"({"id": 42, "infer_hash": "abc"})");
    juce::MemoryInputStream body (answer.toRawUTF8(), answer.getNumBytesAsUTF8(), false);
    const auto tree = larkhelm::readAnswer (body);
    EXPECT_EQ ((int) tree[ids::id], 42);
    EXPECT_EQ (tree[ids::inferHash].toString(), "abc");
}

TEST (ServiceRequests, AnswerMembersOfUnexpectedTypesReadAsText)
{
    // 1.2 million characters, with spaces that have to be escaped before the address can be
    // fetched.
    const auto hugePath = "https://files.test/" + juce::String::repeatedString ("a b", 400000) + ".wav";

    struct Case
    {
        juce::String body;
        bool hasId;
        int id;
        bool hasPath;
        juce::String path;
        bool fetchable;
    };
    // Simple values are kept and converted on reading: "abc" reads as 0, 4.9 as 4, true as the
    // text "1", and 5000000000 wraps to 705032704. A null path is present but empty. Objects and
    // arrays are dropped, as if the member had not been sent.
    const Case cases[] = {
        { R"({"id": "42", "audio_file_path": 12})", true, 42, true, "12", false },
        { R"({"id": "abc", "audio_file_path": null})", true, 0, true, "", false },
        { R"({"id": 5000000000, "audio_file_path": true})", true, (int) 5000000000LL, true, "1", false },
        { R"({"id": 4.9, "audio_file_path": "ftp://files.test/x.wav"})", true, 4, true, "ftp://files.test/x.wav", false },
        { R"({"id": {"value": 1}, "audio_file_path": ["https://files.test/x.wav"]})", false, 0, false, "", false },
        { R"({"id": -1, "audio_file_path": "http://10.0.0.1/x.wav"})", true, -1, true, "http://10.0.0.1/x.wav", false },
        { R"({"audio_file_path": ")" + hugePath + R"("})", false, 0, true, hugePath, true },
    };

    for (const auto& c : cases)
    {
        // Shortened because one of the bodies is over a million characters long.
        SCOPED_TRACE (c.body.substring (0, 80));
        juce::MemoryInputStream body (c.body.toRawUTF8(), c.body.getNumBytesAsUTF8(), false);
        const auto tree = larkhelm::readAnswer (body);

        // Checked apart from the value, because a missing id also reads as 0, which is a valid job
        // number.
        EXPECT_EQ (tree.hasProperty (ids::id), c.hasId);
        EXPECT_EQ ((int) tree[ids::id], c.id);
        EXPECT_EQ (tree.hasProperty (ids::audioFilePath), c.hasPath);

        const auto path = tree[ids::audioFilePath].toString();
        EXPECT_EQ (path, c.path);

        const auto url = larkhelm::rebuildResultUrl (path);
        // An address that may not be fetched still gives a URL that is not empty, so testing for
        // emptiness is no substitute for isFetchableAddress.
        EXPECT_EQ (url.isEmpty(), path.isEmpty());
        EXPECT_EQ (larkhelm::isFetchableAddress (url), c.fetchable);
    }
}

TEST (ServiceRequests, OnlyIdsAJobCanHaveStartPolling)
{
    // Anything else makes the upload fail with "Upload Failed" instead of polling a job
    // that cannot exist or, wrapped into int, another one's.
    struct Case
    {
        const char* body;
        std::optional<int> id;
    };
    // The accepted range is 0 to 2147483647, after the fraction is cut: -0.5 becomes 0 and passes,
    // -1.5 becomes -1 and fails. 1099511627776 is 2^40, whose low 32 bits are zero, so a plain
    // cast to int would poll job 0. "abc" is refused here although a cast reads it as 0, which is
    // why the id has to be taken through readJobId.
    const Case cases[] = {
        { R"({"id": 0})", 0 },
        { R"({"id": 42, "infer_hash": "abc"})", 42 },
        { R"({"id": 2147483647})", 2147483647 },
        { R"({"id": 4.9})", 4 },
        { R"({"id": "42"})", 42 },
        { R"({"id": -1})", std::nullopt },
        { R"({"id": "-1"})", std::nullopt },
        { R"({"id": -1.5})", std::nullopt },
        { R"({"id": 2147483648})", std::nullopt },
        { R"({"id": 1099511627776})", std::nullopt },
        { R"({"id": 1099511627776.0})", std::nullopt },
        { R"({"id": 1e400})", std::nullopt },
        { R"({"infer_hash": "abc"})", std::nullopt },
        { R"({"error": "invalid token"})", std::nullopt },
        { R"({"id": "abc"})", std::nullopt },
        { R"({"id": -0.5})", 0 },
        { R"({"id": 1e300})", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        const juce::String text (c.body);
        juce::MemoryInputStream body (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
        EXPECT_EQ (larkhelm::readJobId (larkhelm::readAnswer (body)), c.id);
    }
}
