#include "fx/host/PluginScanThread.h"

namespace tarnwick
{
PluginHost::ScanThread::ScanThread (PluginHost& hostToReport, std::shared_ptr<Catalogue> sharedCatalogue,
                                    std::weak_ptr<bool> hostAliveFlag)
    : juce::Thread ("Tarnwick plug-in scan")
    , host (hostToReport)
    , catalogue (std::move (sharedCatalogue))
    , hostAlive (std::move (hostAliveFlag))
{
}

PluginHost::ScanThread::~ScanThread()
{
    // Never killed: a thread inside a plug-in's code cannot be stopped safely, so wait for its current file.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

juce::String PluginHost::ScanThread::fileBeingExamined() const
{
    // The crash marker holds the full path of the file under examination; the scanner only gives its name.
    juce::StringArray marked;
    marked.addLines (catalogue->scanCrashFile.loadFileAsString());
    marked.removeEmptyStrings();

    if (!marked.isEmpty())
        return marked[marked.size() - 1];

    const juce::ScopedLock lock (fileLock);
    return currentFile;
}

void PluginHost::ScanThread::forgetFileBeingExamined()
{
    const auto file = fileBeingExamined();
    const auto& marker = catalogue->scanCrashFile;
    juce::StringArray marked;
    marked.addLines (marker.loadFileAsString());
    marked.removeEmptyStrings();

    if (file.isEmpty() || !marked.contains (file))
        return;

    marked.removeString (file);
    // As the framework's scanner writes it: UTF-16 with a byte-order mark, CR LF line ends. Should the scan
    // finish the file meanwhile, it writes the same list without the file.
    marker.replaceWithText (marked.joinIntoString ("\n"), true, true);
}

void PluginHost::ScanThread::setFileBeingExamined (const juce::String& file)
{
    const juce::ScopedLock lock (fileLock);
    currentFile = file;
}

void PluginHost::ScanThread::run()
{
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    for (auto* format : catalogue->formatManager.getFormats())
    {
        if (!format->canScanForPlugins())
            continue;

        juce::PluginDirectoryScanner scanner (catalogue->knownList, *format, searchFolders (*format), true,
                                              catalogue->scanCrashFile, true);

        for (;;)
        {
            if (threadShouldExit())
                return; // the list keeps what was added; nothing is posted or written

            setFileBeingExamined (scanner.getNextPluginFileThatWillBeScanned());
            juce::String nameBeingScanned;
            const auto more = scanner.scanNextFile (true, nameBeingScanned);
            setFileBeingExamined ({});

            if (!more)
                break;
        }
    }

    seconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;

    juce::MessageManager::callAsync (
        [weakAlive = hostAlive, hostToReport = &host, elapsed = seconds]
        {
            if (const auto alive = weakAlive.lock(); alive != nullptr && *alive)
                hostToReport->scanFinished (elapsed);
        });
}
} // namespace tarnwick
