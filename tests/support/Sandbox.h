#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm::test
{
/** How a sandbox is made: shared by the tests, the benchmarks and the fuzz targets, so
    that none of them ever reaches the real home folder, desktop, settings or keyring.
*/
struct SandboxOptions
{
    /** The folder is made as "<prefix>-XXXXXX". */
    juce::String prefix { "larkhelm" };

    /** Below TMPDIR only when that lies in /tmp, else in /tmp: for programs that create
        and delete files wherever their input leads.
    */
    bool onlyBelowTmp = false;

    /** TMPDIR points at the sandbox too, so that temporary files go with it. */
    bool holdsTemporaryFiles = false;
};

/** Makes a fresh folder below TMPDIR (or /tmp) with "home/Desktop" in it and points HOME,
    XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and XDG_DESKTOP_DIR of this process
    (and of the children it starts later) into "home". Returns the folder; aborts the
    process when it cannot be made, since nothing may run outside it.
*/
juce::File makeSandbox (const SandboxOptions&);

/** Removes the folder when the process exits, after JUCE has shut down. One folder per
    process; a later call replaces the earlier one's removal.
*/
void removeAtExit (const juce::File& sandbox);

/** A sandbox for one scope: made on construction, removed with everything in it on
    destruction. The environment keeps pointing at the removed folder afterwards.
*/
class ScopedSandbox final
{
public:
    explicit ScopedSandbox (const SandboxOptions& options = {});
    ~ScopedSandbox();

    juce::File folder() const { return root; }
    juce::File home() const { return root.getChildFile ("home"); }

private:
    juce::File root;

    JUCE_DECLARE_NON_COPYABLE (ScopedSandbox)
};
} // namespace larkhelm::test
