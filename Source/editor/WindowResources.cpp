#include "editor/WindowResources.h"

#include "BinaryData.h"

#include <atomic>

namespace
{
std::atomic<int> wordmarksParsed { 0 };
} // namespace

WindowResources::WindowResources() = default;

WindowResources::~WindowResources()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
}

bool WindowResources::prepareNext()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    // Each part takes a few milliseconds the first time in a process: the desktop opens the
    // connection to the display, the cursors load their theme, the typefaces read the
    // system's font list with them, the first text shaped unpacks JUCE's Unicode tables.
    switch (numPrepared)
    {
        case 0: prepareDesktop(); break;
        case 1: typefaces.emplace(); break;
        case 2: prepareText(); break;
        case 3: parseWordmark(); break;
        default: return false;
    }

    ++numPrepared;
    return numPrepared < numParts;
}

void WindowResources::prepareAll()
{
    while (prepareNext())
    {
    }
}

void WindowResources::prepareDesktop()
{
    // JUCE keeps the desktop until it shuts down, and a standard cursor while one of its
    // kind exists: these are held for the windows' controls.
    juce::Desktop::getInstance();
    cursors.emplace_back (juce::MouseCursor::DraggingHandCursor);
    cursors.emplace_back (juce::MouseCursor::PointingHandCursor);
}

void WindowResources::prepareText()
{
    // The window's text sizes, drawn once off the screen in the typeface every text of the
    // window resolves to: the Unicode analysis, the shaping and the glyphs of these sizes
    // are there for the first paint.
    juce::Image scratch (juce::Image::ARGB, 64, 16, true, juce::SoftwareImageType());
    juce::Graphics g (scratch);
    const auto& regular = (*typefaces)->regular;

    for (const auto height : { 12.0f, 14.0f, 15.0f, 16.0f })
    {
        g.setFont (juce::FontOptions (regular).withHeight (height));
        g.drawText ("Larkhelm 0123456789", 0, 0, 64, 16, juce::Justification::centredLeft, true);
    }
}

void WindowResources::parseWordmark()
{
    wordmark = juce::Drawable::createFromImageData (BinaryData::wordmark_svg, BinaryData::wordmark_svgSize);
    ++wordmarksParsed;
}

std::unique_ptr<juce::Drawable> WindowResources::createWordmark()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    prepareAll();
    return wordmark != nullptr ? wordmark->createCopy() : nullptr;
}

int WindowResources::getNumWordmarksParsed() noexcept
{
    return wordmarksParsed.load();
}

//==============================================================================
WindowPreparation::WindowPreparation() = default;

WindowPreparation::~WindowPreparation()
{
    cancelPendingUpdate();
}

void WindowPreparation::start()
{
    if (! started.exchange (true))
        triggerAsyncUpdate();
}

void WindowPreparation::handleAsyncUpdate()
{
    if (! resources.has_value())
        resources.emplace();

    // One part per message: the message thread goes on with its other work in between.
    if ((*resources)->prepareNext())
        triggerAsyncUpdate();
    else
        done = true;
}
