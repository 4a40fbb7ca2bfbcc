// The editor's side of a render: it starts the processor's render job with what the
// window shows, and hands on the job's steps. The job itself runs without a window.

#include "editor/LarkhelmProcessorEditor.h"

#include "service/api/CatalogueIds.h"
#include "service/api/RenderJob.h"
#include "catalogue/ServiceSession.h"

void LarkhelmProcessorEditor::startRender()
{
    if (isProcessing())
        return;

    // The record at the chosen row: two records may share an artist's name.
    larkhelm::UploadFields fields;
    fields.record = catalogue.getChildWithName (ids::models).getChild (artistDropdown.selectedIndex);
    fields.autoPredict = autoPredictButton.getToggleState();
    fields.pitch = pitchSlider.getValue();
    fields.artistName = artistDropdown.getSelectedArtistName();
    fields.file = audioSelectRegion.selectedFile;

    renderJob.start (fields, session.getToken());

    // The overlay and the shield now, not when the job's change message arrives.
    renderJobChanged();
}
