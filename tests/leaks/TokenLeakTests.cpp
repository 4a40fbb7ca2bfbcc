#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "catalogue/ServiceSession.h"
#include "support/Alerts.h"
#include "support/ChildTest.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"
#include "processor/LarkhelmProcessor.h"

#include <algorithm>

using namespace larkhelm::test;

namespace
{
const juce::String canaryToken { "lh-canary-9d41c7e2b8" };

bool isLeakChild()
{
    return juce::SystemStats::getEnvironmentVariable ("LARKHELM_TOKEN_LEAK_CHILD", {}) == "1";
}

/** True when the text's UTF-8 bytes occur anywhere in the block, NUL bytes and all. */
bool containsBytes (const juce::MemoryBlock& bytes, const juce::String& text)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto* needle = text.toRawUTF8();
    const auto end = data + bytes.getSize();
    return std::search (data, end, needle, needle + text.getNumBytesAsUTF8()) != end;
}

/** Files below the folder whose bytes contain the text. */
juce::StringArray filesMentioning (const juce::File& folder, const juce::String& text)
{
    juce::StringArray hits;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        juce::MemoryBlock bytes;
        if (entry.getFile().loadFileAsData (bytes) && containsBytes (bytes, text))
            hits.add (entry.getFile().getFullPathName());
    }
    return hits;
}
} // namespace

// Everything a user does with a token, in a child process whose files and output the
// test below inspects.
TEST (TokenLeakChild, UseTheTokenEverywhere)
{
    if (! isLeakChild())
        GTEST_SKIP() << "runs only as the child of TokenNeverLeaks";

    ScopedDevService::Options options;
    options.token = canaryToken;
    options.jobSeconds = 0.2;
    ScopedDevService service (options);

    {
        // As after an earlier run that stored the token.
        LarkhelmProcessor processor;
        processor.getSettings()->setValue ("token", canaryToken);
        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
        auto& editor = dynamic_cast<LarkhelmProcessorEditor&> (*window);
        ASSERT_EQ (editor.session.getToken(), canaryToken) << "the service accepts the token";
        runUntil ([&] { return ! editor.session.getDownloader().isThreadRunning(); }, 20000);

        chooseFile (editor, writeTake ("Take 1.wav", 1.0));
        chooseArtist (editor, 0);
        click (editor.processButton);
        ASSERT_TRUE (runUntil ([&] { return ! editor.isProcessing(); }, 30000));
        ASSERT_TRUE (editor.resultFile.existsAsFile());
        click (editor.playButton);

        // A refused token, then the good one again, through the token entry.
        editor.setToken ("wrong-" + canaryToken);
        editor.setToken (canaryToken);
        dismissAlerts();
        window.reset();
    }

    // A later run reads the stored token back.
    {
        LarkhelmProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> later (processor.createEditor());
        auto& session = dynamic_cast<LarkhelmProcessorEditor&> (*later).session;
        ASSERT_TRUE (runUntil ([&] { return ! session.isReadingStoredToken(); }, 20000)) << "the keyring answers";
        EXPECT_EQ (session.getToken(), canaryToken);
        runUntil ([&] { return ! dynamic_cast<LarkhelmProcessorEditor&> (*later).session.getDownloader().isThreadRunning(); }, 20000);
    }
    std::printf ("LEAK-CHILD-HOME %s\n", sandboxHome().getFullPathName().toRawUTF8());
}

TEST (TokenLeak, TheTokenNeverLandsInFilesOrOutput)
{
    if (isLeakChild())
        GTEST_SKIP();

    const auto childTemp = freshFolder ("leak-child-tmp");
    // The child keeps its sandbox for this test to search; it lies inside this process's own.
    const auto child = runChildTests ("LARKHELM_TOKEN_LEAK_CHILD=1 LARKHELM_KEEP_SANDBOX=1 TMPDIR=" + childTemp.getFullPathName().quoted(),
                                      "TokenLeakChild.*", 120000);
    const auto& output = child.output;

    ASSERT_EQ (child.exitCode, 0u) << output;
    ASSERT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;

    const auto home = juce::File (output.fromFirstOccurrenceOf ("LEAK-CHILD-HOME ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim());
    ASSERT_TRUE (home.isAChildOf (childTemp)) << output;

    // The settings file, the asset cache, the results and anything else under the home.
    EXPECT_TRUE (home.getChildFile (".config/larkhelm/Larkhelm.settings").existsAsFile());
    EXPECT_GT (home.getChildFile ("Desktop/Larkhelm").getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_EQ (filesMentioning (home, canaryToken), juce::StringArray()) << "files holding the token";
    EXPECT_FALSE (output.contains (canaryToken)) << "standard output and error";
}

TEST (TokenLeak, TheSearchReadsPastBinaryBytes)
{
    // The start of a PNG, a WAV header and a nonce: NUL bytes long before the token.
    const auto folder = freshFolder ("leak-search");
    const std::pair<const char*, size_t> headers[] = { { "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16 },
                                                       { "RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20 },
                                                       { "\0\x01\x02\0\0\0", 6 } };
    int n = 0;

    for (const auto& [header, size] : headers)
    {
        juce::MemoryOutputStream bytes;
        bytes.write (header, size);
        bytes.writeRepeatedByte (0, 1000);
        bytes << canaryToken;
        ASSERT_TRUE (folder.getChildFile ("file" + juce::String (++n)).replaceWithData (bytes.getData(), bytes.getDataSize()));
    }
    folder.getChildFile ("clean").replaceWithText ("nothing here");

    EXPECT_EQ (filesMentioning (folder, canaryToken).size(), 3);
    EXPECT_EQ (filesMentioning (folder, "lh-not-there").size(), 0);
}
