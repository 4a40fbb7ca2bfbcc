// Applies an LV2 plug-in to an audio file block by block, the way a host runs it. The
// plug-in is found and loaded by Lilv (so LV2_PATH decides where it comes from) and gets
// what a JUCE plug-in requires of its host, which Lilv's own lv2apply does not offer: a
// URID map, the options interface with the maximum block length, bounded block lengths,
// and sequence buffers on its atom ports. Control inputs keep their default values.
//
// Usage: larkhelm-lv2-apply PLUGIN_URI IN_FILE OUT_FILE [BLOCK_FRAMES]
// The output file has the input's format and one channel per audio output of the plug-in.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
// Gives each URI a small number and finds the URI again from that number. The plug-in reaches both
// directions through the two C structs below, and the host uses the same map for its own types, so
// both sides agree on the numbers.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        // Ids count up from 1 because LV2 reserves 0 for "no id": the first URI gets 1, the second
        // 2. A URI seen before keeps its entry, and the new number is dropped.
        const auto [entry, inserted] = ids.try_emplace (uri, static_cast<LV2_URID> (uris.size() + 1));

        // Recording only new entries keeps uris in step with ids, so that id n is always found at
        // index n - 1.
        if (inserted)
            uris.push_back (&entry->first);

        return entry->second;
    }

    const char* unmap (LV2_URID id) const
    {
        // Zero and numbers not handed out yet give null instead of reading outside the vector.
        return id >= 1 && id <= uris.size() ? uris[id - 1]->c_str() : nullptr;
    }

    // The handle is this object's own address, so a copied or moved map would still call back into
    // the old one. Keep it in place while a plug-in uses it.
    LV2_URID_Map mapData { this, [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); } };
    LV2_URID_Unmap unmapData { this, [] (LV2_URID_Unmap_Handle handle, LV2_URID id) { return static_cast<const UridMap*> (handle)->unmap (id); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<const std::string*> uris; // keys of ids, which never move
};

/** An atom sequence port's buffer, 64-bit aligned as the atom extension asks. */
struct AtomBuffer
{
    // In bytes: 8192 / 8 makes 1024 elements of uint64_t, whose type provides the alignment.
    static constexpr uint32_t capacity = 8192;
    std::vector<uint64_t> storage = std::vector<uint64_t> (capacity / sizeof (uint64_t));

    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }

    // An input carries an empty sequence; an output offers its whole space as a chunk.
    void prepare (bool isInput, LV2_URID sequenceType, LV2_URID chunkType)
    {
        auto* seq = sequence();
        // An atom's size leaves out its own 8-byte header. An empty sequence thus has size 8, just
        // the body's unit and pad, and an output offers 8192 - 8 = 8184 bytes.
        seq->atom.size = isInput ? static_cast<uint32_t> (sizeof (LV2_Atom_Sequence_Body))
                                 : static_cast<uint32_t> (capacity - sizeof (LV2_Atom));
        seq->atom.type = isInput ? sequenceType : chunkType;
        seq->body.unit = 0;
        seq->body.pad = 0;
    }
};

enum class PortKind
{
    audio,
    control,
    atom,
    unused
};

// Holds the memory for one plug-in port; kind decides which of the members gets connected. The
// plug-in keeps the address, so a port must not move, nor its audio be resized, once connected.
struct Port
{
    PortKind kind = PortKind::unused;
    bool isInput = false;
    float value = 0.0f;
    std::vector<float> audio;
    AtomBuffer atom;
};

// Returns the exit code, so that main can report and leave in one statement.
int fail (const std::string& message)
{
    std::fprintf (stderr, "larkhelm-lv2-apply: %s\n", message.c_str());
    return 1;
}

/** Lilv's world with every plug-in on LV2_PATH, and the nodes made from it. */
struct World
{
    // The world member is initialised before this body runs, although it is declared further down.
    World() { lilv_world_load_all (world); }

    ~World()
    {
        // The nodes were made from the world, so they are freed before it.
        for (auto* node : nodes)
            lilv_node_free (node);

        lilv_world_free (world);
    }

    // The node stays owned by this object, and callers must not free it.
    LilvNode* uri (const char* text) { return nodes.emplace_back (lilv_new_uri (world, text)); }

    LilvWorld* world = lilv_world_new();
    std::vector<LilvNode*> nodes;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4 || argc > 5)
    {
        std::fprintf (stderr, "usage: larkhelm-lv2-apply PLUGIN_URI IN_FILE OUT_FILE [BLOCK_FRAMES]\n");
        // Wrong usage exits with 2, failures later on with 1.
        return 2;
    }

    const char* pluginUri = argv[1];
    const char* inPath = argv[2];
    const char* outPath = argv[3];
    // atoi gives 0 for text that is not a number, which the check below then refuses.
    const auto blockFrames = static_cast<int32_t> (argc == 5 ? std::atoi (argv[4]) : 512);

    if (blockFrames < 1)
        return fail ("the block size must be at least one frame");

    World world;
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.world), world.uri (pluginUri));

    if (plugin == nullptr)
        return fail (std::string ("no plug-in <") + pluginUri + "> on LV2_PATH");

    SF_INFO inInfo {};
    auto* inFile = sf_open (inPath, SFM_READ, &inInfo);

    if (inFile == nullptr)
        return fail (std::string ("cannot read ") + inPath + ": " + sf_strerror (nullptr));

    auto* inputClass = world.uri (LV2_CORE__InputPort);
    auto* audioClass = world.uri (LV2_CORE__AudioPort);
    auto* controlClass = world.uri (LV2_CORE__ControlPort);
    auto* atomClass = world.uri (LV2_ATOM__AtomPort);
    auto* optionalProperty = world.uri (LV2_CORE__connectionOptional);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    // Sized once and never grown, because audioIns, audioOuts and the plug-in all keep pointers
    // into it.
    std::vector<Port> ports (numPorts);
    std::vector<Port*> audioIns, audioOuts;

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* lilvPort = lilv_plugin_get_port_by_index (plugin, i);
        auto& port = ports[i];
        port.isInput = lilv_port_is_a (plugin, lilvPort, inputClass);

        if (lilv_port_is_a (plugin, lilvPort, audioClass))
        {
            port.kind = PortKind::audio;
            // One full block, the most that a single run is given.
            port.audio.resize (static_cast<size_t> (blockFrames));
            (port.isInput ? audioIns : audioOuts).push_back (&port);
        }
        else if (lilv_port_is_a (plugin, lilvPort, controlClass))
        {
            port.kind = PortKind::control;
            // Lilv reports NaN for a port without a default, and that must not reach the plug-in
            // as a value.
            port.value = std::isnan (defaults[i]) ? 0.0f : defaults[i];
        }
        else if (lilv_port_is_a (plugin, lilvPort, atomClass))
        {
            port.kind = PortKind::atom;
        }
        else if (! lilv_port_has_property (plugin, lilvPort, optionalProperty))
        {
            // An unknown port type is accepted only if the plug-in marks the connection as
            // optional; such a port stays unused.
            return fail ("port " + std::to_string (i) + " has a type this host does not know");
        }
    }

    // From here on audioIns.size() equals the file's channel count, which the de-interleaving
    // below relies on.
    if (inInfo.channels != static_cast<int> (audioIns.size()))
        return fail (std::to_string (inInfo.channels) + " channels in the file, "
                     + std::to_string (audioIns.size()) + " audio inputs on the plug-in");

    UridMap urids;
    const auto sequenceType = urids.map (LV2_ATOM__Sequence);
    const auto chunkType = urids.map (LV2_ATOM__Chunk);
    const auto intType = urids.map (LV2_ATOM__Int);
    const auto floatType = urids.map (LV2_ATOM__Float);
    const int32_t minBlock = 1;
    const auto sampleRate = static_cast<float> (inInfo.samplerate);

    // The entries hold pointers to minBlock, blockFrames and sampleRate, not copies, so those
    // variables must outlive the instance. The zeroed entry marks the end of the list.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockFrames },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &blockFrames },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    const LV2_Feature mapFeature { LV2_URID__map, &urids.mapData };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapData };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The plug-in finds the end of this list by its null pointer.
    const LV2_Feature* const features[] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    auto* instance = lilv_plugin_instantiate (plugin, inInfo.samplerate, features);

    if (instance == nullptr)
        return fail ("the plug-in did not instantiate");

    // Connecting once is enough: the buffers stay where they are and are refilled for each block.
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        auto& port = ports[i];

        switch (port.kind)
        {
            case PortKind::audio: lilv_instance_connect_port (instance, i, port.audio.data()); break;
            case PortKind::control: lilv_instance_connect_port (instance, i, &port.value); break;
            case PortKind::atom: lilv_instance_connect_port (instance, i, port.atom.sequence()); break;
            // Null tells the plug-in that an optional port is not connected.
            case PortKind::unused: lilv_instance_connect_port (instance, i, nullptr); break;
        }
    }

    SF_INFO outInfo = inInfo;
    // Format and sample rate come from the input; only the channel count follows the plug-in.
    outInfo.channels = static_cast<int> (audioOuts.size());
    auto* outFile = sf_open (outPath, SFM_WRITE, &outInfo);

    if (outFile == nullptr)
        return fail (std::string ("cannot write ") + outPath + ": " + sf_strerror (nullptr));

    std::vector<float> interleavedIn (static_cast<size_t> (blockFrames * inInfo.channels));
    std::vector<float> interleavedOut (static_cast<size_t> (blockFrames) * audioOuts.size());

    lilv_instance_activate (instance);

    for (;;)
    {
        // Counts frames, not samples, and the last block may be shorter: 1200 frames in blocks of
        // 512 arrive as 512, 512 and 176.
        const auto frames = sf_readf_float (inFile, interleavedIn.data(), blockFrames);

        if (frames <= 0)
            break;

        // Splits the file's interleaved samples into one buffer per port. In stereo, frame 3 of
        // channel 1 is at 3 * 2 + 1 = 7.
        for (sf_count_t f = 0; f < frames; ++f)
            for (size_t c = 0; c < audioIns.size(); ++c)
                audioIns[c]->audio[static_cast<size_t> (f)] = interleavedIn[static_cast<size_t> (f) * audioIns.size() + c];

        // Needed before every run, since the plug-in overwrites the size and type of its output
        // atoms, and the next run must see the full space again.
        for (auto& port : ports)
            if (port.kind == PortKind::atom)
                port.atom.prepare (port.isInput, sequenceType, chunkType);

        // Passes the frames actually read, so the plug-in never processes stale samples left
        // behind a short last block.
        lilv_instance_run (instance, static_cast<uint32_t> (frames));

        for (sf_count_t f = 0; f < frames; ++f)
            for (size_t c = 0; c < audioOuts.size(); ++c)
                interleavedOut[static_cast<size_t> (f) * audioOuts.size() + c] = audioOuts[c]->audio[static_cast<size_t> (f)];

        // A short write, such as on a full disk, ends the program with an error.
        if (sf_writef_float (outFile, interleavedOut.data(), frames) != frames)
            return fail (std::string ("cannot write ") + outPath);
    }

    // The instance goes first, while the ports, options and Lilv world it depends on still exist;
    // those are released when main returns.
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    sf_close (outFile);
    sf_close (inFile);
    return 0;
}
