// Any text as "audio_file_path" through rebuildResultUrl and escapeLastPathSegment: no
// crash, and the rebuilt address keeps the shape of the text it came from.
#include "service/text/AddressEscaping.h"
#include "service/net/ServiceConfig.h"
#include "support/FuzzSupport.h"

namespace
{
/** Where juce::URL starts reading a query or anchor: the first "#", or a "?" before it. */
int endOfPath (const juce::String& address)
{
    const auto anchor = address.indexOfChar ('#');
    const auto query = (anchor < 0 ? address : address.substring (0, anchor)).indexOfChar ('?');
    return query >= 0 ? query : (anchor >= 0 ? anchor : address.length());
}

/** The path up to and with its last "/"; empty when there is none. */
juce::String folderPart (const juce::String& path)
{
    return path.substring (0, path.lastIndexOfChar ('/') + 1);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    larkhelm::fuzz::enterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using larkhelm::fuzz::fail;

    const auto text = larkhelm::fuzz::valueText (data, size);
    const auto url = larkhelm::rebuildResultUrl (text);

    if (url.isEmpty() != text.isEmpty())
        fail ("only an empty text gives an empty address", text);

    if (! (url == larkhelm::escapeLastPathSegment (text)))
        fail ("the result address is rebuilt as any asset address", text);

    const auto rebuilt = url.toString (true);
    const auto originalPath = text.substring (0, endOfPath (text));
    const auto rebuiltPath = rebuilt.substring (0, endOfPath (rebuilt));

    if (rebuilt.substring (rebuiltPath.length()) != text.substring (originalPath.length()))
        fail ("query and anchor follow unchanged", text + "  ->  " + rebuilt);

    if (rebuiltPath.containsChar (' '))
        fail ("no space is left in the path", text + "  ->  " + rebuilt);

    if (folderPart (rebuiltPath) != folderPart (originalPath).replace (" ", "%20"))
        fail ("the path before its last segment keeps its text", text + "  ->  " + rebuilt);

    const auto originalName = originalPath.fromLastOccurrenceOf ("/", false, false);
    const auto escapedName = rebuiltPath.fromLastOccurrenceOf ("/", false, false);

    if (! escapedName.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,$_-.*!'()%"))
        fail ("the last segment keeps no character unescaped that an address reserves", text + "  ->  " + rebuilt);

    if (juce::URL::removeEscapeChars (escapedName) != originalName)
        fail ("the escaped last segment reads back as the original", text + "  ->  " + rebuilt);

    // What the download asks of the address.
    (void) larkhelm::isFetchableAddress (url);
    (void) url.getScheme();
    (void) url.getDomain();
    (void) url.getSubPath();
    (void) url.getPort();
    (void) url.getFileName();
    (void) url.isWellFormed();
    return 0;
}
