#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class ServiceSession;

/** What every plug-in instance of the process shares: the settings store, which holds
    the token, and the service session with the catalogue and the asset downloader.

    Held through juce::SharedResourcePointer by the instances that need it: made with the
    first, ended with the last, which joins every thread it started. Each part is made on
    first use, so a holder that never opens a window starts no thread and asks no
    keyring. The stored token is read on the settings store's own thread (see
    ServiceSession::windowOpened()). Message thread only.
*/
class SharedService final
{
public:
    SharedService();

    /** Ends the session (cancelling its request and joining its downloader), then the
        store, which saves what is pending and finishes its keyring writes.
    */
    ~SharedService();

    /** The settings store, made on first use without asking the keyring. */
    juce::PropertiesFile& getSettings();

    /** The session, made on first use. */
    ServiceSession& getSession();

    /** Saves the settings store's pending changes, if it was ever made. */
    void saveSettingsIfOpen();

private:
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<ServiceSession> session; // after the store: it goes first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedService)
};
