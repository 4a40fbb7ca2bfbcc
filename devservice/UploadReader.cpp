/*
 * Reads an upload's body piece by piece and sorts it into form fields, part descriptions and at
 * most one stored file. The reader calls one lambda at each part's header and another for its
 * content, and both work on the last entry of a shared list of parts. finishPart closes that entry
 * before the next begins and once more after the last. A final pass picks the file to keep and
 * deletes the other scratch files.
 */
#include "UploadReader.h"

namespace larkhelm::devservice
{
namespace
{
// 1,048,576 bytes are kept of each text part; the rest still counts toward its size but is
// dropped.
constexpr size_t maxTextPart = 1 << 20;

juce::String fromStd (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// The stream is set only for file parts, and the content callback tells the two kinds apart by it.
struct PartInProgress
{
    ReceivedPart part;
    std::string text;
    juce::File file;
    std::unique_ptr<juce::FileOutputStream> stream;
};
} // namespace

UploadBody readUpload (const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader,
                       const juce::File& scratchFolder, const std::function<bool (juce::int64 bytesRead)>& onProgress)
{
    UploadBody body;

    if (request.has_header ("Content-Length"))
        body.bodySize = juce::String (request.get_header_value ("Content-Length")).getLargeIntValue();

    if (! request.is_multipart_form_data())
    {
        std::string ignored;
        // Returning true throughout drains the body, while only its first 65,536 bytes are kept
        // for parsing. With 60,000 held, a piece of 10,000 adds 5,536.
        body.readWhole = reader ([&] (const char* data, size_t length) {
            if (ignored.size() < 65536)
                ignored.append (data, juce::jmin (length, 65536 - ignored.size()));
            return true;
        });
        body.fields = parseFormText (ignored);
        body.error = "expected a multipart/form-data body";
        return body;
    }

    std::vector<PartInProgress> parts;
    juce::int64 bytesRead = 0;

    const auto finishPart = [&] {
        if (parts.empty())
            return;

        auto& last = parts.back();
        last.stream.reset();

        if (! last.part.isFile)
        {
            last.part.value = fromStd (last.text);
            body.fields.emplace_back (last.part.name, last.part.value);
        }
    };

    const auto complete = reader (
        [&] (const httplib::MultipartFormData& header) {
            // Must run before the new part is pushed, as it works on parts.back(), which is still
            // the previous part.
            finishPart();
            PartInProgress next;
            next.part.name = fromStd (header.name);
            next.part.filename = fromStd (header.filename);
            next.part.contentType = fromStd (header.content_type);
            // A filename in the header is what makes a part a file; without one its content is
            // gathered as text.
            next.part.isFile = ! header.filename.empty();

            if (next.part.isFile)
            {
                // A name of its own: uploads arriving together must never share a scratch file.
                next.file = scratchFolder.getChildFile ("part-" + juce::Uuid().toString() + ".bin");
                next.stream = std::make_unique<juce::FileOutputStream> (next.file);

                if (! next.stream->openedOk())
                    return false;
            }

            parts.push_back (std::move (next));
            return true;
        },
        [&] (const char* data, size_t length) {
            if (parts.empty())
                return false;

            auto& current = parts.back();
            current.part.size += (juce::int64) length;
            bytesRead += (juce::int64) length;

            if (current.stream != nullptr && ! current.stream->write (data, length))
                return false;

            if (current.stream == nullptr && current.text.size() < maxTextPart)
                current.text.append (data, juce::jmin (length, maxTextPart - current.text.size()));

            return onProgress (bytesRead);
        });

    body.readWhole = complete;
    // The last part has no following header to finish it. This also closes its stream after a
    // broken read, before the loop below copies the parts and deletes files.
    finishPart();

    for (auto& item : parts)
    {
        body.parts.push_back (item.part);

        // The first file part named "upload" wins; a second one of that name falls to the other
        // branch and its scratch file is deleted.
        if (item.part.isFile && item.part.name == "upload" && body.storedFile == juce::File())
        {
            body.storedFile = item.file;
            body.uploadFileName = item.part.filename;
        }
        else if (item.file != juce::File())
        {
            item.file.deleteFile();
        }
    }

    if (! complete)
    {
        // A 413 already set in the response while reading is passed on; other failures, including
        // a stop asked for by onProgress, become 400.
        body.errorStatus = response.status == 413 ? 413 : 400;
        body.error = body.errorStatus == 413 ? "the upload is too large" : "the multipart body could not be read";
        // A partly received file is removed and the path cleared, so the caller has nothing to
        // clean up after a failed read.
        body.storedFile.deleteFile();
        body.storedFile = juce::File();
    }

    return body;
}
} // namespace larkhelm::devservice
