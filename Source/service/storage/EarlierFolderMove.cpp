#include "service/storage/EarlierFolderMove.h"

#include "service/storage/ResultFile.h"
#include "service/storage/TokenVault.h"
#include "service/storage/UserFolders.h"

namespace larkhelm
{
namespace
{
const juce::String settingsFileName { "Larkhelm.settings" };

/** Moves a file or folder, across file systems too; an existing target stays as it is
    and the earlier copy goes. Folders present on both sides are merged.
*/
void moveOrDrop (const juce::File& from, const juce::File& to)
{
    if (to.isDirectory() && from.isDirectory())
    {
        for (const auto& child : from.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*", juce::File::FollowSymlinks::no))
            moveOrDrop (child, to.getChildFile (child.getFileName()));

        from.deleteFile(); // only when empty
        return;
    }

    if (to.exists())
    {
        from.deleteRecursively (false);
        return;
    }

    to.getParentDirectory().createDirectory();

    if (from.moveFileTo (to))
        return;

    // A folder cannot be renamed onto another file system.
    if (from.isDirectory() && from.copyDirectoryTo (to))
        from.deleteRecursively (false);
}

/** Moves the stored token from the earlier folder's vault into the current one, unless
    that holds one already. Returns false when the token could not be stored anew, so
    that the earlier copy stays.
*/
bool moveToken (const FolderMove& move)
{
    TokenVault earlier (move.earlier, move.tokenKey);
    TokenVault current (move.settings, move.tokenKey);
    const auto token = earlier.load();

    if (token.isNotEmpty() && current.load().isEmpty() && current.store (token) == TokenVault::Backend::none)
        return false;

    // A removal through the vault would leave an empty file copy in the earlier folder
    // when no keyring answers: the file goes here instead.
    if (TokenVault::sessionBusAvailable())
        earlier.store ({});

    earlier.getFallbackFile().deleteFile();
    return true;
}
} // namespace

FolderMove earlierFolderMove()
{
    const auto config = userConfigFolder();
    return { earlierSettingsFolder(), config, userCacheFolder(), config.getChildFile ("token.key"), resultFolder() };
}

namespace
{
/** A folder is taken as the earlier version's only when it holds its settings file or token. */
bool isEarlierVersionsFolder (const FolderMove& move)
{
    const auto& earlier = move.earlier;

    if (! earlier.isDirectory() || earlier == move.settings)
        return false;

    return earlier.getChildFile (settingsFileName).existsAsFile()
        || TokenVault (earlier, move.tokenKey).getFallbackFile().existsAsFile();
}
} // namespace

bool moveEarlierFiles (const FolderMove& move)
{
    const auto& earlier = move.earlier;

    if (! isEarlierVersionsFolder (move))
        return false;

    const auto settingsFile = earlier.getChildFile (settingsFileName);
    const auto settingsTarget = move.settings.getChildFile (settingsFileName);

    if (settingsFile.existsAsFile() && ! settingsTarget.exists())
    {
        move.settings.createDirectory();
        settingsFile.copyFileTo (settingsTarget);
    }

    if (earlier == move.results)
    {
        moveOrDrop (earlier.getChildFile ("clips"), move.cache.getChildFile ("clips"));
        return true;
    }

    for (const auto& child : earlier.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*", juce::File::FollowSymlinks::no))
        if (child != settingsFile)
            moveOrDrop (child, move.cache.getChildFile (child.getFileName()));

    return true;
}

bool moveEarlierFolder (const FolderMove& move)
{
    const auto& earlier = move.earlier;

    if (! isEarlierVersionsFolder (move))
        return true;

    const auto settingsFile = earlier.getChildFile (settingsFileName);
    const auto tokenFile = TokenVault (earlier, move.tokenKey).getFallbackFile();

    if (! moveToken (move))
        return false;

    moveOrDrop (settingsFile, move.settings.getChildFile (settingsFileName));

    // Leftovers of an interrupted token write.
    for (const auto& temporary : earlier.findChildFiles (juce::File::findFiles, false, tokenFile.getFileName() + ".tmp-*", juce::File::FollowSymlinks::no))
        temporary.deleteFile();

    // Where the desktop is the home folder, the earlier folder also held results: only
    // the clips are cache there, the rest stays.
    if (earlier == move.results)
    {
        moveOrDrop (earlier.getChildFile ("clips"), move.cache.getChildFile ("clips"));
    }
    else
    {
        for (const auto& child : earlier.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*", juce::File::FollowSymlinks::no))
            moveOrDrop (child, move.cache.getChildFile (child.getFileName()));

        earlier.deleteFile(); // only when empty
    }

    return ! settingsFile.exists() && ! tokenFile.exists();
}
} // namespace larkhelm
