#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace larkhelm
{
/** Text from bytes that should be UTF-8 but come from outside: the service's headers and
    addresses, libcurl's view of them, the environment, the command line, the keyring.

    juce::String copies a zero-terminated UTF-8 text byte for byte into room it measured by
    decoding it, and an overlong or broken sequence decodes shorter than it is: the copy
    then runs past the end of the room. Here every sequence that is not well-formed UTF-8
    (overlong forms, surrogates, values above U+10FFFF, cut sequences) becomes U+FFFD, and
    a text that is well-formed comes back unchanged. Stops at the first zero byte.
*/
juce::String stringFromUtf8 (const char* text);

/** The same for a counted run of bytes. A zero byte among them ends the text, as it
    would in a C string.
*/
juce::String stringFromUtf8 (const char* text, size_t size);

/** True when the bytes are well-formed UTF-8 throughout, with no zero byte among them:
    juce::String can then take them as they are.
*/
bool isWellFormedUtf8 (const char* text, size_t size);
} // namespace larkhelm
