#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ArtistPictureCache;

namespace larkhelm
{
/** A record's cached picture (below cacheFolder, as thumbnailFile() places it) as the
    picture cache holds it, fitted into a box of boxWidth × boxHeight pixels; a null image while it is not cached (yet), is being
    decoded or cannot be decoded. Once a decode started here is in, toRepaint is
    repainted. Never decodes on the calling thread. Message thread.
*/
juce::Image findArtistPicture (const juce::ValueTree& record,
                               const juce::File& cacheFolder,
                               const juce::StringArray& protectedNames,
                               ArtistPictureCache&,
                               int boxWidth,
                               int boxHeight,
                               juce::Component& toRepaint);

/** The box a picture is drawn into, in the pixels of the graphics context: the
    context's own scale applied, so that a picture stays sharp on a scaled display.
*/
juce::Rectangle<int> physicalPictureBox (juce::Graphics&, juce::Rectangle<int> box);
} // namespace larkhelm
