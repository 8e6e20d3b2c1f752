#include "app/DownloadsWatcher.h"

#include "model/AudioFileTypes.h"
#include "model/FileReads.h"
#include "model/Library.h"
#include "platform/UserFolders.h"

#include <vector>

namespace
{
// Only this platform's absolute form is taken; anything else (a relative path, a Windows path carried
// over in an old settings file) means the default folder.
bool isAbsoluteFolderPath (const juce::String& path)
{
    return path.startsWithChar ('/');
}

// −1 when nothing is there any more (removed, or replaced by a folder). It reads the drive.
juce::int64 currentSizeBytes (const juce::String& path)
{
    if (path.isEmpty())
        return -1;
    const juce::File file (path);
    return file.existsAsFile() ? file.getSize() : -1;
}
} // namespace

/** What one look at the folder found, made on the look's own thread. */
struct DownloadsWatcher::Look
{
    juce::uint32 number = 0;
    bool first = false;
    // The first look: whether the folder is one, and the names of the audio files there then.
    bool folderIsAFolder = false;
    std::set<juce::String> namesThere;
    // The later looks: the files neither known nor pending (name, full path), and the sizes of those and of the
    // pending files by full path (−1: nothing there by that name).
    std::vector<std::pair<juce::String, juce::String>> arrived;
    std::map<juce::String, juce::int64> sizesByPath;
};

DownloadsWatcher::DownloadsWatcher (tarnwick::Library& libraryToUse, juce::PropertiesFile& settingsToUse,
                                    int tickInterval, std::function<double()> clock)
    : library (libraryToUse)
    , settings (settingsToUse)
    , tickIntervalMs (juce::jmax (0, tickInterval))
    , clockMs (clock ? std::move (clock) : [] { return juce::Time::getMillisecondCounterHiRes(); })
{
    const auto storedPath = settings.getValue (folderKey);
    watchedFolder = isAbsoluteFolderPath (storedPath) ? juce::File (storedPath) : defaultFolder();

    if (settings.getBoolValue (enabledKey, false))
        start();
}

DownloadsWatcher::~DownloadsWatcher()
{
    alive->store (false);
    stopTimer();
}

//==================================================================================================
void DownloadsWatcher::start()
{
    stop();

    knownNames.clear();
    firstLookOut = startLook(); // without a thread to look with it stays stopped, as on a folder that isn't there
    if (firstLookOut && tickIntervalMs > 0)
        startTimer (tickIntervalMs); // the ticks judge the drive while the first look is out
    sendChangeMessage();
}

void DownloadsWatcher::stop()
{
    stopTimer();
    pendingFiles.clear();
    isWatching = false;
    firstLookOut = false;
    lookOut = false; // whatever it finds no longer counts
    driveAnswering = true;
    sendChangeMessage();
}

void DownloadsWatcher::setFolder (const juce::File& newFolder)
{
    watchedFolder = newFolder;
    settings.setValue (folderKey, newFolder.getFullPathName());
    if (running())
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
    if (!running())
        return;

    if (!lookOut)
    {
        (void) startLook();
        return;
    }

    // The last look hasn't come back: no other starts behind it, and the drive is judged by how long it has been out.
    if (driveAnswering && clockMs() - lookStartedMs >= tarnwick::driveAnswerPatienceMs)
    {
        driveAnswering = false;
        sendChangeMessage();
    }
}

bool DownloadsWatcher::startLook()
{
    const auto number = ++latestLook;
    const auto first = !isWatching;

    // Copies: the look shares nothing with the watcher, which may be gone before it comes back.
    auto namesSeen = knownNames;
    std::vector<juce::String> pendingPaths;
    for (const auto& [name, entry] : pendingFiles)
    {
        namesSeen.insert (name);
        pendingPaths.push_back (entry.path);
    }

    const auto started = looks.start (
        "Tarnwick downloads look",
        [folder = watchedFolder, first, number, namesSeen = std::move (namesSeen),
         pendingPaths = std::move (pendingPaths), stopping = looks.stopFlag(), flag = alive, watcher = this]
        {
            Look look;
            look.number = number;
            look.first = first;
            for (const auto& file : audioFilesIn (folder))
            {
                if (stopping->load())
                    return;
                const auto name = file.getFileName();
                // An empty file is not taken as known: browsers create the final name empty and write the download
                // elsewhere, and knowing the name now would keep the finished file out when it replaces the
                // placeholder. Empty files are never imported, so nothing of the old contents gets in either. A
                // listed name that names nothing was not UTF-8 text: it stays out, as it was there before.
                if (first && (file.getSize() > 0 || !file.exists()))
                    look.namesThere.insert (name);
                if (!first && namesSeen.count (name) == 0)
                {
                    look.arrived.emplace_back (name, file.getFullPathName());
                    look.sizesByPath[file.getFullPathName()] = currentSizeBytes (file.getFullPathName());
                }
            }
            for (const auto& path : pendingPaths)
                look.sizesByPath[path] = currentSizeBytes (path);
            look.folderIsAFolder = first && folder.isDirectory();

            juce::MessageManager::callAsync (
                [look = std::move (look), flag, watcher]
                {
                    if (flag->load())
                        watcher->lookCameBack (look);
                });
        });

    lookOut = started;
    lookStartedMs = clockMs();
    return started;
}

void DownloadsWatcher::lookCameBack (const Look& look)
{
    if (!lookOut || look.number != latestLook)
        return; // stopped or restarted since

    lookOut = false;
    const auto driveWasSaidNotToAnswer = !driveAnswering;
    driveAnswering = true;

    if (look.first)
        takeFirstLook (look);
    else
        takeTickLook (look);

    if (driveWasSaidNotToAnswer)
        sendChangeMessage();
}

void DownloadsWatcher::takeFirstLook (const Look& look)
{
    firstLookOut = false;
    knownNames = look.namesThere;
    if (look.folderIsAFolder)
    {
        isWatching = true;
        return;
    }
    stopTimer();
    sendChangeMessage(); // no folder there: stopped
}

void DownloadsWatcher::takeTickLook (const Look& look)
{
    for (const auto& [name, path] : look.arrived)
        if (knownNames.count (name) == 0 && pendingFiles.count (name) == 0)
            pendingFiles.emplace (name, Pending {path, -1, 0});

    // A file is imported only once two looks a tick apart saw the same size above zero: a download still being
    // written, or an empty placeholder, waits however long it takes.
    bool imported = false;
    for (auto entry = pendingFiles.begin(); entry != pendingFiles.end();)
    {
        auto& [name, pending] = *entry;
        const auto looked = look.sizesByPath.find (pending.path);
        if (looked == look.sizesByPath.end())
        {
            ++entry;
            continue;
        }
        const auto sizeBytes = looked->second;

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
