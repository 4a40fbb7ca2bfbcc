#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace larkhelm
{
/** Where the token of a run comes from, and whether it can be sent. */
struct TokenChoice
{
    enum class Problem
    {
        none,
        missing,   ///< neither the environment nor the app's store holds one
        unsendable ///< it holds a control character, so it never goes into a header
    };

    juce::String token;
    Problem problem = Problem::none;
};

/** The token in LARKHELM_TOKEN when that is set and not empty, else the one the app
    stored (read only when needed: opening the store may ask the keyring).
*/
TokenChoice chooseToken (const char* environmentValue, const std::function<juce::String()>& readStoredToken);

/** The token the app keeps: the settings store's value "token". */
juce::String readStoredToken();
} // namespace larkhelm
