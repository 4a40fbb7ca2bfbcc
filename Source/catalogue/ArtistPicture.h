#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LarkhelmProcessor;

/** The folder the artist assets are cached in: the one holding the processor's
    settings file.
*/
juce::File artistCacheFolder (LarkhelmProcessor&);

/** A record's cached picture, or a null image when it is not cached (yet) or cannot
    be decoded.
*/
juce::Image loadArtistPicture (const juce::ValueTree& record, LarkhelmProcessor&);
