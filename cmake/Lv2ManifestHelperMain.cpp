// Starts JUCE's LV2 manifest helper in a sandbox (see Lv2.cmake). The
// helper constructs the plug-in's processor and editor at build time: with an empty
// home folder there is no stored token, so nothing goes over the network; without a
// session bus the builder's keyring is neither read nor asked to unlock; without a
// display the build behaves the same on a desktop and on a headless machine.
#include <cstdlib>
#include <filesystem>
#include <system_error>

int juceLv2ManifestHelperMain (int argc, const char** argv);

int main (int argc, const char** argv)
{
    const std::filesystem::path home { LARKHELM_LV2_HELPER_HOME };
    std::error_code ignored;
    std::filesystem::create_directories (home, ignored);

    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv ("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);

    for (const auto* name : { "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY" })
        unsetenv (name);

    return juceLv2ManifestHelperMain (argc, argv);
}
