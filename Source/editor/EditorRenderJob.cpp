// The editor's side of a render: it starts the processor's render job with what the
// window shows, and hands on the job's steps. The job itself runs without a window.

#include "editor/LarkhelmProcessorEditor.h"

#include "editor/WarningAlert.h"
#include "processor/LarkhelmProcessor.h"
#include "service/api/RenderJob.h"
#include "service/audiofile/AudioFileCheck.h"

void LarkhelmProcessorEditor::startRender()
{
    if (isProcessing())
        return;

    // A file changed since it was chosen is checked again before it goes out.
    const auto chosen = document.getContents().chosenFile;

    if (chosen.hasChanged())
    {
        const auto check = larkhelm::checkAudioFile (chosen.file);

        if (! check.isAccepted())
        {
            larkhelm::showWarningAlert (check.title, check.message);
            return;
        }

        document.chooseFile (chosen.file);
    }

    // The artists by their ids in the catalogue as it is now, wherever their rows have
    // moved: each marked one, or the chosen one when none is marked.
    audioProcessor.startRenders();

    // The overlay and the shield now, not when the job's change message arrives.
    renderJobChanged();
}
