/*
 * Pins down how a rendered result gets its file name and its place on disk. The naming tests
 * compare strings alone, using input paths that are not created here. The target tests work on
 * real files: a name is chosen in the result folder, a finished temporary file is moved to the
 * next free name, and old partial files are swept up. Several tests share the one result folder
 * inside the sandboxed home, so they empty it before they start and remove what they made when
 * they end.
 */
#include <gtest/gtest.h>

#include "service/storage/FreeNameMove.h"
#include "service/storage/ResultFile.h"
#include "support/SandboxHome.h"

namespace
{
// The texts are UTF-8 bytes. They go through juce::CharPointer_UTF8 before becoming a
// juce::String, because the plain const char* constructor is meant for ASCII and would garble
// names such as "chœur".
struct NameCase
{
    const char* input;
    const char* artist;
    const char* expected;
};

// Holds no state. GoogleTest reports the table under "Table/ResultName", apart from the plain TEST
// cases that use the name ResultName.
class ResultName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P (ResultName, KeepsTheWholeNamesAndDropsSeparators)
{
    const auto& c = GetParam();
    const auto input = juce::File ("/music/takes").getChildFile (juce::CharPointer_UTF8 (c.input));
    EXPECT_EQ (larkhelm::resultFileName (input, juce::CharPointer_UTF8 (c.artist)), juce::String (juce::CharPointer_UTF8 (c.expected)));
}

INSTANTIATE_TEST_SUITE_P (Table, ResultName,
                          ::testing::Values (NameCase { "Take 1.mp3", "Tenor", "Take 1 (Tenor).wav" },
                                             NameCase { "a.b.mp3", "Tenor", "a.b (Tenor).wav" },
                                             NameCase { "take.wav", "St. Cecilia", "take (St. Cecilia).wav" },
                                             NameCase { "take.wav", "AC/DC", "take (ACDC).wav" },
                                             NameCase { "take.wav", "..\\..\\up", "take (....up).wav" },
                                             NameCase { "take.wav", "C:\\Voices", "take (CVoices).wav" },
                                             NameCase { "take.aiff", "../../../etc/passwd", "take (......etcpasswd).wav" },
                                             NameCase { "noextension", "Tenor", "noextension (Tenor).wav" },
                                             NameCase { "chœur.wav", "Émile", "chœur (Émile).wav" }));

TEST (ResultName, ControlAndBidirectionalCharactersAreTakenOut)
{
    // Each of these inside an artist's name would hide or reorder part of the file name.
    const juce::juce_wchar refused[] = { 0x01, 0x09, 0x0a, 0x0d, 0x1b, 0x1f, 0x7f, 0x80, 0x85, 0x9f,
                                         0x202a, 0x202b, 0x202c, 0x202d, 0x202e,
                                         0x2066, 0x2067, 0x2068, 0x2069, 0x200e, 0x200f, 0x061c };

    for (const auto c : refused)
    {
        // The character sits in the middle of the name, so the expected "Tenor" shows both that it
        // is gone and that nothing, such as a space or an underscore, takes its place.
        const auto artist = juce::String ("Ten") + juce::String::charToString (c) + "or";
        EXPECT_EQ (larkhelm::resultFileName (juce::File ("/music/take.mp3"), artist), "take (Tenor).wav")
            << "U+" << juce::String::toHexString ((int) c);
    }

    // A right-to-left override that would make "(Tenor)vaw.exe" look like something else,
    // and characters next to the refused ones that stay.
    const auto tricky = juce::String (juce::CharPointer_UTF8 ("Tenor\xe2\x80\xae"
                                                              "exe.vaw"));
    // The override is dropped but the visible letters keep their stored order. The literal above
    // is split after \xae because the next letter, e, is a hex digit and would otherwise be read
    // as part of the escape.
    EXPECT_EQ (larkhelm::resultFileName (juce::File ("/music/take.mp3"), tricky), "take (Tenorexe.vaw).wav");

    // U+00A0 follows directly after the refused 0x9f and U+200D comes directly before the refused
    // 0x200e, so a range that is one too wide fails here. The last character is an Arabic letter:
    // right-to-left text itself is kept.
    const auto kept = juce::String (juce::CharPointer_UTF8 ("\xc2\xa0\xe2\x80\x8d\xd8\xb9"));
    EXPECT_EQ (larkhelm::resultFileName (juce::File ("/music/take.mp3"), kept), "take (" + kept + ").wav");
}

TEST (ResultName, IsAtMost200BytesCutOnACharacterBoundary)
{
    const juce::File input ("/music/take.mp3");

    // 300 bytes of ASCII.
    const auto longName = larkhelm::resultFileName (input, juce::String::repeatedString ("a", 300));
    // The full name would have 6 + 300 + 1 + 4 = 311 bytes. The cut is made before the extension:
    // 196 bytes of "take (aaa…" plus 4 for ".wav". The closing parenthesis is lost with the tail.
    EXPECT_EQ (longName.getNumBytesAsUTF8(), 200u);
    EXPECT_TRUE (longName.startsWith ("take (aaaa"));
    EXPECT_TRUE (longName.endsWith ("aaa.wav"));

    // Two-, three- and four-byte characters: whatever the mix, the cut falls between
    // characters, so the name reads back as the same text and never goes over.
    for (const auto* piece : { "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb5", "a\xe2\x82\xac" })
    {
        // With 150 repeats even the two-byte piece reaches 300 bytes, so each piece forces a cut.
        const auto artist = juce::String::repeatedString (juce::CharPointer_UTF8 (piece), 150);
        ASSERT_GE (artist.getNumBytesAsUTF8(), 300u);

        const auto name = larkhelm::resultFileName (input, artist);
        const auto bytes = name.getNumBytesAsUTF8();
        EXPECT_LE (bytes, 200u) << piece;
        // After "take (" 190 bytes remain for the artist. Three-byte characters fill 189 of them
        // (63 × 3), giving 199 in total; four-byte ones fill 188 (47 × 4), giving 198. A cut loses
        // at most 3 bytes to the boundary, so the total stays at 197 or more.
        EXPECT_GT (bytes, 196u) << "no more is cut than one character";
        EXPECT_TRUE (name.endsWith (".wav"));
        EXPECT_EQ (juce::String::fromUTF8 (name.toRawUTF8(), (int) bytes), name);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (name.toRawUTF8(), (int) bytes));
        EXPECT_TRUE (("take (" + artist).startsWith (name.dropLastCharacters (4))) << "a prefix of the full name";
    }

    // A name just within the limit is left whole.
    const auto fits = larkhelm::resultFileName (input, juce::String::repeatedString ("b", 200 - 11));
    // The 11 bytes are "take (" with 6, ")" with 1 and ".wav" with 4. With 189 letters the name is
    // exactly 200 bytes long and keeps its parenthesis.
    EXPECT_EQ (fits.getNumBytesAsUTF8(), 200u);
    EXPECT_TRUE (fits.endsWith ("b).wav"));
}

TEST (ResultTarget, NumberedNamesOfTheLongestNameFitTheFileSystem)
{
    const auto folder = larkhelm::resultFolder();
    // A file left by another test would make the first target a numbered one, and the comparison
    // with the plain name below would fail.
    folder.deleteRecursively();

    const juce::File input ("/music/take.mp3");
    const auto artist = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe2\x82\xac"), 100);

    // Each target is created, so the next one is numbered; the file system refuses any
    // name over its limit, so creating them proves that they fit.
    juce::Array<juce::File> made;
    for (int i = 0; i < 12; ++i)
    {
        const auto target = larkhelm::chooseResultTarget (input, artist);
        // Needed before create(), which also succeeds on a file that already exists: a repeated
        // name would otherwise pass unnoticed.
        ASSERT_FALSE (made.contains (target));
        ASSERT_TRUE (target.create()) << target.getFileName();
        EXPECT_LE (target.getFileName().getNumBytesAsUTF8(), 255u);
        made.add (target);
    }

    EXPECT_EQ (made.getFirst().getFileName(), larkhelm::resultFileName (input, artist));
    // The first target has no number and the second gets (2), so the twelfth ends in (12). Twelve
    // rounds therefore cover two-digit numbers as well.
    EXPECT_TRUE (made.getLast().getFileName().endsWith ("(12).wav"));
    folder.deleteRecursively();
}

TEST (ResultTarget, LiesDirectlyInTheDesktopFolderAndNeverOverwrites)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("Larkhelm");
    EXPECT_EQ (larkhelm::resultFolder(), folder);
    // Has to stay ahead of deleteRecursively, and has to be an ASSERT: if the home were not
    // sandboxed, the test must stop before it deletes a folder on the real desktop.
    ASSERT_TRUE (folder.isAChildOf (larkhelm::test::sandboxHome()));
    folder.deleteRecursively();

    const juce::File input ("/music/Take 1.mp3");

    // "Ten/or" and the "Tenor" used further down give the same file name once the slash is
    // dropped, which sets up the collision.
    const auto first = larkhelm::chooseResultTarget (input, "Ten/or");
    EXPECT_TRUE (folder.isDirectory()) << "a missing result folder is created";
    EXPECT_EQ (first, folder.getChildFile ("Take 1 (Tenor).wav"));

    ASSERT_TRUE (first.replaceWithText ("earlier result"));
    const auto second = larkhelm::chooseResultTarget (input, "Tenor");
    EXPECT_EQ (second.getParentDirectory(), folder);
    EXPECT_NE (second, first);
    // Choosing a target gives a free name without creating the file, so the name counts as taken
    // once the caller has written to it.
    EXPECT_FALSE (second.exists());
    EXPECT_EQ (first.loadFileAsString(), "earlier result");

    folder.deleteRecursively();
}

TEST (ResultTarget, APlainFileInPlaceOfTheFolderIsLeftAlone)
{
    const auto folder = larkhelm::resultFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    const auto target = larkhelm::chooseResultTarget (juce::File ("/music/Take 1.mp3"), "Tenor");
    EXPECT_TRUE (folder.existsAsFile());
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");
    // The choice still yields a path in the usual place. The failure shows up when the caller
    // opens the file and gets a null stream.
    EXPECT_EQ (target.getParentDirectory(), folder);
    EXPECT_EQ (target.createOutputStream(), nullptr) << "nothing can be written beneath a plain file";

    // Takes the plain file away again, so that a later test can have a real folder at this path.
    folder.deleteFile();
}
} // namespace

TEST (ResultTarget, EachWayOfNamingTakesTheNextFreeNameAndReplacesNothing)
{
    // A file system without RENAME_NOREPLACE falls back to a hard link, one without hard
    // links as well to an exclusively created name: each must keep every file there.
    struct Case
    {
        const char* name;
        // Named outright, so the hard link and the placeholder are exercised even on a file system
        // that supports the first way.
        larkhelm::NoReplaceMove way;
    };

    for (const auto& c : { Case { "rename without replacing", larkhelm::NoReplaceMove::renameNoReplace },
                           Case { "hard link", larkhelm::NoReplaceMove::hardLink },
                           Case { "exclusive placeholder", larkhelm::NoReplaceMove::exclusivePlaceholder } })
    {
        SCOPED_TRACE (c.name);
        const auto folder = larkhelm::test::freshFolder ("free-names");
        const auto target = folder.getChildFile ("take (Tenor).wav");
        ASSERT_TRUE (target.replaceWithText ("the first result"));
        ASSERT_TRUE (folder.getChildFile ("take (Tenor)(2).wav").replaceWithText ("the user's own"));

        // The temporary lies in the same folder as the target, because a rename or a hard link
        // works within one file system.
        const auto temporary = folder.getChildFile (".take (Tenor).wav.part-1");
        ASSERT_TRUE (temporary.replaceWithText ("the new result"));

        const auto taken = larkhelm::moveToFreeName (temporary, target, c.way);
        ASSERT_TRUE (taken.has_value());
        EXPECT_EQ (*taken, folder.getChildFile ("take (Tenor)(3).wav"));
        EXPECT_EQ (taken->loadFileAsString(), "the new result");
        EXPECT_EQ (target.loadFileAsString(), "the first result");
        EXPECT_EQ (folder.getChildFile ("take (Tenor)(2).wav").loadFileAsString(), "the user's own");
        EXPECT_FALSE (temporary.exists());
        // The three are the first result, the user's own file and the new one. The search includes
        // hidden files, so a leftover temporary or placeholder would raise the count.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3);
    }
}

TEST (ResultTarget, OnlyOldHiddenPartialFilesAreCleanedAndOnlyBelowWhenAsked)
{
    const auto folder = larkhelm::test::freshFolder ("partials");
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::days (2);
    // Uses EXPECT because a failing ASSERT returns without a value, which does not compile in a
    // lambda that returns a file.
    const auto make = [&] (const juce::String& path, bool isOld) {
        const auto file = folder.getChildFile (path);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("part"));

        if (isOld)
        {
            // Set after the text is written, since writing would move the time back to now.
            EXPECT_TRUE (file.setLastModificationTime (old));
        }

        return file;
    };

    const auto oldHere = make (".a.wav.part-1f", true);
    const auto oldBelow = make ("images/x/.b.png.part-2e", true);
    const auto freshHere = make (".c.wav.part-3d", false);
    // Old enough and with a ".part-" ending, but without the leading dot: the missing dot alone is
    // what saves it.
    const auto notPartial = make ("d.wav.part-4c", true);

    larkhelm::removeStalePartials (folder);
    EXPECT_FALSE (oldHere.exists());
    EXPECT_TRUE (oldBelow.exists()) << "not below unless asked";

    // The age limit is one day: the files dated two days back are past it, the one just written is
    // not. The last argument makes the sweep descend, here two folders deep to images/x.
    larkhelm::removeStalePartials (folder, juce::RelativeTime::days (1), true);
    EXPECT_FALSE (oldBelow.exists());
    EXPECT_TRUE (freshHere.exists()) << "a download may still be writing it";
    EXPECT_TRUE (notPartial.exists());
}
