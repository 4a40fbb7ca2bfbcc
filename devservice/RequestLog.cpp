/*
 * Builds one JSON object per request and keeps these objects in a deque, where a later stage of
 * the same request can add to its record by sequence number. Adding fills the object before taking
 * the lock, then numbers and appends it in one locked step. Later changes find the record again by
 * arithmetic on its number, so the numbers in the deque must stay consecutive. Once stored, an
 * object is shared between threads and is touched only with the lock held.
 */
#include "RequestLog.h"

namespace larkhelm::devservice
{
namespace
{
juce::String fromStd (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// The first value wins when a name repeats: a=1&a=2 gives {"a":"1"}. The repeat still shows in
// "fieldOrder", which lists both names.
juce::var fieldsObject (const NameValueList& list)
{
    auto object = newObject();

    for (const auto& [name, value] : list)
        if (! object.hasProperty (name))
            object.getDynamicObject()->setProperty (name, value);

    return object;
}

// Keeps the scheme, so that a test still sees that a bearer token was sent.
juce::String redacted (const juce::String& credentials)
{
    // "Bearer abc" becomes "Bearer <redacted>". Credentials without a space have no scheme to
    // keep, as the single word may be the token itself, so the whole text is replaced.
    const auto scheme = credentials.trim().upToFirstOccurrenceOf (" ", false, false);
    return credentials.trim().containsChar (' ') ? scheme + " <redacted>" : juce::String ("<redacted>");
}

// Runs once when a record is added and again when an upload's body has been read. The second run
// overwrites what it sets, but "body" and "fault" are written only when not empty, so an empty one
// leaves an earlier value standing.
void setBodyMembers (juce::DynamicObject& e, const ReceivedRequest& received)
{
    e.setProperty ("fields", fieldsObject (received.fields));

    juce::Array<juce::var> fieldOrder;

    for (const auto& field : received.fields)
        fieldOrder.add (field.first);

    e.setProperty ("fieldOrder", fieldOrder);

    juce::Array<juce::var> parts;

    for (const auto& part : received.parts)
    {
        auto item = newObject();
        auto* p = item.getDynamicObject();
        p->setProperty ("name", part.name);
        p->setProperty ("filename", part.filename);
        p->setProperty ("contentType", part.contentType);
        p->setProperty ("size", part.size);
        p->setProperty ("isFile", part.isFile);

        if (! part.isFile)
            p->setProperty ("value", part.value);

        parts.add (item);
    }

    e.setProperty ("parts", parts);
    e.setProperty ("bodySize", received.bodySize);

    if (received.body.isNotEmpty())
        e.setProperty ("body", received.body);

    if (received.fault.isNotEmpty())
        e.setProperty ("fault", received.fault);
}
} // namespace

RequestLog::RequestLog (bool recordSecrets)
    : keepSecrets (recordSecrets)
{
}

int RequestLog::add (const httplib::Request& request, const ReceivedRequest& received)
{
    auto entry = newObject();
    auto* e = entry.getDynamicObject();

    const auto path = pathOfTarget (request.target);
    e->setProperty ("time", juce::Time::currentTimeMillis());
    e->setProperty ("address", received.address);
    e->setProperty ("method", fromStd (request.method));
    e->setProperty ("target", fromStd (request.target));
    e->setProperty ("path", fromStd (path));
    e->setProperty ("decodedPath", percentDecode (path, false));
    e->setProperty ("query", fromStd (queryOfTarget (request.target)));
    e->setProperty ("host", fromStd (request.get_header_value ("Host")));
    e->setProperty ("endpoint", received.endpoint);
    // The client's end of the connection: requests that share it came over one connection.
    e->setProperty ("connection", fromStd (request.remote_addr) + ":" + juce::String (request.remote_port));

    auto headers = newObject();
    juce::Array<juce::var> headerList;

    for (const auto& [name, value] : request.headers)
    {
        // cpp-httplib files the connection's ends among the headers; the client sent none of them.
        if (name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" || name == "REMOTE_PORT")
            continue;

        // Lower-case keys let a test look a header up whatever case the client used. A repeated
        // header keeps its first value here, while "headerList" holds each one in the client's
        // spelling.
        const auto key = fromStd (name).toLowerCase();
        const auto shown = key == "authorization" && ! keepSecrets ? redacted (fromStd (value)) : fromStd (value);

        if (! headers.hasProperty (key))
            headers.getDynamicObject()->setProperty (key, shown);

        headerList.add (juce::Array<juce::var> { fromStd (name), shown });
    }

    e->setProperty ("headers", headers);
    e->setProperty ("headerList", headerList);

    auto query = parseFormText (queryOfTarget (request.target));
    e->setProperty ("queryFields", fieldsObject (query));
    setBodyMembers (*e, received);
    e->setProperty ("answered", false);

    const std::scoped_lock guard (lock);
    // Taking the number and appending under one lock keeps deque order equal to number order,
    // which find relies on.
    const auto sequence = nextSequence++;
    e->setProperty ("sequence", sequence);
    entries.push_back (entry);

    while (entries.size() > (size_t) capacity)
        entries.pop_front();

    return sequence;
}

// The caller must hold the lock, and may use the pointer only while it does. With 5 at the front
// and three records, sequence 6 gives index 1, while 4 and 8 give nullptr.
juce::DynamicObject* RequestLog::find (int sequence) const
{
    // Sequences are consecutive from the front: records are only appended, dropped from the
    // front or all cleared.
    if (entries.empty())
        return nullptr;

    const auto first = (int) entries.front()["sequence"];
    const auto index = (juce::int64) sequence - first;

    if (index < 0 || index >= (juce::int64) entries.size())
        return nullptr;

    return entries[(size_t) index].getDynamicObject();
}

// Does nothing when the record has been dropped or cleared in the meantime, so a slow request may
// finish after its record is gone.
void RequestLog::update (int sequence, const juce::NamedValueSet& members)
{
    const std::scoped_lock guard (lock);

    if (auto* e = find (sequence))
        for (const auto& member : members)
            e->setProperty (member.name, member.value);
}

void RequestLog::describeBody (int sequence, const ReceivedRequest& received)
{
    const std::scoped_lock guard (lock);

    if (auto* e = find (sequence))
        setBodyMembers (*e, received);
}

// The numbering goes on after a clear. A request recorded before it therefore cannot write into a
// newer record that happens to reuse its number.
void RequestLog::clear()
{
    const std::scoped_lock guard (lock);
    entries.clear();
}

std::string RequestLog::toJsonText() const
{
    // Serialised under the lock: records are still being filled in by connection threads.
    const std::scoped_lock guard (lock);
    // Copying a var copies a reference to the same object, not its members, so this array is no
    // snapshot and the lock has to last until the text is made.
    juce::Array<juce::var> all;
    all.ensureStorageAllocated ((int) entries.size());

    for (const auto& entry : entries)
        all.add (entry);

    // The qualified name is needed because the member function of the same name hides the free
    // one.
    return larkhelm::devservice::toJsonText (juce::var (all));
}
} // namespace larkhelm::devservice
