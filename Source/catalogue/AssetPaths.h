#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace larkhelm
{
/** Where a record's picture is cached: the path part of its "imageThumbnail" address
    below cacheFolder, with the address's own spaces (not escapes).

    Gives nothing for an empty path, a ".." segment, a last segment ".", a ":" or "\",
    a path that would leave cacheFolder, or one whose first segment matches one of
    protectedNames: the names (or wildcard patterns, such as ".*") of what others keep
    at the top of cacheFolder, which no picture may take the place of.
*/
std::optional<juce::File> thumbnailFile (const juce::ValueTree& record,
                                         const juce::File& cacheFolder,
                                         const juce::StringArray& protectedNames);

/** Where a record's preview clip is cached: cacheFolder/clips/ and the path part of its
    "audioPreviewUrl" (an address without any "/" is taken as the name itself). Gives
    nothing under the same rules as thumbnailFile() (no names are protected inside
    "clips"), or for a path ending in "/".
*/
std::optional<juce::File> clipFile (const juce::ValueTree& record, const juce::File& cacheFolder);

/** The text after the last "/" of an address, its query and anchor left out (the whole
    address when it has no "/").
*/
juce::String lastSegment (const juce::String& address);

/** The address an asset is requested from: spaces before the last segment written as
    "%20", the last segment escaped, any query or anchor kept as it is. Empty for an
    empty text.
*/
juce::URL assetRequestUrl (const juce::String& address);
} // namespace larkhelm
