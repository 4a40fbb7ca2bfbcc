#include "support/FuzzSupport.h"

#include "support/Sandbox.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include <cstdio>
#include <cstdlib>

namespace larkhelm::fuzz
{
namespace
{
juce::File& root()
{
    static juce::File folder;
    return folder;
}

/** Room for the nesting the readers accept, with ASan's padded frames, and little more. */
constexpr std::size_t smallStackBytes = 256 * 1024;

/** One thread for all inputs: starting a thread per input would cost more than most
    of the work it runs.
*/
class SmallStackWorker
{
public:
    SmallStackWorker()
    {
        pthread_attr_t attributes;
        pthread_attr_init (&attributes);
        pthread_attr_setstacksize (&attributes, smallStackBytes);
        const auto started = pthread_create (&thread, &attributes, loop, this);
        pthread_attr_destroy (&attributes);

        if (started != 0)
        {
            std::fprintf (stderr, "cannot start the small-stack thread\n");
            std::abort();
        }

        // Lives until the process ends; libFuzzer leaves by exit().
        pthread_detach (thread);
    }

    void run (const std::function<void()>& work)
    {
        std::unique_lock lock (mutex);
        job = &work;
        changed.notify_all();
        changed.wait (lock, [this] { return job == nullptr; });
    }

private:
    static void* loop (void* self)
    {
        auto& worker = *static_cast<SmallStackWorker*> (self);
        std::unique_lock lock (worker.mutex);

        for (;;)
        {
            worker.changed.wait (lock, [&] { return worker.job != nullptr; });
            (*worker.job)();
            worker.job = nullptr;
            worker.changed.notify_all();
        }
    }

    pthread_t thread {};
    std::mutex mutex;
    std::condition_variable changed;
    const std::function<void()>* job = nullptr;
};
} // namespace

void enterSandbox()
{
    // Never anywhere but /tmp: these targets create and delete files.
    root() = test::makeSandbox ({ "larkhelm-fuzz", true });
    test::removeAtExit (root());
}

juce::File sandboxRoot()
{
    return root();
}

juce::String bodyText (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream body (data, size, false);
    return body.readEntireStreamAsString();
}

juce::String valueText (const std::uint8_t* data, std::size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    juce::MemoryOutputStream written;

    // Reading stops at a zero byte or a sequence cut short by one, as juce::JSON's does.
    for (juce::CharPointer_UTF8 p (bytes.c_str()); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c != 0)
            written.appendUTF8Char (c);

    return written.toUTF8();
}

std::pair<juce::String, juce::String> twoValueTexts (const std::uint8_t* data, std::size_t size)
{
    std::size_t split = 0;

    while (split < size && data[split] != 0)
        ++split;

    const auto rest = split < size ? split + 1 : size;
    return { valueText (data, split), valueText (data + rest, size - rest) };
}

juce::String resolvedPath (const juce::String& absolutePath)
{
    juce::StringArray resolved;

    for (const auto& segment : juce::StringArray::fromTokens (absolutePath, "/", {}))
    {
        if (segment.isEmpty() || segment == ".")
            continue;

        if (segment == "..")
        {
            if (! resolved.isEmpty())
                resolved.remove (resolved.size() - 1);
        }
        else
        {
            resolved.add (segment);
        }
    }

    return "/" + resolved.joinIntoString ("/");
}

bool liesBelow (const juce::File& path, const juce::File& folder)
{
    const auto full = path.getFullPathName();

    // A relative path would be taken from whatever the working folder is.
    if (! full.startsWithChar ('/'))
        return false;

    return resolvedPath (full).startsWith (resolvedPath (folder.getFullPathName()) + "/");
}

void fail (const char* property, const juce::String& detail)
{
    std::fprintf (stderr, "\n*** property broken: %s\n*** %s\n", property, detail.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

void runOnSmallStack (const std::function<void()>& work)
{
    static auto* worker = new SmallStackWorker();
    worker->run (work);
}
} // namespace larkhelm::fuzz
