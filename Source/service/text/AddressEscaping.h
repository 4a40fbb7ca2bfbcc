#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm
{
/** Escapes a path segment exactly as juce::URL::addEscapeChars (segment, false) does
    (ASCII letters, digits and ,$_-.*!'() stay, every other UTF-8 byte becomes %XX), in
    time proportional to its length: JUCE's version inserts into an array per escaped
    byte, which takes seconds for an address of a megabyte.
*/
juce::String escapePathSegment (const juce::String& segment);

/** Makes a request address from an address text the service hands back: everything up
    to the last "/" of the path keeps its text with spaces written as "%20", the last
    path segment is escaped with escapePathSegment (an escape already in it is
    escaped again), and a query string or anchor follows unchanged.

    An empty text gives an empty juce::URL (isEmpty() is true).
*/
juce::URL escapeLastPathSegment (const juce::String& address);

/** The result file's address, rebuilt from the text of "audio_file_path".

    An empty text gives an empty juce::URL: callers treat url.isEmpty() (equivalently
    url == juce::URL()) as "no address" and start no download. Whether a non-empty
    address may be fetched at all is isFetchableAddress()'s answer.
*/
juce::URL rebuildResultUrl (const juce::String& audioFilePath);
} // namespace larkhelm
