/*
 * Creates a fresh folder for a test run and points HOME and the XDG variables of this process into
 * it, so that files land there and not in the user's own folders. makeSandbox does the work; the
 * folder is then removed either by ScopedSandbox when its scope ends or by the exit handler that
 * removeAtExit registers.
 */
#include "Sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace larkhelm::test
{
namespace
{
std::string& folderToRemove()
{
    static std::string path;
    return path;
}

/** Runs at exit, after JUCE has shut down, so it uses nothing of JUCE. */
void removeFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all (folderToRemove(), ignored);
}

void removeNow (const juce::File& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
}

juce::String baseFolder (bool onlyBelowTmp)
{
    const auto* variable = std::getenv ("TMPDIR");
    const auto tmp = variable != nullptr ? juce::String::fromUTF8 (variable) : juce::String();

    // Here "/tmp/build/" gives "/tmp/build", while "/var/tmp" or an unset variable gives "/tmp".
    if (onlyBelowTmp)
        return tmp.startsWith ("/tmp/") ? tmp.trimCharactersAtEnd ("/") : juce::String ("/tmp");

    return tmp.isNotEmpty() ? tmp : juce::String ("/tmp");
}
} // namespace

juce::File makeSandbox (const SandboxOptions& options)
{
    const auto base = baseFolder (options.onlyBelowTmp);
    auto pattern = (base + "/" + options.prefix + "-XXXXXX").toStdString();

    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards. On failure the
    // program stops, because going on would use the real home folder.
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        std::fprintf (stderr, "cannot create a sandbox below %s\n", base.toRawUTF8());
        std::abort();
    }

    const juce::File root (pattern);
    const auto home = root.getChildFile ("home");
    home.getChildFile ("Desktop").createDirectory();

    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DESKTOP_DIR", home.getChildFile ("Desktop").getFullPathName().toRawUTF8(), 1);

    if (options.holdsTemporaryFiles)
        ::setenv ("TMPDIR", root.getFullPathName().toRawUTF8(), 1);

    return root;
}

void removeAtExit (const juce::File& sandbox)
{
    // This call also constructs the static path before atexit registers the handler; exit runs in
    // reverse order, so the path still exists when removeFolder reads it. A later call replaces
    // the folder without registering again.
    const auto first = folderToRemove().empty();
    folderToRemove() = sandbox.getFullPathName().toStdString();

    if (first)
        std::atexit (removeFolder);
}

ScopedSandbox::ScopedSandbox (const SandboxOptions& options)
    : root (makeSandbox (options))
{
}

ScopedSandbox::~ScopedSandbox()
{
    removeNow (root);
}
} // namespace larkhelm::test
