#include "app/DownloadsWatcher.h"

#include "model/AudioFileTypes.h"
#include "model/Library.h"
#include "platform/UserFolders.h"

namespace
{
// Only this platform's absolute form is taken; anything else (a relative path, a Windows path carried
// over in an old settings file) means the default folder.
bool isAbsoluteFolderPath (const juce::String& path)
{
    return path.startsWithChar ('/');
}

// −1 when nothing is there any more (removed, or replaced by a folder).
juce::int64 currentSizeBytes (const juce::String& path)
{
    if (path.isEmpty())
        return -1;
    const juce::File file (path);
    return file.existsAsFile() ? file.getSize() : -1;
}
} // namespace

DownloadsWatcher::DownloadsWatcher (tarnwick::Library& libraryToUse, juce::PropertiesFile& settingsToUse,
                                    int tickInterval)
    : library (libraryToUse)
    , settings (settingsToUse)
    , tickIntervalMs (juce::jmax (0, tickInterval))
{
    const auto storedPath = settings.getValue (folderKey);
    watchedFolder = isAbsoluteFolderPath (storedPath) ? juce::File (storedPath) : defaultFolder();

    if (settings.getBoolValue (enabledKey, false))
        start();
}

DownloadsWatcher::~DownloadsWatcher()
{
    stopTimer();
}

//==================================================================================================
void DownloadsWatcher::start()
{
    stop();

    // An empty file is not taken as known: browsers create the final name empty and write the download
    // elsewhere, and knowing the name now would keep the finished file out when it replaces the
    // placeholder. Empty files are never imported, so nothing of the old contents gets in either.
    knownNames.clear();
    // A listed name that names nothing was not UTF-8 text: it stays out, as it was there before.
    for (const auto& file : audioFilesIn (watchedFolder))
        if (file.getSize() > 0 || !file.exists())
            knownNames.insert (file.getFileName());

    if (watchedFolder.isDirectory())
    {
        isWatching = true;
        if (tickIntervalMs > 0)
            startTimer (tickIntervalMs);
    }
    sendChangeMessage();
}

void DownloadsWatcher::stop()
{
    stopTimer();
    pendingFiles.clear();
    isWatching = false;
    sendChangeMessage();
}

void DownloadsWatcher::setFolder (const juce::File& newFolder)
{
    watchedFolder = newFolder;
    settings.setValue (folderKey, newFolder.getFullPathName());
    if (isWatching)
        start();
    sendChangeMessage();
}

void DownloadsWatcher::setEnabled (bool shouldWatch)
{
    settings.setValue (enabledKey, shouldWatch);
    if (shouldWatch)
        start();
    else
        stop();
}

//==================================================================================================
void DownloadsWatcher::timerCallback()
{
    tick();
}

void DownloadsWatcher::tick()
{
    if (!isWatching)
        return;

    for (const auto& file : audioFilesIn (watchedFolder))
    {
        const auto name = file.getFileName();
        if (knownNames.count (name) == 0 && pendingFiles.count (name) == 0)
            pendingFiles.emplace (name, Pending {file.getFullPathName(), -1, 0});
    }

    // A file is imported only once two looks a tick apart saw the same size above zero: a download still
    // being written, or an empty placeholder, waits however long it takes.
    bool imported = false;
    for (auto entry = pendingFiles.begin(); entry != pendingFiles.end();)
    {
        auto& [name, pending] = *entry;
        const auto sizeBytes = currentSizeBytes (pending.path);

        if (sizeBytes > 0 && sizeBytes == pending.previousSizeBytes)
        {
            imported = importPending (name, pending) || imported;
            entry = pendingFiles.erase (entry);
            continue;
        }

        if (sizeBytes < 0)
        {
            // Listed but not there by that name: a name that isn't UTF-8 text. The library says so, once.
            if (pending.ticks == 0 && pending.path.containsChar (0xfffd))
            {
                library.importFiles (juce::StringArray {pending.path});
                knownNames.insert (name);
            }
            entry = pendingFiles.erase (entry); // gone: new again should it come back
            continue;
        }

        pending.previousSizeBytes = sizeBytes;
        ++pending.ticks;
        ++entry;
    }

    if (imported)
    {
        library.save();
        sendChangeMessage();
    }
}

bool DownloadsWatcher::importPending (const juce::String& name, const Pending& entry)
{
    library.importFiles (juce::StringArray {entry.path});
    auto* track = library.findTrackByPath (entry.path);
    if (track == nullptr)
        return false; // not remembered: the file is tried again as a new one

    knownNames.insert (name);
    if (track->sourceURL.isEmpty())
        track->sourceURL = entry.path;
    recentTrackIds.insert (0, track->id);
    return true;
}

//==================================================================================================
juce::Array<juce::File> DownloadsWatcher::audioFilesIn (const juce::File& folder)
{
    juce::Array<juce::File> audioFiles;
    if (!folder.isDirectory())
        return audioFiles;

    // Without ignoreHiddenFiles, so hidden files are listed too.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (tarnwick::isSupportedAudioFile (file))
            audioFiles.add (file);
    return audioFiles;
}

juce::File DownloadsWatcher::defaultFolder()
{
    return tarnwick::platform::userDownloadsFolder();
}
