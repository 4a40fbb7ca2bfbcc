#include <gtest/gtest.h>

#include "service/net/TransferQueue.h"
#include "support/EventLog.h"
#include "support/ChildTest.h"
#include "support/SandboxHome.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace larkhelm::test;

namespace
{
/** A name server on a loopback address of its own that records each query and never answers. */
class SilentNameServer
{
public:
    explicit SilentNameServer (EventLog& logToUse) : log (logToUse)
    {
        fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

        // Any 127/8 address will do; one chosen at random keeps parallel runs apart.
        for (int attempt = 0; attempt < 50 && fd >= 0 && address.isEmpty(); ++attempt)
        {
            auto& random = juce::Random::getSystemRandom();
            const auto candidate = "127." + juce::String (random.nextInt ({ 1, 255 })) + "." + juce::String (random.nextInt ({ 1, 255 }))
                                 + "." + juce::String (random.nextInt ({ 2, 255 }));
            sockaddr_in where {};
            where.sin_family = AF_INET;
            where.sin_port = htons (53);
            ::inet_pton (AF_INET, candidate.toRawUTF8(), &where.sin_addr);

            if (::bind (fd, reinterpret_cast<const sockaddr*> (&where), sizeof (where)) == 0)
                address = candidate;
        }

        if (! address.isEmpty())
            listener = std::thread ([this] { listen(); });
    }

    ~SilentNameServer()
    {
        stopping = true;

        if (listener.joinable())
            listener.join();

        if (fd >= 0)
            ::close (fd);
    }

    juce::String getAddress() const { return address; }

private:
    void listen()
    {
        while (! stopping)
        {
            pollfd wait { fd, POLLIN, 0 };

            if (::poll (&wait, 1, 50) <= 0)
                continue;

            char packet[512];

            if (::recv (fd, packet, sizeof (packet), 0) > 0)
                log.add ("query");
        }
    }

    EventLog& log;
    int fd = -1;
    juce::String address;
    std::atomic<bool> stopping { false };
    std::thread listener;
};

/** The threads of this process right now. */
int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

int countOf (const juce::StringArray& events, const juce::String& event)
{
    int n = 0;

    for (const auto& e : events)
        n += e == event ? 1 : 0;

    return n;
}
} // namespace

// Runs in a child process of its own: the private mount namespace (and the resolv.conf
// bound into it) must not reach the other tests.
TEST (NameLookupChild, CancelEndsAHungLookupBeforeTheResolverGivesUp)
{
    if (juce::SystemStats::getEnvironmentVariable ("LARKHELM_LOOKUP_CHILD", {}) != "1")
        GTEST_SKIP() << "runs only as the child of NameLookup.CancelDuringAHungLookupIsNotHeldUpByTheResolver";

    // This thread, and every thread it starts later (the transfer worker and its
    // resolver), see a resolv.conf naming a server that never answers.
    ASSERT_EQ (::unshare (CLONE_NEWNS), 0) << std::strerror (errno);
    ASSERT_EQ (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror (errno);

    EventLog log;
    SilentNameServer nameServer (log);
    ASSERT_TRUE (nameServer.getAddress().isNotEmpty()) << "no loopback address free for the name server";

    // One query at a time (single-request), each waited for 3 s, and a second try: the
    // resolver's own second query marks the moment its first wait ran out.
    const auto resolvConf = freshFolder ("silent-resolver").getChildFile ("resolv.conf");
    ASSERT_TRUE (resolvConf.replaceWithText ("nameserver " + nameServer.getAddress() + "\noptions timeout:3 attempts:2 single-request\n",
                                             false, false, "\n"))
        << "plain line ends: the resolver reads no carriage return";
    ASSERT_EQ (::mount (resolvConf.getFullPathName().toRawUTF8(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0) << std::strerror (errno);

    const auto threadsBefore = threadCount();

    {
        TransferQueue queue;

        TransferRequest request;
        request.url = "https://larkhelm-silent-lookup.example/clips/a.wav";
        request.rule = AddressRule::fetchable;
        request.connectTimeoutMs = 120000; // the transfer's own time-out is not what ends it

        const auto id = queue.start (request, { {}, [&log] (TransferOutcome outcome) {
                                                   log.add (outcome.result == TransferOutcome::Result::cancelled ? "outcome cancelled"
                                                                                                                 : "outcome " + outcome.error);
                                               } });

        ASSERT_TRUE (log.waitFor ([] (const auto& events) { return events.contains ("query"); }, 30000))
            << "the lookup never reached the name server: " << log.all().joinIntoString (", ");

        // Cancel only asks the worker; the outcome may come before or after it returns.
        log.add ("cancel");
        queue.cancel (id);

        ASSERT_TRUE (log.waitFor ([] (const auto& events) { return events.joinIntoString (",").contains ("outcome"); }, 60000));
    }

    log.add ("queue destroyed");

    // The resolver, left to itself, asks again once its first wait is over: only now.
    ASSERT_TRUE (log.waitFor ([] (const auto& events) { return countOf (events, "query") >= 2; }, 30000))
        << log.all().joinIntoString (", ");

    const auto events = log.all();
    EXPECT_EQ (events.joinIntoString (", "), "query, cancel, outcome cancelled, queue destroyed, query")
        << "the transfer ended, and its queue went, before the resolver's first time-out";

    // The resolver was left to end by itself; it does after its last try, and frees what
    // it holds, so the process ends with nothing left behind.
    const auto end = juce::Time::getMillisecondCounter() + 30000;

    while (threadCount() > threadsBefore && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (20);

    EXPECT_LE (threadCount(), threadsBefore)
        << threadCount() << " threads, " << threadsBefore << " before the transfer";
}

TEST (NameLookup, CancelDuringAHungLookupIsNotHeldUpByTheResolver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, for a private mount namespace with a resolv.conf of its own (CI runs it as root)";

    const auto child = runChildTests ("LARKHELM_LOOKUP_CHILD=1", "NameLookupChild.*", 120000);

    EXPECT_EQ (child.exitCode, 0u) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
    EXPECT_FALSE (child.output.contains ("[  SKIPPED ]")) << child.output;
}
