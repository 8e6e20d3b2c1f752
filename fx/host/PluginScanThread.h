// The background scan that fills the host's known list: the framework's directory scanner over each scannable
// format's folders, with the crash marker and the blacklist. It stops only between two files, never by force,
// and uses nothing of the host but the shared catalogue, so a host that goes while a file is being examined
// leaves the scan what it needs.
#pragma once

#include "fx/host/PluginHost.h"

namespace tarnwick
{
class PluginHost::ScanThread final : public juce::Thread
{
public:
    ScanThread (PluginHost& host, std::shared_ptr<Catalogue> catalogue, std::weak_ptr<bool> hostAlive);
    ~ScanThread() override;

    void run() override;

    /** The file being examined, or empty between files. Any thread. */
    juce::String fileBeingExamined() const;
    /** Takes the file being examined out of the crash marker: the program is leaving the scan inside that file,
        which did not crash it. Message thread, at shut-down. */
    void forgetFileBeingExamined();

    double seconds = 0.0;

private:
    void setFileBeingExamined (const juce::String& file);

    PluginHost& host; // reached only through the posted completion, which checks hostAlive first
    std::shared_ptr<Catalogue> catalogue;
    std::weak_ptr<bool> hostAlive;
    juce::CriticalSection fileLock;
    juce::String currentFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanThread)
};
} // namespace tarnwick
