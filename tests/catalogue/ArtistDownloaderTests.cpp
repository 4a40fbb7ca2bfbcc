/*
 * Runs passes of ArtistDownloader against a local service and checks what was requested, what the
 * cache then holds and which failures were reported. A test puts files into the service, builds a
 * model list, empties the request log with reset, sets faults if it needs them and lets the
 * downloader's thread walk the list. Afterwards assetTargets gives the requests in order, and the
 * files below the cache folder show what was kept. The list has to be set before the thread
 * starts, and the thread has to be stopped before the fixture goes away.
 */
#include <gtest/gtest.h>

#include "catalogue/AssetPaths.h"
#include "service/api/CatalogueIds.h"
#include "catalogue/ArtistDownloader.h"
#include "service/storage/SettingsStore.h"
#include "support/Alerts.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"

#include <iostream>

using larkhelm::test::ScopedDevService;

namespace
{
// Each pair becomes one record, in the order given. A void var leaves its property out altogether,
// so { {}, address } is a record with a clip and no picture address. Values of another type, such
// as 42 or true, go in unchanged, which lets a test hand over records that hold no text.
juce::ValueTree modelList (std::initializer_list<std::pair<juce::var, juce::var>> pictureAndClipAddresses)
{
    juce::ValueTree list (ids::models);

    for (const auto& [picture, clip] : pictureAndClipAddresses)
    {
        juce::ValueTree record (ids::object);

        if (! picture.isVoid())
            record.setProperty (ids::imageThumbnail, picture, nullptr);

        if (! clip.isVoid())
            record.setProperty (ids::audioPreviewUrl, clip, nullptr);

        list.appendChild (record, nullptr);
    }

    return list;
}

// The size leaves out the terminating zero, so the service sends back precisely the text's bytes
// and a stored file can be compared with the text through loadFileAsString.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** Runs one pass over the list and waits for its end, handling posted messages. */
void runPass (ArtistDownloader& downloader, const juce::ValueTree& list)
{
    // The list is set before the thread starts, so the pass finds it from its first step. The same
    // downloader can be started again once the earlier pass has ended, which the tests with two
    // passes rely on.
    downloader.setModels (list);
    downloader.startThread();
    // The wait handles messages meanwhile, so a pass may post to this thread while it runs. A
    // failed ASSERT leaves this helper and not the calling test, whose own checks still run.
    ASSERT_TRUE (larkhelm::test::runUntil ([&] { return ! downloader.isThreadRunning(); }, 30000));

    // Whatever the pass posted to the message thread arrives now.
    larkhelm::test::pumpMessages (200);
}

/** The raw targets of the asset requests the service received, in order. */
juce::StringArray assetTargets (const ScopedDevService& service)
{
    juce::StringArray targets;
    const auto all = service.requests();

    // getArray gives null when the var holds no array, and the result is then an empty list.
    // Targets are kept as they were sent, so a space in an address shows up here as %20.
    if (auto* list = all.getArray())
        for (const auto& request : *list)
            if (request["endpoint"].toString() == "image" || request["endpoint"].toString() == "clip")
                targets.add (request["target"].toString());

    return targets;
}

/** Every file below the folder except those below `except`, as relative paths. */
juce::StringArray filesBelow (const juce::File& folder, const juce::File& except)
{
    juce::StringArray found;

    // Folders count as well as files, so an empty directory created in a wrong place would also
    // change the result. The excepted folder is left out together with its contents.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile() != except && ! entry.getFile().isAChildOf (except))
            found.add (entry.getFile().getRelativePathFrom (folder));

    // Directory iteration promises no order; sorting makes two listings of an unchanged folder
    // equal.
    found.sort (false);
    return found;
}

// Members are destroyed in reverse order, so the downloader goes before the service it fetches
// from. Both are new for each test, while the cache folder on disk is shared and has to be emptied
// in SetUp.
class ArtistDownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        larkhelm::test::dismissAlerts();

        // Each test starts from an empty cache, also when the tests are repeated.
        for (const auto* folder : { "/images", "/clips", "/~" })
            juce::File (cache().getFullPathName() + folder).deleteRecursively();
    }
    // A test that leaves early through a failed ASSERT may still have a pass running. It gets 2000
    // ms to end by itself here, before the members are destroyed, and alerts are closed so that
    // they do not reach the next test.
    void TearDown() override
    {
        downloader.stopThread (2000);
        larkhelm::test::dismissAlerts();
    }

    juce::File cache() const { return larkhelm::assetCacheFolder(); }

    ScopedDevService service;
    ArtistDownloader downloader;
};
} // namespace

TEST_F (ArtistDownloaderTest, FirstPassStoresEveryAssetInOrderAndASecondPassRequestsNothing)
{
    // The base address ends in a slash, so paths are appended without one, whereas putFile takes
    // them with a leading slash.
    const auto base = service.baseUrl();
    service.putFile ("/images/order/artist one.png", bytesOf ("picture one"));
    service.putFile ("/images/order/two.png", bytesOf ("picture two"));
    service.putFile ("/images/order/three.png", bytesOf ("picture three"));
    service.putFile ("/clips/order-one.wav", bytesOf ("clip one"));
    service.putFile ("/clips/order-two.wav", bytesOf ("clip two"));
    service.putFile ("/clips/order three.wav", bytesOf ("clip three"));

    const auto list = modelList ({ { base + "images/order/artist one.png", base + "clips/order-one.wav" },
                                   { base + "images/order/two.png", base + "clips/order-two.wav" },
                                   { base + "images/order/three.png", base + "clips/order three.wav" } });
    // reset forgets the requests logged so far but keeps the files put before it, which the pass
    // is about to fetch.
    service.reset();
    runPass (downloader, list);

    // One record is finished before the next begins, its picture first and then its clip.
    EXPECT_EQ (assetTargets (service), juce::StringArray ({ "/images/order/artist%20one.png", "/clips/order-one.wav",
                                                            "/images/order/two.png", "/clips/order-two.wav",
                                                            "/images/order/three.png", "/clips/order%20three.wav" }));

    struct Stored
    {
        const char* path;
        const char* content;
    };
    // A picture is stored under the path of its address, a clip under a further clips folder:
    // /clips/order-one.wav becomes clips/clips/order-one.wav. Escapes do not reach the stored
    // name, so "order three.wav" keeps its space although the request said order%20three.wav.
    for (const auto& stored : { Stored { "images/order/artist one.png", "picture one" },
                                Stored { "images/order/two.png", "picture two" },
                                Stored { "images/order/three.png", "picture three" },
                                Stored { "clips/clips/order-one.wav", "clip one" },
                                Stored { "clips/clips/order-two.wav", "clip two" },
                                Stored { "clips/clips/order three.wav", "clip three" } })
    {
        SCOPED_TRACE (stored.path);
        EXPECT_EQ (cache().getChildFile (stored.path).loadFileAsString(), stored.content);
    }

    const auto all = service.requests();

    for (const auto& request : *all.getArray())
    {
        EXPECT_EQ (request["method"].toString(), "GET");
        EXPECT_FALSE (request["headers"].hasProperty ("authorization")) << request["target"].toString();
    }

    EXPECT_TRUE (larkhelm::test::alertWindows().isEmpty());

    // Everything is cached now: another pass asks the service for nothing.
    service.reset();
    runPass (downloader, list);
    EXPECT_EQ (service.requests().size(), 0);
}

TEST_F (ArtistDownloaderTest, APassRemovesThePartialFilesThatAKilledPassLeftBehind)
{
    // What a pass killed in the middle of a transfer leaves: hidden partial files beside
    // pictures and clips, at any depth of the cache.
    const auto yesterday = juce::Time::getCurrentTime() - juce::RelativeTime::hours (30);
    // Creates one file in the cache, dated now or 30 hours back. The age is what separates the
    // partial files below, since their names follow the same pattern.
    const auto leave = [&] (const juce::String& path, bool old) {
        const auto file = cache().getChildFile (path);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("partial"));

        if (old)
        {
            EXPECT_TRUE (file.setLastModificationTime (yesterday));
        }

        return file;
    };

    const auto oldPicture = leave ("images/killed/.artist.png.part-0123abcd", true);
    const auto oldClip = leave ("clips/clips/.preview.wav.part-4567ef01", true);
    const auto running = leave ("images/killed/.other.png.part-89abcdef", false);
    const auto picture = leave ("images/killed/artist.png", true);

    // The list is empty, so nothing is fetched and whatever disappears was removed by the pass's
    // clean-up alone.
    runPass (downloader, modelList ({}));

    // A removal needs both a hidden .part- name and an old date. The finished picture is as old as
    // the removed files and stays because of its name; .other.png.part-89abcdef has such a name
    // and stays because of its date.
    EXPECT_FALSE (oldPicture.exists());
    EXPECT_FALSE (oldClip.exists());
    EXPECT_TRUE (running.exists()) << "another instance's pass may be writing it";
    EXPECT_TRUE (picture.exists()) << "a picture is not a partial file";
}

TEST_F (ArtistDownloaderTest, UnreachablePictureHostLeavesNothingAndSkipsThatClip)
{
    const auto base = service.baseUrl();
    service.putFile ("/clips/unreach-zero.wav", bytesOf ("clip zero"));
    service.putFile ("/images/unreach/one.png", bytesOf ("picture one"));
    service.putFile ("/clips/unreach-one.wav", bytesOf ("clip one"));

    // Port 0 lets the system pick a free port. The listener closes at the end of the inner scope,
    // so a later connection to that port is refused instead of running into a time-out.
    int closedPort = 0;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        closedPort = probe.getBoundPort();
    }

    const auto list = modelList ({ { "http://127.0.0.1:" + juce::String (closedPort) + "/images/unreach/zero.png", base + "clips/unreach-zero.wav" },
                                   { base + "images/unreach/one.png", base + "clips/unreach-one.wav" } });
    service.reset();
    runPass (downloader, list);

    EXPECT_FALSE (cache().getChildFile ("images/unreach/zero.png").exists()) << "nothing stands for the missing picture";
    EXPECT_FALSE (cache().getChildFile ("clips/clips/unreach-zero.wav").exists());

    // When a picture's host cannot be reached, the clip of that record is not asked for, although
    // its own host would have answered. The next record is walked as usual.
    EXPECT_EQ (assetTargets (service), juce::StringArray ({ "/images/unreach/one.png", "/clips/unreach-one.wav" }));
    EXPECT_EQ (cache().getChildFile ("clips/clips/unreach-one.wav").loadFileAsString(), "clip one");
    EXPECT_TRUE (larkhelm::test::alertWindows().isEmpty());
}

TEST_F (ArtistDownloaderTest, ErrorAnswersAreNotCachedAndAreFetchedAgainOnTheNextPass)
{
    const auto base = service.baseUrl();
    service.putFile ("/images/errors/zero.png", bytesOf ("picture zero"));
    service.putFile ("/clips/errors-zero.wav", bytesOf ("clip zero"));

    const auto list = modelList ({ { base + "images/errors/zero.png", base + "clips/errors-zero.wav" } });
    service.reset();
    // Both endpoints answer with status 503. The clip is tried although the picture failed: unlike
    // an unreachable host, an error answer does not skip the rest of the record, and so two
    // failures are counted.
    service.setFault ("image", "error", 1, 503);
    service.setFault ("clip", "error", 1, 503);
    runPass (downloader, list);

    const auto picture = cache().getChildFile ("images/errors/zero.png");
    const auto clip = cache().getChildFile ("clips/clips/errors-zero.wav");
    EXPECT_FALSE (picture.exists()) << "an error page is no picture";
    EXPECT_FALSE (clip.exists());
    EXPECT_EQ (cache().findChildFiles (juce::File::findFiles, true, "*.part-*").size(), 0) << "no temporary file stays";

    EXPECT_TRUE (larkhelm::test::alertWindows().isEmpty()) << "an outage opens no alert";
    EXPECT_EQ (downloader.getFailedCount(), 2) << "both are counted for the window's one line";

    // The service has recovered: the next pass fetches both, and they are cached.
    service.reset();
    runPass (downloader, list);
    // The count belongs to the latest pass: it was 2 and is not carried over.
    EXPECT_EQ (downloader.getFailedCount(), 0);
    EXPECT_EQ (picture.loadFileAsString(), "picture zero");
    EXPECT_EQ (clip.loadFileAsString(), "clip zero");
    EXPECT_EQ (assetTargets (service), juce::StringArray ({ "/images/errors/zero.png", "/clips/errors-zero.wav" }));
    EXPECT_TRUE (larkhelm::test::alertWindows().isEmpty());
}

TEST_F (ArtistDownloaderTest, ClipsOfOneNameOnTwoPathsAreTwoFiles)
{
    const auto base = service.baseUrl();
    service.putFile ("/clips/tenor/preview.wav", bytesOf ("tenor"));
    service.putFile ("/clips/alto/preview.wav", bytesOf ("alto"));

    // Records without a picture address still have their clip fetched. The cached path keeps the
    // folders of the address; under the bare name preview.wav one file would have to stand for
    // both clips.
    runPass (downloader, modelList ({ { {}, base + "clips/tenor/preview.wav" }, { {}, base + "clips/alto/preview.wav" } }));

    EXPECT_EQ (cache().getChildFile ("clips/clips/tenor/preview.wav").loadFileAsString(), "tenor");
    EXPECT_EQ (cache().getChildFile ("clips/clips/alto/preview.wav").loadFileAsString(), "alto");
}

TEST_F (ArtistDownloaderTest, TransferEndingInAnErrorIsCountedQuietlyAndKeepsNothing)
{
    const auto base = service.baseUrl();
    // The picture is much longer than the 1000 given to the truncate fault, so the answer begins
    // like a good one and ends short.
    const auto picture = juce::String::repeatedString ("p", 10000);
    service.putFile ("/images/alert/cut.png", bytesOf (picture));
    service.putFile ("/clips/alert-cut.wav", bytesOf ("clip"));

    service.reset();
    service.setFault ("image", "truncate", 1, 1000);
    runPass (downloader, modelList ({ { base + "images/alert/cut.png", base + "clips/alert-cut.wav" } }));

    EXPECT_TRUE (larkhelm::test::alertWindows().isEmpty());
    // The cut picture is the one failure; the clip fetched after it succeeded and does not count.
    EXPECT_EQ (downloader.getFailedCount(), 1);

    // The cut picture is not kept, and the pass went on with the clip.
    EXPECT_FALSE (cache().getChildFile ("images/alert/cut.png").exists());
    EXPECT_EQ (cache().getChildFile ("clips/clips/alert-cut.wav").loadFileAsString(), "clip");
}

TEST_F (ArtistDownloaderTest, HostileEntriesWriteNothingOutsideTheCache)
{
    const auto base = service.baseUrl();
    const auto home = larkhelm::test::sandboxHome();

    // The settings store's files lie in the config folder; their names stay clear in the
    // cache too, where a store kept elsewhere has them.
    const auto store = larkhelm::settingsFolder();
    // Taken before the pass and compared after it, this listing reveals a stray file anywhere in
    // the sandbox home without knowing its name. The cache is excepted because the pass may write
    // there.
    const auto outsideBefore = filesBelow (home, cache());
    const auto storeFiles = { cache().getChildFile ("Larkhelm.settings"), cache().getChildFile (".token"),
                              store.getChildFile ("Larkhelm.settings"), store.getChildFile (".token") };
    // Contents are compared as well as names, since overwriting a file would leave the listing
    // unchanged. A missing file reads as "(none)", so creating one is noticed too.
    const auto contentOf = [] (const juce::File& f) { return f.existsAsFile() ? f.loadFileAsString() : juce::String ("(none)"); };
    juce::StringArray storeBefore;

    for (const auto& f : storeFiles)
        storeBefore.add (contentOf (f));

    service.putFile ("/images/hostile/ok.png", bytesOf ("fine"));

    // The records try different ways out of the cache: dot segments, backslashes, escaped slashes,
    // a leading ~, a drive-like c:, the names of the settings store's files, values that are not
    // text, an absolute path and a file address. The last record is a good one, and its picture
    // shows that the pass walked the list to the end.
    const auto list = modelList ({ { base + "images/../../../escape-one.png", base + "clips/a\\..\\..\\escape-two.wav" },
                                   { base + "images/..%2F..%2Fescape-three.png", base + "clips/.." },
                                   { base + "~/escape-four.png", base + "clips/c:escape-five.wav" },
                                   { base + "Larkhelm.settings", base + "clips/." },
                                   { base + ".token", juce::var (12) },
                                   { juce::var (42), juce::var (true) },
                                   { "/" + home.getFullPathName() + "/escape-six.png", "file:///tmp/escape-seven.wav" },
                                   { base + "images/hostile/ok.png", {} } });
    service.reset();
    runPass (downloader, list);

    EXPECT_EQ (filesBelow (home, cache()), outsideBefore);
    juce::StringArray storeAfter;

    for (const auto& f : storeFiles)
        storeAfter.add (contentOf (f));

    EXPECT_EQ (storeAfter, storeBefore);
    EXPECT_FALSE (juce::File ("/tmp/escape-seven.wav").exists());

    // What was fetched lies inside the cache. The other two paths were requested (the "~"
    // folder would be the cache's own) but answered "not found", so nothing was kept.
    EXPECT_EQ (cache().getChildFile ("images/hostile/ok.png").loadFileAsString(), "fine");
    // The path is joined as text because getChildFile takes a name that begins with ~ for an
    // absolute path and would look in the home folder instead of the cache.
    EXPECT_FALSE (juce::File (cache().getFullPathName() + "/~/escape-four.png").exists());
    EXPECT_FALSE (cache().getChildFile ("images/..%2F..%2Fescape-three.png").exists());
}

TEST_F (ArtistDownloaderTest, StopDuringASlowTransferEndsTheThread)
{
    const auto base = service.baseUrl();
    juce::MemoryBlock big (2 * 1024 * 1024, true);
    service.putFile ("/images/slow/big.png", big);
    service.reset();
    service.setFault ("image", "slow", -1, 1024);

    downloader.setModels (modelList ({ { base + "images/slow/big.png", base + "clips/slow.wav" } }));
    downloader.startThread();

    // The stop has to hit a transfer under way: first the request must have arrived, then the
    // thread must still be running half a second later.
    ASSERT_TRUE (larkhelm::test::runUntil ([&] { return service.requestsTo ("image").size() == 1; }, 5000));
    larkhelm::test::pumpMessages (500);
    ASSERT_TRUE (downloader.isThreadRunning());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // stopThread returns false when it had to kill the thread after the time given, so true means
    // that the pass noticed the request and ended by itself within 1000 ms.
    EXPECT_TRUE (downloader.stopThread (1000));
    const auto stoppedAfter = juce::Time::getMillisecondCounterHiRes() - started;
    std::cout << "[ figure   ] stopping during a slow transfer took " << juce::roundToInt (stoppedAfter) << " ms" << std::endl;

    EXPECT_FALSE (downloader.isThreadRunning());
    larkhelm::test::pumpMessages (200);
    EXPECT_TRUE (larkhelm::test::alertWindows().isEmpty());

    // A stopped download keeps nothing: neither the picture nor a hidden partial beside it.
    // The transfer worker removes its temporary file once the cancel reaches it.
    const auto folder = cache().getChildFile ("images/slow");
    const auto leftOver = [&] { return folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"); };
    // The result is not checked: if files remain after 5 seconds, the loop below names each of
    // them, which says more than a time-out.
    larkhelm::test::runUntil ([&] { return leftOver().isEmpty(); }, 5000);
    EXPECT_FALSE (folder.getChildFile ("big.png").exists());
    for (const auto& file : leftOver())
        ADD_FAILURE() << "left behind: " << file.getFullPathName();

    // The clip follows its picture, so a request for it would show that the pass went on after the
    // stop.
    EXPECT_TRUE (service.requestsTo ("clip").isEmpty());
}

TEST_F (ArtistDownloaderTest, ReplacedListIsWalkedFromTheCurrentIndex)
{
    const auto base = service.baseUrl();

    for (const auto* name : { "a0", "a1", "b0", "b1" })
    {
        service.putFile ("/images/handover/" + juce::String (name) + ".png", bytesOf ("picture " + juce::String (name)));
        service.putFile ("/clips/handover-" + juce::String (name) + ".wav", bytesOf ("clip " + juce::String (name)));
    }

    // The return type is spelled out because a lambda cannot deduce one from a braced list.
    const auto record = [&] (const juce::String& name) -> std::pair<juce::var, juce::var> {
        return { base + "images/handover/" + name + ".png", base + "clips/handover-" + name + ".wav" };
    };

    auto first = modelList ({ record ("a0"), record ("a1") });
    const auto second = modelList ({ record ("b0"), record ("b1") });

    service.reset();
    // The delay holds back the first picture's answer, so the list can be swapped while the pass
    // is still at index 0.
    service.setFault ("image", "delay", 1, 1500);
    // juce::ValueTree is a handle to shared data; keeping the handle alone would let the caller's
    // later change through to the downloader.
    downloader.setModels (first);

    // The downloader keeps its own copy: changing the caller's list changes nothing.
    first.getChild (0).setProperty (ids::imageThumbnail, "https://cdn.test/changed.png", nullptr);
    EXPECT_EQ (downloader.getModels().getChild (0)[ids::imageThumbnail].toString(), base + "images/handover/a0.png");

    downloader.startThread();
    ASSERT_TRUE (larkhelm::test::runUntil ([&] { return service.requestsTo ("image").size() == 1; }, 5000));
    downloader.setModels (second);
    ASSERT_TRUE (larkhelm::test::runUntil ([&] { return ! downloader.isThreadRunning(); }, 20000));

    // The swap comes while a0.png is awaited. The index stays 0, but the clip is looked up in the
    // new list, so b0's clip follows a0's picture. b0's picture is not requested, and index 1 then
    // gives b1 in full.
    EXPECT_EQ (assetTargets (service), juce::StringArray ({ "/images/handover/a0.png", "/clips/handover-b0.wav",
                                                            "/images/handover/b1.png", "/clips/handover-b1.wav" }));
}
