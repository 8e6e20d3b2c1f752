#include "app/AppState.h"

#include "app/EnvironmentVariable.h"
#include "app/WarningBox.h"
#include "app/settings/BuiltInSettingsPages.h"
#include "app/statistics/AnalyticsService.h"
#include "model/Analytics.h"
#include "model/DataFolder.h"
#include "model/PropertiesFileCheck.h"
#include "model/UnreadableData.h"

namespace
{
/** Moves a settings file that can't be read out of the framework's way, keeping it for the user, or leaves
    out the values in it that can't, keeping the file as it was beside it. False when it had to stay as it is. */
bool keepUnreadableSettingsAside (const juce::File& file)
{
    const auto check = tarnwick::checkPropertiesFile (file);
    if (check.problem.isEmpty() && check.unreadableValues.empty())
        return true;

    const auto name = file.getFileName();
    if (check.problem.isNotEmpty())
    {
        juce::File keptAs;
        const auto moved = tarnwick::moveAside (file, keptAs);
        tarnwick::reportUnreadableData (
            "The settings file " + file.getFullPathName() + " couldn't be read: " + check.problem + ". " +
            (moved.wasOk() ? "It was moved to " + keptAs.getFileName() +
                                 " beside it, and the program started with default settings."
                           : "It couldn't be moved aside (" + moved.getErrorMessage() +
                                 "), so the program runs with default settings and saves none."));
        return moved.wasOk();
    }

    juce::String sentences;
    for (const auto& value : check.unreadableValues)
        sentences << "The stored value \"" << value.name << "\" in " << name << " couldn't be read: " << value.problem
                  << ". ";
    juce::File copy;
    auto kept = tarnwick::copyAside (file, copy);
    // Written whole beside the file and moved over it: a failed write leaves the file as it was.
    if (kept.wasOk() && !file.replaceWithText (check.textWithoutThem, false, false, nullptr))
        kept = juce::Result::fail ("couldn't write " + file.getFullPathName());
    tarnwick::reportUnreadableData (
        sentences + (kept.wasOk() ? "The file as it was is kept as " + copy.getFileName() +
                                        " beside it, and the program started with the other settings."
                                  : "The file couldn't be changed (" + kept.getErrorMessage() +
                                        "), so the program runs with default settings and saves none."));
    return kept.wasOk();
}

const char* screenName (int screen)
{
    switch (screen)
    {
        case AppState::libraryScreen:
            return "library";
        case AppState::mixEditorScreen:
            return "mix_editor";
        default:
            return "live_decks";
    }
}
} // namespace

AppState::AppState (std::unique_ptr<juce::AudioIODeviceType> deviceType,
                    std::shared_ptr<tarnwick::TrackAnalyser> analyser)
    : library (std::move (analyser))
    , engine (std::move (deviceType))
    , preview (engine)
    , stems (library)
{
    // Right after the stem service, as its page belongs to it, and before any window can open.
    registerBuiltInSettingsPages();
    applyStartScreen();
    library.onImportRefused = [] (const juce::StringArray& sentences)
    { showWarningBox ("Import music", sentences.joinIntoString ("\n\n")); };
    applyStartImport();

    if (!library.mixes.empty())
        currentMixId = library.mixes.front().id;

    stems.attachSettings (settings());
    library.onTrackAddedToMix = [this] (const juce::String& trackId) { queueStemSplit (trackId); };
    downloadsWatcher();
}

AppState::~AppState()
{
    preview.stop();
    watcher.reset();
    // A change made less than the save delay before the end would otherwise be lost with the timer.
    if (settingsFile != nullptr)
        settingsFile->saveIfNeeded();
    // The statistics keep a pointer to the settings file they were started with; that file dies here.
    if (settingsFile != nullptr && Analytics::state().settings == settingsFile.get())
        Analytics::detach();
    library.onTrackAddedToMix = nullptr;
    library.onImportRefused = nullptr;
}

void AppState::saveBeforeQuit()
{
    library.noteQuit();
    if (settingsFile != nullptr)
        settingsFile->saveIfNeeded();
    library.waitUntilSaved();
}

//==================================================================================================
void AppState::applyStartScreen()
{
    // Exact text only: "Editor" or "decks " leave the library showing. Neither an event nor a broadcast.
    const auto requested = environmentVariable ("TARNWICK_SCREEN");
    if (requested.isEmpty())
        return;
    screen = requested == "editor" ? mixEditorScreen : requested == "decks" ? liveDecksScreen : libraryScreen;
}

void AppState::applyStartImport()
{
    const auto requested = environmentVariable ("TARNWICK_IMPORT");
    if (requested.isEmpty())
        return;
    // A relative path counts from the working folder; an absolute one stays as it is.
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (requested);
    library.importFiles (juce::StringArray (target.getFullPathName()));
}

void AppState::queueStemSplit (const juce::String& trackId)
{
    const int stemCount = stems.effectiveStemCount();
    // Without the model nothing is queued and nothing is shown; the user installs it from the settings.
    if (StemService::modelMissingMessage (stemCount).isNotEmpty())
        return;
    stems.split (juce::StringArray (trackId), stemCount, false);
}

//==================================================================================================
juce::File AppState::settingsFileLocation()
{
    return tarnwick::dataFolder().getChildFile ("settings.xml");
}

juce::PropertiesFile::Options AppState::settingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = {};
    options.filenameSuffix = {};
    options.folderName = {};
    options.osxLibrarySubFolder = {};
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = settingsSaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::PropertiesFile& AppState::settings()
{
    if (settingsFile == nullptr)
    {
        // The framework's reader would take the file down with the program, or lose it at the first save.
        const auto file = settingsFileLocation();
        settingsFile = std::make_unique<juce::PropertiesFile> (keepUnreadableSettingsAside (file) ? file : juce::File(),
                                                               settingsFileOptions());
    }
    return *settingsFile;
}

DownloadsWatcher& AppState::downloadsWatcher()
{
    if (watcher == nullptr)
        watcher = std::make_unique<DownloadsWatcher> (library, settings());
    return *watcher;
}

//==================================================================================================
void AppState::setScreen (int newScreen)
{
    if (newScreen == screen)
        return;
    screen = newScreen;

    juce::NamedValueSet parameters;
    parameters.set ("screen_name", juce::String (screenName (newScreen)));
    Analytics::send ("screen_view", parameters);

    if (newScreen != libraryScreen)
        preview.stop();
    sendChangeMessage();
}

void AppState::openMix (const juce::String& mixId)
{
    currentMixId = mixId;
    screen = mixEditorScreen;
    preview.stop();
    sendChangeMessage();
}

juce::String AppState::helpTopic() const
{
    switch (screen)
    {
        case libraryScreen:
            return findMusicShown ? "find-music" : "library";
        case mixEditorScreen:
            return "mix-editor";
        case liveDecksScreen:
            return "live-decks";
        default:
            return "getting-started";
    }
}

void AppState::chooseImport()
{
    const auto musicFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    const auto startFolder = musicFolder.isDirectory() ? musicFolder : juce::File();

    importChooser = std::make_unique<juce::FileChooser> (
        "Import music", startFolder, "*.mp3;*.m4a;*.aac;*.wav;*.aif;*.aiff;*.flac;*.caf;*.ogg", true);

    constexpr int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::canSelectDirectories |
                          juce::FileBrowserComponent::canSelectMultipleItems;
    // The chooser is a member, so it cannot call back into a destroyed state.
    importChooser->launchAsync (flags,
                                [this] (const juce::FileChooser& chooser)
                                {
                                    juce::StringArray paths;
                                    for (const auto& chosen : chooser.getResults())
                                        paths.add (chosen.getFullPathName());
                                    if (!paths.isEmpty())
                                        library.importFiles (paths);
                                });
}
