#include "RequestLog.h"

namespace larkhelm::devservice
{
namespace
{
juce::String fromStd (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::var fieldsObject (const NameValueList& list)
{
    auto object = newObject();

    for (const auto& [name, value] : list)
        if (! object.hasProperty (name))
            object.getDynamicObject()->setProperty (name, value);

    return object;
}
} // namespace

void RequestLog::add (const httplib::Request& request, const ReceivedRequest& received)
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

    auto headers = newObject();
    juce::Array<juce::var> headerList;

    for (const auto& [name, value] : request.headers)
    {
        // cpp-httplib files the connection's ends among the headers; the client sent none of them.
        if (name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" || name == "REMOTE_PORT")
            continue;

        const auto key = fromStd (name).toLowerCase();

        if (! headers.hasProperty (key))
            headers.getDynamicObject()->setProperty (key, fromStd (value));

        headerList.add (juce::Array<juce::var> { fromStd (name), fromStd (value) });
    }

    e->setProperty ("headers", headers);
    e->setProperty ("headerList", headerList);

    auto query = parseFormText (queryOfTarget (request.target));
    e->setProperty ("queryFields", fieldsObject (query));
    e->setProperty ("fields", fieldsObject (received.fields));

    juce::Array<juce::var> fieldOrder;

    for (const auto& field : received.fields)
        fieldOrder.add (field.first);

    e->setProperty ("fieldOrder", fieldOrder);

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

    e->setProperty ("parts", parts);
    e->setProperty ("bodySize", received.bodySize);

    if (received.body.isNotEmpty())
        e->setProperty ("body", received.body);

    if (received.fault.isNotEmpty())
        e->setProperty ("fault", received.fault);

    const std::scoped_lock guard (lock);
    e->setProperty ("sequence", nextSequence++);
    entries.add (entry);
}

void RequestLog::clear()
{
    const std::scoped_lock guard (lock);
    entries.clear();
}

juce::var RequestLog::toJson() const
{
    const std::scoped_lock guard (lock);
    return juce::var (entries);
}
} // namespace larkhelm::devservice
