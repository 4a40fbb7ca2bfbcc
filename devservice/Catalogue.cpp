/*
 * Keeps one catalogue answer as text with placeholders and fills in the two base addresses each
 * time the answer is read. Reading and replacing take the same lock, so a reader gets the old text
 * or the new one, whole. The demo text is built from the demo artists and goes in through the same
 * replacement.
 */
#include "Catalogue.h"

#include "Artists.h"

namespace larkhelm::devservice
{
Catalogue::Catalogue (juce::String baseUrl, juce::String secondBaseUrl)
    : base (std::move (baseUrl)), secondBase (std::move (secondBaseUrl)), text (demoText())
{
}

std::string Catalogue::answer() const
{
    const std::scoped_lock guard (lock);
    return text.replace ("{base2}", secondBase).replace ("{base}", base).toStdString();
}

void Catalogue::replace (const juce::String& textWithPlaceholders)
{
    const std::scoped_lock guard (lock);
    text = textWithPlaceholders;
}

void Catalogue::restoreDemo()
{
    // replace() takes the lock, which is not recursive, so it must not be held here.
    replace (demoText());
}

juce::String Catalogue::demoText()
{
    juce::Array<juce::var> models;

    for (const auto& artist : demoArtists())
    {
        auto* record = new juce::DynamicObject();
        record->setProperty ("artistName", artist.name);
        record->setProperty ("modelIdGPU", artist.modelIdGPU);
        record->setProperty ("modelId", artist.modelId);
        record->setProperty ("version", artist.version);
        record->setProperty ("imageThumbnail", "{base}/images/" + artist.name + ".png");
        record->setProperty ("audioPreviewUrl", "{base}/clips/" + artist.name + ".wav");
        record->setProperty ("bio", artist.bio);
        models.add (juce::var (record));
    }

    auto* answer = new juce::DynamicObject();
    answer->setProperty ("models", models);
    return juce::JSON::toString (juce::var (answer), juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::singleLine));
}
} // namespace larkhelm::devservice
