#include "service/storage/EarlierFolderMove.h"

#include "service/storage/TokenVault.h"
#include "service/storage/UserFolders.h"

#include <cstring>

namespace larkhelm
{
namespace
{
const juce::String settingsFileName { "Larkhelm.settings" };

constexpr auto visibleEntries = juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles;

/** The same place below another folder. Joined by hand, since getChildFile() takes a
    name that starts with "~" for the home folder.
*/
juce::File samePlaceBelow (const juce::File& root, const juce::File& entry, const juce::File& otherRoot)
{
    return juce::File (otherRoot.getFullPathName() + juce::File::getSeparatorString() + entry.getRelativePathFrom (root));
}

/** Moves a file or folder, across file systems too; an existing target stays as it is
    and the earlier copy goes. Folders present on both sides are merged.
*/
void moveOrDrop (const juce::File& from, const juce::File& to)
{
    if (to.isDirectory() && from.isDirectory())
    {
        for (const auto& child : from.findChildFiles (visibleEntries, false, "*", juce::File::FollowSymlinks::no))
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

/** True for a file that starts as a PNG, JPEG or GIF picture does: the formats the
    artist chooser draws, and so the only pictures the earlier cache held that were of
    any use.
*/
bool isPictureFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    char head[8] {};

    if (! in.openedOk() || in.read (head, (int) sizeof (head)) < 6)
        return false;

    return std::memcmp (head, "\x89PNG\r\n\x1a\n", 8) == 0
        || std::memcmp (head, "\xff\xd8\xff", 3) == 0
        || std::memcmp (head, "GIF87a", 6) == 0
        || std::memcmp (head, "GIF89a", 6) == 0;
}

/** Moves the pictures below folder into the same places below move.cache. The earlier
    version kept them where their addresses' paths led, beside whatever else the user
    keeps there (results, when the desktop is the home folder), so a file goes only when
    it is a picture, and a folder only once the pictures have left it empty. Links are
    not followed: the earlier version wrote none.
*/
void movePictures (const juce::File& folder, const FolderMove& move)
{
    for (const auto& entry : folder.findChildFiles (visibleEntries, false, "*", juce::File::FollowSymlinks::no))
    {
        if (entry.isSymbolicLink())
            continue;

        if (entry.isDirectory())
        {
            const auto before = entry.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
            movePictures (entry, move);

            if (before > 0)
                entry.deleteFile(); // only when empty
        }
        else if (isPictureFile (entry))
        {
            moveOrDrop (entry, samePlaceBelow (move.earlier, entry, move.cache));
        }
    }
}

/** The cache the earlier version kept among its settings: the "clips" folder, which it
    alone made there, and its pictures.
*/
void moveCache (const FolderMove& move)
{
    const auto clips = move.earlier.getChildFile ("clips");

    if (clips.isDirectory() && ! clips.isSymbolicLink())
        moveOrDrop (clips, move.cache.getChildFile ("clips"));

    movePictures (move.earlier, move);
}

enum class TokenMove
{
    done,     // moved, or nothing to move: the earlier copies are gone
    keptFile, // the earlier file copy cannot be read: it stays, and so does the folder
    later     // a keyring that may hold a token could not be asked: nothing was touched
};

/** Moves the stored token from the earlier folder's vault into the current one, unless
    that holds one already. A token is cleared from the earlier place only once it is
    known to be stored anew, or known not to be there at all.
*/
TokenMove moveToken (const FolderMove& move)
{
    TokenVault earlier (move.earlier, move.tokenKey);
    TokenVault current (move.settings, move.tokenKey);
    const auto stored = earlier.load();

    using Status = TokenVault::Stored::Status;

    if (stored.status == Status::unreachable)
        return TokenMove::later;

    if (stored.status == Status::refused)
        return TokenMove::keptFile;

    // A current token is newer than the earlier one and stays. Where the current place
    // cannot be asked, the earlier token still goes there (into the file copy when no
    // keyring takes it): waiting for a keyring would leave a user who never has one
    // without a token for good.
    if (stored.isFound() && ! current.load().isFound() && current.store (stored.token) == TokenVault::Backend::none)
        return TokenMove::later;

    // A removal through the vault would leave an empty file copy in the earlier folder
    // when no keyring answers: the file goes here instead.
    if (TokenVault::sessionBusAvailable())
        earlier.store ({});

    earlier.getFallbackFile().deleteFile();
    return TokenMove::done;
}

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

FolderMove earlierFolderMove()
{
    const auto config = userConfigFolder();
    return { earlierSettingsFolder(), config, userCacheFolder(), config.getChildFile ("token.key") };
}

bool moveEarlierFiles (const FolderMove& move)
{
    if (! isEarlierVersionsFolder (move))
        return false;

    const auto settingsFile = move.earlier.getChildFile (settingsFileName);
    const auto settingsTarget = move.settings.getChildFile (settingsFileName);

    if (settingsFile.existsAsFile() && ! settingsTarget.exists())
    {
        move.settings.createDirectory();
        settingsFile.copyFileTo (settingsTarget);
    }

    moveCache (move);
    return true;
}

bool moveEarlierFolder (const FolderMove& move)
{
    const auto& earlier = move.earlier;

    if (! moveEarlierFiles (move))
        return true;

    const auto settingsFile = earlier.getChildFile (settingsFileName);
    const auto tokenFile = TokenVault (earlier, move.tokenKey).getFallbackFile();
    const auto token = moveToken (move);

    // The settings file stays as the mark of a folder still to be moved, so that a later
    // start asks the keyring again.
    if (token == TokenMove::later)
        return false;

    moveOrDrop (settingsFile, move.settings.getChildFile (settingsFileName));

    // Leftovers of an interrupted token write, once the token itself is settled.
    if (token == TokenMove::done)
        for (const auto& temporary : earlier.findChildFiles (juce::File::findFiles, false, tokenFile.getFileName() + ".tmp-*", juce::File::FollowSymlinks::no))
            temporary.deleteFile();

    earlier.deleteFile(); // only when empty: what is the user's stays, and the folder with it

    return token == TokenMove::done && ! settingsFile.exists();
}
} // namespace larkhelm
