// larkhelm-render run as a program against the local service: what it renders, what it
// refuses, what it says, and what an interrupt leaves behind.

#include <gtest/gtest.h>

#include "render/RenderChild.h"
#include "render/RenderFixtures.h"
#include "service/EnvironmentOverride.h"
#include "service/storage/SettingsStore.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"
#include "support/ServedFiles.h"
#include "support/TestAudio.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <set>

using namespace larkhelm::test;

// Runs larkhelm-render as a child process against a local service and compares what it printed and
// how it ended, what lies in the output folder, and which requests the service recorded. A test
// makes its takes and token first, and sets a fault before the child starts, so that no request
// slips past it. runRender covers a run from start to end, while RenderChild leaves it going so
// that the test can release held uploads or send a signal halfway. Status 0 means that everything
// rendered, 1 that a file failed, and 2 that the run ended before any upload.
TEST (RenderProgram, RendersEachFileAsTheServiceMadeItAndSaysWhereItWent)
{
    ScopedDevService service;
    const auto takes = freshFolder ("takes");
    // getChildFile makes nothing on disk, so the run has to create this folder itself before it
    // can save there.
    const auto output = freshFolder ("results").getChildFile ("not yet made");
    const juce::Array<juce::File> inputs { makeTake (takes, "Take 1.wav", 330.0), makeTake (takes, "Take 2.wav", 550.0) };
    const auto token = tokenOf (service);

    const auto run = runRender (renderArgs ("Tenor", output, inputs, { "--pitch", "3", "--jobs", "2" }), token.c_str());

    EXPECT_EQ (run.status, 0) << run.errors;
    ASSERT_EQ (run.results.size(), 2) << run.errors;

    for (const auto& input : inputs)
    {
        const auto expected = output.getChildFile (input.getFileNameWithoutExtension() + " (Tenor).wav");
        EXPECT_TRUE (run.results.contains (expected.getFullPathName())) << run.results.joinIntoString ("\n");
        EXPECT_TRUE (sameBytes (expected, servedResult (service, input.getFileName())))
            << expected.getFullPathName() << " is the service's result, byte for byte";

        // Plain lines, since standard error is no terminal here.
        const auto name = input.getFileName();
        const auto places = placesOf (run.errors, { (name + ": uploading").toRawUTF8(), (name + ": rendering").toRawUTF8(),
                                                    (name + ": done").toRawUTF8() });
        // The strict order also covers a missing line: a negative place for "rendering" could not
        // exceed the one for "uploading". Searching by file name keeps two jobs' interleaved lines
        // apart.
        EXPECT_TRUE (places[0] >= 0 && places[0] < places[1] && places[1] < places[2]) << run.errors;
    }

    // An exact count also catches a leftover temporary file beside the two results.
    EXPECT_EQ (everythingIn (output).size(), 2);

    // The same requests as the window sends: the record of the artist, the pitch.
    const auto uploads = service.requestsTo ("upload");
    // Without this the loop below would pass on an empty list, having checked nothing.
    ASSERT_EQ (uploads.size(), 2);

    for (const auto& upload : uploads)
    {
        EXPECT_EQ (upload["fields"]["modelIdGPU"].toString(), "gpu-tenor-3");
        EXPECT_EQ (upload["fields"]["artistName"].toString(), "Tenor");
        EXPECT_EQ (upload["fields"]["transpose"].toString(), "3");
        // A pitch given by hand switches the automatic one off; the --auto-pitch run further down
        // sends "true" in this field.
        EXPECT_EQ (upload["fields"]["auto_transpose"].toString(), "false");
        EXPECT_EQ (upload["headers"]["authorization"].toString(), "Bearer " + service.token());
    }

    // How often a job is polled depends on timing, so there is just a lower bound, one poll per
    // file, whereas a result is fetched exactly once.
    EXPECT_GE (service.requestsTo ("poll").size(), 2);
    EXPECT_EQ (service.requestsTo ("result").size(), 2);

    // A second run names its results beside the first ones instead of overwriting them.
    const auto again = runRender (renderArgs ("Tenor", output, { inputs[0] }, { "--auto-pitch" }), token.c_str());
    EXPECT_EQ (again.status, 0) << again.errors;
    // "Take 1 (Tenor).wav" is there from the first run, so the number goes behind the artist.
    // Comparing whole arrays also shows that one path was printed and no more.
    EXPECT_EQ (again.results, juce::StringArray (output.getChildFile ("Take 1 (Tenor)(2).wav").getFullPathName()));
    // The service was not reset between the runs, so its record holds three uploads and the last
    // is the second run's.
    EXPECT_EQ (service.requestsTo ("upload").getLast()["fields"]["auto_transpose"].toString(), "true");
}

// The broken file stands between two good ones, so the run has to carry on past a failure. Status
// 1 then reports the failure although two results were saved.
TEST (RenderProgram, AnUnreadableFileAmongThreeIsNamedAndSkipped)
{
    ScopedDevService service;
    const auto takes = freshFolder ("takes");
    const auto output = freshFolder ("results");
    const auto unreadable = takes.getChildFile ("Broken take.wav");
    // The .wav name passes the check of the file type, so it is the content that gets the file
    // refused, with a different message from that of a wrong type.
    ASSERT_TRUE (unreadable.replaceWithText ("not audio at all"));
    const auto token = tokenOf (service);

    const auto run = runRender (renderArgs ("Alto", output, { makeTake (takes, "A.wav", 300.0), unreadable, makeTake (takes, "B.wav", 400.0) }),
                                token.c_str());

    EXPECT_EQ (run.status, 1) << run.errors;
    EXPECT_EQ (run.results.size(), 2) << run.errors;
    EXPECT_EQ (everythingIn (output).size(), 2);

    const auto naming = linesWhere (run.errors, [] (const juce::String& l) { return l.contains ("Broken take.wav"); });

    // One line in all means that no progress was reported for the file either, such as "Broken
    // take.wav: uploading". It also guards naming[0] below.
    ASSERT_EQ (naming.size(), 1) << run.errors;
    EXPECT_TRUE (naming[0].contains (unreadable.getFullPathName()) && naming[0].contains ("Audio file cannot be read")) << naming[0];
    EXPECT_EQ (service.requestsTo ("upload").size(), 2) << "the refused file is never uploaded";
}

// Length, type and absence are each refused with a reason of their own. Status is 1 and not 2,
// even with nothing rendered, because the files failed and not the run's setup.
TEST (RenderProgram, EveryKindOfRefusedFileIsNamedOnce)
{
    ScopedDevService service;
    const auto takes = freshFolder ("takes");
    const auto output = freshFolder ("results");
    const auto tooLong = takes.getChildFile ("Long.wav");
    // 600,000 samples at 1,000 a second last 600 seconds, exactly 10 minutes. The limit reads
    // "less than", so the boundary itself is refused; the low rate keeps the file small.
    ASSERT_TRUE (writeSilentWav (tooLong, 1000.0, 600 * 1000));
    // A sound take like the accepted ones but for the capitals in its extension, so the type check
    // is case-sensitive.
    const auto wrongType = makeTake (takes, "Upper.WAV", 440.0);
    const auto missing = takes.getChildFile ("Missing.wav");
    const auto token = tokenOf (service);

    const auto run = runRender (renderArgs ("Tenor", output, { tooLong, wrongType, missing }), token.c_str());

    EXPECT_EQ (run.status, 1) << "nothing rendered, every file failed: " << run.errors;
    EXPECT_TRUE (run.results.isEmpty());

    const std::pair<juce::File, const char*> expected[] = { { tooLong, "less than 10 minutes" },
                                                            { wrongType, "must be WAV, AIFF or MP3" },
                                                            { missing, "cannot be read" } };

    for (const auto& [file, why] : expected)
    {
        const auto lines = linesWhere (run.errors, [&file] (const juce::String& l) { return l.contains (file.getFileName()); });
        ASSERT_EQ (lines.size(), 1) << run.errors;
        EXPECT_TRUE (lines[0].contains (why)) << lines[0];
    }

    EXPECT_TRUE (service.requestsTo ("upload").isEmpty());
    EXPECT_TRUE (everythingIn (output).isEmpty());
}

// An unknown artist is an error of the whole run, hence status 2 and no upload, although the take
// itself is good.
TEST (RenderProgram, AnUnknownArtistListsTheArtists)
{
    ScopedDevService service;
    const auto output = freshFolder ("results");
    const auto take = makeTake (freshFolder ("takes"), "Take.wav", 440.0);
    const auto token = tokenOf (service);

    const auto run = runRender (renderArgs ("Countertenor", output, { take }), token.c_str());

    EXPECT_EQ (run.status, 2);
    EXPECT_TRUE (run.errors.contains ("Countertenor")) << run.errors;

    // contains on a StringArray compares whole lines, so each artist needs a line of its own,
    // indented by two spaces; a name within a sentence would not count.
    for (const auto* artist : { "Tenor", "Soprano", "Alto", "Baritone", "Bass" })
        EXPECT_TRUE (juce::StringArray::fromLines (run.errors).contains ("  " + juce::String (artist))) << run.errors;

    EXPECT_TRUE (service.requestsTo ("upload").isEmpty());
    EXPECT_TRUE (run.results.isEmpty());
}

TEST (RenderProgram, ATokenThatCannotBeUsedEndsTheRunBeforeAnyUpload)
{
    ScopedDevService service;
    const auto output = freshFolder ("results");
    const auto take = makeTake (freshFolder ("takes"), "Take.wav", 440.0);

    struct Case
    {
        const char* token;
        const char* says;
        // Tells where the token was turned down: 1 if the service had to be asked, 0 if the tool
        // decided by itself.
        int catalogueRequests;
    };

    // A line break inside the token would end the authorization header and begin another one,
    // which is why the second case must stop before a request is made.
    const Case cases[] = {
        { "not-the-token", "refused the token", 1 },
        { "test-token\r\nX-Injected: 1", "control character", 0 }, // never sent at all
        { "", "no token", 0 },                                     // and none stored
    };

    for (const auto& c : cases)
    {
        // A token left in the settings could stand in for the one under test, and requests left
        // from the previous case would spoil the counts, so both are cleared before the run.
        forgetStoredToken();
        service.reset();
        const auto run = runRender (renderArgs ("Tenor", output, { take }), c.token);

        EXPECT_EQ (run.status, 2) << c.says;
        EXPECT_TRUE (run.errors.contains (c.says)) << run.errors;
        EXPECT_EQ (service.requestsTo ("catalogue").size(), c.catalogueRequests) << c.says;
        EXPECT_TRUE (service.requestsTo ("upload").isEmpty()) << c.says;
    }

    EXPECT_TRUE (everythingIn (output).isEmpty());
}

// The bearer header of the catalogue request shows which token was used: the null passed to
// runRender leaves the settings store as its source.
TEST (RenderProgram, WithoutTheVariableItUsesTheTokenTheAppStored)
{
    ScopedDevService service;
    const auto output = freshFolder ("results");
    const auto take = makeTake (freshFolder ("takes"), "Take.wav", 440.0);

    larkhelm::createSettingsStore()->setValue ("token", service.token());
    const auto run = runRender (renderArgs ("Bass", output, { take }), nullptr);
    // Cleared before the checks, so that the stored token does not reach a later test whatever
    // they find.
    forgetStoredToken();

    EXPECT_EQ (run.status, 0) << run.errors;
    EXPECT_EQ (run.results.size(), 1);
    EXPECT_EQ (service.requestsTo ("catalogue").getFirst()["headers"]["authorization"].toString(), "Bearer " + service.token());
    EXPECT_EQ (service.requestsTo ("upload").getFirst()["fields"]["modelId"].toString(), "bass-1")
        << "Bass has no GPU model, so its plain model id goes";
}

// Breaks the upload, the poll and the download in turn. The alert begins with the stage that
// failed, and a service status is repeated for uploads and polls but not for downloads.
TEST (RenderProgram, EachFailureIsOneLineWithTheAppsAlert)
{
    ScopedDevService service;
    const auto output = freshFolder ("results");
    const auto take = makeTake (freshFolder ("takes"), "Take.wav", 440.0);
    const auto token = tokenOf (service);

    struct Case
    {
        const char* endpoint;
        const char* mode;
        // Read according to the mode: for "error" it is the HTTP status to answer with, and
        // "missing" has no use for it, hence 0.
        int value;
        const char* alert;
    };

    const Case cases[] = {
        { "upload", "missing", 0, "Upload Failed: The service started no job" },
        { "upload", "error", 500, "Upload Failed: The service answered 500" },
        { "poll", "error", 404, "Render Failed: The service answered 404" },
        { "result", "error", 404, "Download Failed" },
        { "result", "truncate", 1000, "Download Failed" },
    };

    for (const auto& c : cases)
    {
        service.reset();
        // The fault is spent on one request, so a second attempt would have succeeded. Status 1
        // therefore shows that a single failure ends the file.
        service.setFault (c.endpoint, c.mode, 1, c.value);
        const auto run = runRender (renderArgs ("Tenor", output, { take }), token.c_str());

        EXPECT_EQ (run.status, 1) << c.endpoint << " " << c.mode;
        EXPECT_TRUE (run.results.isEmpty()) << c.endpoint << " " << c.mode;

        // Takes out the progress lines but leaves ": done" in, so a failed file that was also
        // reported as done would break the comparison below.
        const auto lines = linesWhere (run.errors, [] (const juce::String& l) { return l.contains ("Take.wav") && ! l.endsWith (": uploading")
                                                                                    && ! l.endsWith (": rendering") && ! l.endsWith (": downloading"); });
        // A failure names the file by its full path, where progress lines use the bare name.
        EXPECT_EQ (lines, juce::StringArray (take.getFullPathName() + ": " + c.alert)) << run.errors;
        EXPECT_TRUE (everythingIn (output).isEmpty()) << "nothing that did not arrive whole stays: " << c.mode;
    }
}

// Where the connection breaks decides the status: a dead upload address fails the file (1), while
// a dead catalogue or a bad local setting ends the run (2).
TEST (RenderProgram, AnUnreachableServiceIsSaidSo)
{
    const auto output = freshFolder ("results");
    const auto take = makeTake (freshFolder ("takes"), "Take.wav", 440.0);

    {
        // The catalogue answers, the upload address does not: the app would stay silent.
        ScopedDevService service;
        ScopedDevService::Options elsewhere;
        // The second service must leave the environment alone, or the catalogue would be asked for
        // at the address that is about to go dead.
        elsewhere.pointEnvironmentAtIt = false;
        ScopedDevService gone (elsewhere);
        const auto deadUpload = gone.uploadUrl();
        // Stopping it after its address was read leaves a well-formed URL with nobody listening.
        gone.stop();
        // Has to come after the first service, which points the environment at itself; this
        // replaces the upload address and leaves the catalogue's as it was.
        const EnvironmentOverride upload ("LARKHELM_UPLOAD_URL", deadUpload);
        const auto token = tokenOf (service);

        const auto run = runRender (renderArgs ("Tenor", output, { take }), token.c_str());
        EXPECT_EQ (run.status, 1);
        EXPECT_TRUE (run.errors.contains (take.getFullPathName() + ": Upload Failed: Cannot reach the service")) << run.errors;
    }

    {
        ScopedDevService service;
        const auto token = tokenOf (service);
        service.stop();

        const auto run = runRender (renderArgs ("Tenor", output, { take }), token.c_str());
        EXPECT_EQ (run.status, 2);
        EXPECT_TRUE (run.errors.contains ("Cannot reach the service (" + service.baseUrl())) << run.errors;
    }

    {
        // Nothing is wrong with the service: the cause is a setting of this machine, and
        // the message says which.
        ScopedDevService service;
        const auto token = tokenOf (service);
        // The folder is made but the file in it is not, so the path is valid and reading it fails.
        const auto missing = freshFolder ("no authority").getChildFile ("company-ca.pem").getFullPathName();

        // Variable, value and the full message expected. The second address is from a range
        // reserved for documentation and is not this machine, so plain http to it must be refused
        // before a connection is tried.
        const std::tuple<const char*, juce::String, juce::String> settings[] = {
            { "LARKHELM_CA_FILE", missing, "Cannot read the certificate file " + missing + " (LARKHELM_CA_FILE): no such file" },
            { "LARKHELM_WEB_BASE_URL", "http://192.0.2.1/",
              "The service address http://192.0.2.1/api/db/models is not secure: the token goes only over https, or plain http to this "
              "machine" },
        };

        for (const auto& [variable, value, says] : settings)
        {
            // Lives for one pass of the loop, so the second setting is tried without the first.
            const EnvironmentOverride setting (variable, value);
            const auto run = runRender (renderArgs ("Tenor", output, { take }), token.c_str());
            EXPECT_EQ (run.status, 2) << variable;
            // Equality, not contains: the message is all that standard error holds, with no
            // progress or second error around it.
            EXPECT_EQ (run.errors.trim(), "larkhelm-render: " + says);
            // Counts requests to every endpoint, so not even the catalogue was asked for.
            EXPECT_EQ (service.requests().size(), 0) << variable;
        }
    }

    EXPECT_TRUE (everythingIn (output).isEmpty());
}

// With three files and two jobs, holding the first two uploads keeps both jobs busy, so the third
// file can start only after the release.
TEST (RenderProgram, TwoJobsHaveTwoUploadsInFlightAtOnce)
{
    ScopedDevService service;
    const auto takes = freshFolder ("takes");
    const auto output = freshFolder ("results");
    const juce::Array<juce::File> inputs { makeTake (takes, "One.wav", 300.0), makeTake (takes, "Two.wav", 400.0),
                                           makeTake (takes, "Three.wav", 500.0) };
    const auto token = tokenOf (service);

    service.setFault ("upload", "hold", 2);
    // Started without waiting for its end, since the run cannot finish until the test releases the
    // uploads.
    RenderChild child (renderArgs ("Soprano", output, inputs, { "--jobs", "2" }), token.c_str());

    // Both uploads reach the service before either is answered.
    const auto held = service.waitForRequests ("upload", 2);
    ASSERT_EQ (held.size(), 2) << child.standardError();

    for (const auto& upload : held)
        EXPECT_FALSE ((bool) upload["answered"]);

    EXPECT_EQ (service.requestsTo ("upload").size(), 2) << "the third file waits for a free job";
    // The return value is the number of uploads let go. The fault covered two, so the third passes
    // without a release.
    EXPECT_EQ (service.release ("upload"), 2);

    ASSERT_TRUE (child.waitForExit());
    EXPECT_EQ (child.exitStatus(), 0) << child.standardError();
    EXPECT_EQ (child.outputLines().size(), 3);
    EXPECT_EQ (service.requestsTo ("upload").size(), 3);
}

// Two files in three voices make six renders. Three jobs take the first file's voices together,
// and the second file follows once they are released.
TEST (RenderProgram, SeveralArtistsRenderEachFileOncePerArtistWithinTheJobs)
{
    ScopedDevService service;
    const auto takes = freshFolder ("takes");
    const auto output = freshFolder ("results");
    const juce::Array<juce::File> inputs { makeTake (takes, "One.wav", 300.0), makeTake (takes, "Two.wav", 400.0) };
    // Serves both as the list of expected voices and as the model id that each one's upload must
    // carry.
    const std::map<juce::String, juce::String> models { { "Tenor", "gpu-tenor-3" }, { "Soprano", "gpu-soprano-2" }, { "Alto", "gpu-alto-1" } };
    const auto token = tokenOf (service);

    // A file's three voices are in flight together; the second file waits for free jobs.
    service.setFault ("upload", "hold", 3);
    // Tenor is named twice, first through renderArgs and again at the end, and Alto uses the
    // "--artist=" form; three distinct voices must come out of it.
    RenderChild child (renderArgs ("Tenor", output, inputs, { "--artist", "Soprano", "--artist=Alto", "--artist", "Tenor", "--jobs", "3" }),
                       token.c_str());

    // Held uploads are read whole before their answers wait; their fields come with the body.
    service.waitForRequest ("upload", [&service] (const juce::var&) {
        // Looks at the whole list and not at the single request passed in, because the wait is
        // over only when three bodies have arrived in full.
        const auto uploads = service.requestsTo ("upload");
        return uploads.size() >= 3 && std::all_of (uploads.begin(), uploads.end(), [] (const juce::var& u) { return (bool) u["complete"]; });
    });
    const auto held = service.requestsTo ("upload");
    ASSERT_EQ (held.size(), 3) << child.standardError();
    // A set, because parallel uploads arrive in no fixed order. Three held uploads with three
    // different names also mean that no voice was sent twice.
    std::set<juce::String> heldArtists;

    for (const auto& upload : held)
    {
        EXPECT_FALSE ((bool) upload["answered"]);
        heldArtists.insert (upload["fields"]["artistName"].toString());

        if (auto* parts = upload["parts"].getArray())
            for (const auto& part : *parts)
            {
                // The part called "upload" carries the audio file, and its filename tells which
                // take the request is for.
                if (part["name"].toString() == "upload")
                {
                    EXPECT_EQ (part["filename"].toString(), "One.wav") << "one file's voices first";
                }
            }
    }

    EXPECT_EQ (heldArtists, (std::set<juce::String> { "Tenor", "Soprano", "Alto" })) << "a voice named twice is rendered once";
    EXPECT_EQ (service.requestsTo ("upload").size(), 3) << "within --jobs";
    EXPECT_EQ (service.release ("upload"), 3);

    ASSERT_TRUE (child.waitForExit());
    EXPECT_EQ (child.exitStatus(), 0) << child.standardError();
    EXPECT_EQ (child.outputLines().size(), 6) << child.standardError();

    for (const auto& input : inputs)
    {
        for (const auto& [artist, model] : models)
        {
            const auto expected = output.getChildFile (input.getFileNameWithoutExtension() + " (" + artist + ").wav");
            EXPECT_TRUE (child.outputLines().contains (expected.getFullPathName())) << child.outputLines().joinIntoString ("\n");
            EXPECT_TRUE (expected.existsAsFile()) << expected.getFullPathName();

            // Progress lines say which voice they are about.
            EXPECT_TRUE (child.standardError().contains (input.getFileName() + " (" + artist + "): done")) << child.standardError();
        }
    }

    EXPECT_EQ (everythingIn (output).size(), 6) << "nothing else, no partial file";

    // Each upload went with its own artist's model.
    const auto uploads = service.requestsTo ("upload");
    ASSERT_EQ (uploads.size(), 6);

    for (const auto& upload : uploads)
    {
        const auto artist = upload["fields"]["artistName"].toString();
        // Stops here on an unknown artist, for which models.at below would throw.
        ASSERT_EQ (models.count (artist), 1u) << artist;
        EXPECT_EQ (upload["fields"]["modelIdGPU"].toString(), models.at (artist));
    }
}

// With one job the files go strictly in turn: the second upload waits not just for the first
// upload but for its result.
TEST (RenderProgram, OneJobUploadsTheNextFileOnlyAfterTheLastResult)
{
    ScopedDevService service;
    const auto takes = freshFolder ("takes");
    const auto output = freshFolder ("results");
    const auto token = tokenOf (service);

    const auto run = runRender (renderArgs ("Baritone", output,
                                            { makeTake (takes, "One.wav", 300.0), makeTake (takes, "Two.wav", 400.0) },
                                            { "--jobs", "1" }),
                                token.c_str());
    ASSERT_EQ (run.status, 0) << run.errors;

    const auto uploads = service.requestsTo ("upload");
    const auto results = service.requestsTo ("result");
    ASSERT_EQ (uploads.size(), 2);
    ASSERT_EQ (results.size(), 2);
    // The sequence numbers run across endpoints, which is what makes an upload comparable with a
    // result request.
    EXPECT_GT ((int) uploads[1]["sequence"], (int) results[0]["sequence"]);
}

// Each case slows one stage down, waits until the run is in the middle of it, and then sends the
// signal. One job is used, so the small take must still be waiting at that moment.
TEST (RenderProgram, AStopSignalCancelsWhatRunsLeavesNothingAndEndsByThatSignal)
{
    struct Case
    {
        const char* name;
        int signalNumber;
        // Chooses the stage to slow down, the moment of the signal and the record checked at the
        // end.
        bool duringDownload;
    };

    const Case cases[] = {
        { "SIGINT while uploading", SIGINT, false },
        { "SIGTERM while uploading", SIGTERM, false },
        { "SIGINT while downloading", SIGINT, true },
        { "SIGHUP while downloading", SIGHUP, true }, // the terminal was closed
    };

    // A minute of stereo, about 10 MB: more than loopback's socket buffers take in at
    // once, so that a throttled upload is still being sent when the signal comes.
    const auto takes = freshFolder ("takes");
    const auto big = makeTake (takes, "Big take.wav", 440.0, 60.0);
    const auto small = makeTake (takes, "Small take.wav", 550.0);

    for (const auto& c : cases)
    {
        // A new service per case brings its own request record and no fault from the case before.
        ScopedDevService service;
        const auto output = freshFolder ("results");
        const auto token = tokenOf (service);

        if (c.duringDownload)
            service.setFault ("result", "slow", -1, 4096);
        else
            service.setFault ("upload", "throttle", -1, 256 * 1024);

        RenderChild child (renderArgs ("Tenor", output, { big, small }, { "--jobs", "1" }), token.c_str());

        if (c.duringDownload)
        {
            // The long wait leaves time for the big take to be uploaded and rendered first.
            service.waitForRequests ("result", 1, 60000);

            // The partial result is on disk under its temporary name before the signal.
            EXPECT_TRUE (runUntil ([&output] { return ! output.findChildFiles (juce::File::findFiles, false, ".*.part-*").isEmpty(); },
                                   30000))
                << c.name;
        }
        else
        {
            // Some of the body has arrived, so the signal meets an upload under way and not one
            // about to start.
            service.waitForRequest (
                "upload", [] (const juce::var& r) { return (juce::int64) r["bodyRead"] > 0; }, 30000);
        }

        child.sendSignal (c.signalNumber);
        ASSERT_TRUE (child.waitForExit (30000)) << c.name;

        // Dead by the same signal, as the shell must see it, not an exit with a status.
        EXPECT_EQ (child.terminatingSignal(), c.signalNumber) << c.name << ", exit status " << child.exitStatus() << "\n"
                                                              << child.standardError();
        // Paths are printed for finished results, and the run was stopped before it had one.
        EXPECT_TRUE (child.outputLines().isEmpty()) << c.name;

        const auto left = everythingIn (output);
        EXPECT_TRUE (left.isEmpty()) << c.name << " left " << (left.isEmpty() ? juce::String() : left.getFirst().getFileName());

        if (c.duringDownload)
        {
            // Waits for the property to exist, because a missing one would also convert to false
            // and the check below would pass too early.
            const auto result = service.waitForRequest ("result", [] (const juce::var& r) { return r.hasProperty ("answered"); });
            EXPECT_FALSE ((bool) result["answered"]) << "the download was cut off, not finished";
        }
        else
        {
            // The service notices the close once it has read what the socket buffers held.
            const auto upload = service.waitForRequest (
                "upload", [] (const juce::var& r) { return (bool) r["aborted"]; }, 60000);
            EXPECT_TRUE ((bool) upload["aborted"]) << c.name << ": the service saw the connection close";
            EXPECT_FALSE ((bool) upload["complete"]) << c.name;
        }

        EXPECT_EQ (service.requestsTo ("upload").size(), 1) << c.name << ": the second file never started";
    }
}

// Checks the built program itself by listing its symbols with nm, so window code pulled in through
// a library shows up as well.
TEST (RenderProgram, HoldsNoWindowCode)
{
    // The tool links the window-free core alone: none of JUCE's window system is in it.
    juce::ChildProcess nm;
    // -C turns the mangled C++ symbols back into readable names, without which "juce::Component"
    // would not be found.
    ASSERT_TRUE (nm.start (juce::StringArray { "nm", "-C", LARKHELM_RENDER_PATH }));
    // The output is read before waiting for the exit: a long symbol list could fill the pipe and
    // leave nm blocked.
    const auto symbols = nm.readAllProcessOutput();
    ASSERT_TRUE (nm.waitForProcessToFinish (60000));
    ASSERT_EQ (nm.getExitCode(), 0u);
    // A program stripped of its symbols would pass the checks below with nothing listed; a name
    // known to be in the tool rules that out.
    ASSERT_TRUE (symbols.contains ("juce::MessageManager")) << "nm read the tool's symbols";

    for (const auto* windowCode : { "juce::Component", "juce::Desktop", "juce::ScopedJuceInitialiser_GUI", "juce::XWindowSystem" })
        EXPECT_FALSE (symbols.contains (windowCode)) << windowCode;
}
