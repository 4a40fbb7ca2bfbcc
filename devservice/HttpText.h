#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace larkhelm::devservice
{
using NameValueList = std::vector<std::pair<juce::String, juce::String>>;

/** Decodes %XX escapes; with plusIsSpace also "+" (form encoding). Bytes are read as UTF-8. */
juce::String percentDecode (const std::string& text, bool plusIsSpace);

/** Splits "a=1&b=2" into decoded pairs, keeping their order. */
NameValueList parseFormText (const std::string& text);

/** The first value of a name in a list, or empty text. */
juce::String valueOf (const NameValueList& list, const juce::String& name);

/** The path part of a request target (before "?") and its query part (after it). */
std::string pathOfTarget (const std::string& target);
std::string queryOfTarget (const std::string& target);

/** JSON text of a value, on one line. */
std::string toJsonText (const juce::var& value);

/** A JSON object with one "error" member. */
std::string errorJson (const juce::String& message);

/** A fresh JSON object to fill in. */
juce::var newObject();
} // namespace larkhelm::devservice
