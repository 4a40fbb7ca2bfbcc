#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace larkhelm::test
{
/** Deletes an editor the way a host closes a plug-in's window: the processor hears of it
    first (editorBeingDeleted), so that it no longer holds the editor as its active one.
*/
struct EditorCloser
{
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        if (editor == nullptr)
            return;

        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

/** An editor made by createEditorIfNeeded(), closed as a host closes it. */
template <typename Editor = juce::AudioProcessorEditor>
using HostedEditor = std::unique_ptr<Editor, EditorCloser>;
} // namespace larkhelm::test
