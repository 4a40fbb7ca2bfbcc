/*
 * Loads the plug-in's shared object directly and checks what it publishes to a host. One test
 * calls the entry and exit points repeatedly; the other enters the module, takes its factory, asks
 * that for the extended interface and compares each class record with a table. The order matters:
 * entry comes before the factory is used, the references are released before exit, and the library
 * is unloaded last.
 */
#include <gtest/gtest.h>

#include "PluginHost.h"

#include <dlfcn.h>

// The factory is read through its binary interface, as a host that knows nothing of
// JUCE would read it. The declarations mirror the VST3 SDK's on Linux.
namespace vst
{
using TUID = char[16];
using tresult = int;

// Calls go through the vtable by position, so the order of the virtual methods is the contract
// here. Adding, moving or removing one, even a virtual destructor, would make later calls land on
// the wrong function.
struct FUnknown
{
    virtual tresult queryInterface (const TUID iid, void** object) = 0;
    virtual unsigned int addRef() = 0;
    virtual unsigned int release() = 0;
};

// The module writes straight into this memory, so field order and array sizes must match its own
// layout exactly.
struct PFactoryInfo
{
    char vendor[64];
    char url[256];
    char email[128];
    int flags;
};

struct PClassInfo
{
    TUID cid;
    int cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2
{
    TUID cid;
    int cardinality;
    char category[32];
    char name[64];
    unsigned int classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

struct IPluginFactory : FUnknown
{
    virtual tresult getFactoryInfo (PFactoryInfo*) = 0;
    virtual int countClasses() = 0;
    virtual tresult getClassInfo (int index, PClassInfo*) = 0;
    virtual tresult createInstance (const char* cid, const char* iid, void** object) = 0;
};

// Its one method comes after the seven inherited slots, three from FUnknown and four from
// IPluginFactory.
struct IPluginFactory2 : IPluginFactory
{
    virtual tresult getClassInfo2 (int index, PClassInfo2*) = 0;
};

constexpr tresult ok = 0;

// Writes each word with its highest byte first, whatever the machine's byte order: 0xABCDEF01 as
// the first word gives AB, CD, EF, 01 in out[0] to out[3], and the second word starts at out[4].
void makeUid (TUID out, juce::uint32 a, juce::uint32 b, juce::uint32 c, juce::uint32 d)
{
    const juce::uint32 words[] = { a, b, c, d };
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            out[w * 4 + i] = (char) ((words[w] >> (24 - 8 * i)) & 0xff);
}

// Packs four characters with the first in the top byte, so "Lkhm" becomes 0x4C6B686D. The unsigned
// char casts keep a byte above 0x7F from sign-extending over the others.
juce::uint32 fourCC (const char* code)
{
    return ((juce::uint32) (unsigned char) code[0] << 24) | ((juce::uint32) (unsigned char) code[1] << 16)
         | ((juce::uint32) (unsigned char) code[2] << 8) | (juce::uint32) (unsigned char) code[3];
}
} // namespace vst

namespace
{
struct LoadedModule
{
    LoadedModule()
    {
        const auto binary = larkhelm::host::pluginBundle().getChildFile ("Contents/x86_64-linux/Larkhelm.so");
        // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. On failure all
        // the pointers stay null, which the tests assert on before calling through them.
        handle = ::dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        moduleEntry = reinterpret_cast<bool (*) (void*)> (::dlsym (handle, "ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()> (::dlsym (handle, "ModuleExit"));
        getFactory = reinterpret_cast<vst::IPluginFactory* (*) ()> (::dlsym (handle, "GetPluginFactory"));
    }

    ~LoadedModule()
    {
        if (handle != nullptr)
            ::dlclose (handle);
    }

    void* handle = nullptr;
    bool (*moduleEntry) (void*) = nullptr;
    bool (*moduleExit)() = nullptr;
    vst::IPluginFactory* (*getFactory)() = nullptr;
};

// The length is capped at the field's size, so a field filled to its last byte without a
// terminator is not read past its end.
juce::String text (const char* chars, size_t size)
{
    return juce::String::fromUTF8 (chars, (int) strnlen (chars, size));
}
} // namespace

TEST (Vst3Factory, ExportsEntryPointsThatAlwaysSucceed)
{
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr) << ::dlerror();
    ASSERT_NE (module.moduleEntry, nullptr);
    ASSERT_NE (module.moduleExit, nullptr);
    ASSERT_NE (module.getFactory, nullptr);

    // All three entries come before the first exit, so the module is entered again while already
    // active, and each entry is then matched by an exit.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (module.moduleEntry (module.handle));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (module.moduleExit());
}

TEST (Vst3Factory, PublishesTheIdentityAndThreeClasses)
{
    LoadedModule module;
    ASSERT_NE (module.getFactory, nullptr);
    ASSERT_TRUE (module.moduleEntry (module.handle));

    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);

    vst::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), vst::ok);
    EXPECT_EQ (text (info.vendor, sizeof (info.vendor)), "Larkhelm");
    EXPECT_EQ (text (info.url, sizeof (info.url)), "");
    EXPECT_EQ (text (info.email, sizeof (info.email)), "");
    EXPECT_EQ (info.flags, 16);

    vst::TUID factory2Id;
    vst::makeUid (factory2Id, 0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    vst::IPluginFactory2* factory2 = nullptr;
    // A successful query hands back a reference of its own, which is why both factory pointers are
    // released at the end.
    ASSERT_EQ (factory->queryInterface (factory2Id, reinterpret_cast<void**> (&factory2)), vst::ok);
    ASSERT_NE (factory2, nullptr);

    struct Expected
    {
        const char* category;
        juce::uint32 secondWord;
        const char* subCategories;
    };

    // JUCE 8.0.6 lists the classes in this order.
    const Expected expected[] = {
        { "Audio Module Class", 0x9182FAEB, "Fx" },
        { "Component Controller Class", 0x1234ABCD, "Fx" },
        { "Plugin Compatibility Class", 0xC0DEF00D, "" },
    };

    ASSERT_EQ (factory->countClasses(), 3);

    for (int i = 0; i < 3; ++i)
    {
        vst::PClassInfo2 c {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), vst::ok);

        vst::TUID id;
        // The three class IDs differ only in their second word; the first, third and fourth are
        // shared, so bytes 4 to 7 tell the classes apart.
        vst::makeUid (id, 0xABCDEF01, expected[i].secondWord, vst::fourCC ("Lkhm"), vst::fourCC ("Lrk0"));

        EXPECT_EQ (std::memcmp (c.cid, id, 16), 0) << "class " << i;
        EXPECT_EQ (text (c.category, sizeof (c.category)), expected[i].category);
        EXPECT_EQ (text (c.name, sizeof (c.name)), "Larkhelm");
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF) << "many instances";
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_EQ (text (c.subCategories, sizeof (c.subCategories)), expected[i].subCategories);
        EXPECT_EQ (text (c.vendor, sizeof (c.vendor)), "Larkhelm");
        EXPECT_EQ (text (c.version, sizeof (c.version)), "0.1.0");
        EXPECT_TRUE (text (c.sdkVersion, sizeof (c.sdkVersion)).startsWith ("VST 3.7"));
    }

    // Both references go while the module is still entered and loaded, because release() runs code
    // inside it; the destructor of the local module object unloads the library only after this.
    factory2->release();
    factory->release();
    EXPECT_TRUE (module.moduleExit());
}
