#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace larkhelm::devservice
{
/** The catalogue answer: the demo artists, or a text a test put in their place. */
class Catalogue
{
public:
    /** `base` is "http://127.0.0.1:<port>", `secondBase` the same on 127.0.0.2; they
        replace "{base}" and "{base2}" in every answer.
    */
    Catalogue (juce::String base, juce::String secondBase);

    /** The answer text, verbatim apart from the placeholders. */
    std::string answer() const;

    void replace (const juce::String& textWithPlaceholders);
    void restoreDemo();

    /** The demo answer with its placeholders, {"models":[...]}. */
    static juce::String demoText();

private:
    juce::String base, secondBase;
    mutable std::mutex lock;
    juce::String text;
};
} // namespace larkhelm::devservice
