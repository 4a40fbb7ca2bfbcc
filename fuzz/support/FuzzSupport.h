#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace larkhelm::fuzz
{
/** Points HOME and the XDG folders of this process at a fresh folder below /tmp (below
    TMPDIR when that lies in /tmp), so that nothing a target does reaches the real home
    folder or desktop. Called from LLVMFuzzerInitialize; the folder goes at exit.
*/
void enterSandbox();

/** The sandbox folder made by enterSandbox(). */
juce::File sandboxRoot();

/** The input as an answer body becomes text: its bytes as they are, the way
    juce::InputStream::readEntireStreamAsString() hands them over.
*/
juce::String bodyText (const std::uint8_t* data, std::size_t size);

/** The input as a text value of a parsed answer: each UTF-8 sequence read and written
    again, as juce::JSON does with a string, so that no sequence is cut short. JUCE's
    strings rely on that, and every text taken from an answer is made this way.
*/
juce::String valueText (const std::uint8_t* data, std::size_t size);

/** valueText() of the input split at its first zero byte: the part before and the part after. */
std::pair<juce::String, juce::String> twoValueTexts (const std::uint8_t* data, std::size_t size);

/** An absolute path with repeated "/", "." and ".." taken out the way the kernel walks
    it. The sandbox holds no symbolic links, so this is where the path really leads.
*/
juce::String resolvedPath (const juce::String& absolutePath);

/** True when path, once resolved, lies below folder (and is not the folder itself). */
bool liesBelow (const juce::File& path, const juce::File& folder);

/** Reports a broken property with the text that broke it and aborts, which libFuzzer
    records as a crash with the input saved.
*/
[[noreturn]] void fail (const char* property, const juce::String& detail);

/** Runs work on a worker thread with a small stack and waits for it. A parser that
    recurses once per nesting level then overflows that stack at a nesting far below
    what the inputs reach, which AddressSanitizer reports, instead of getting away with
    it on the main thread's large stack.
*/
void runOnSmallStack (const std::function<void()>& work);
} // namespace larkhelm::fuzz

// The entry points libFuzzer calls, which each target defines.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
