#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm
{
/** The folders involved in moving an earlier version's files to where they live now. */
struct FolderMove
{
    juce::File earlier;  // the earlier version's folder of settings, token and cache
    juce::File settings; // where the settings file and the token's fallback go
    juce::File cache;    // where cached pictures and clips go
    juce::File tokenKey; // the key of the enciphered token fallback, used by both
};

/** The default move: ~/Larkhelm into the user's config and cache folders. */
FolderMove earlierFolderMove();

/** Moves what an earlier version left in one folder to the places it has now: the
    settings file into move.settings, the stored token into the vault of move.settings
    (from the keyring entry or the enciphered file of the earlier folder, which are then
    cleared), and the cached pictures (PNG, JPEG and GIF files, kept below the same
    relative paths) and the "clips" folder into move.cache. What is already in its new
    place wins over the earlier copy. Anything else in the folder is the user's and
    stays, and the folder with it; an emptied folder is removed, so the move happens once.

    When no file copy holds the earlier token and the keyring that may hold it cannot be
    asked (no session bus, no Secret Service, a locked keyring), the token and the
    settings file stay where they are and a later call tries again; only the cache
    moves. An earlier token file that cannot be read is never removed: it stays, and the
    folder with it.

    A folder is taken as the earlier version's only when it holds that version's
    settings file or token; anything else is left alone. Returns true when nothing is
    left to move.
*/
bool moveEarlierFolder (const FolderMove& move);

/** The part of moveEarlierFolder() that asks no keyring: the cached pictures and clips
    go to move.cache, and the settings file is copied to move.settings when nothing is
    there yet. The earlier settings file and the token stay, so that the folder is still
    taken as the earlier version's until moveEarlierFolder() (or a later start) moves
    the token. Returns true when the folder is an earlier version's.
*/
bool moveEarlierFiles (const FolderMove& move);
} // namespace larkhelm
