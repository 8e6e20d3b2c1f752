#include "fx/host/PluginHost.h"

#include "fx/builtin/BuiltinEffect.h"
#include "fx/builtin/BuiltinFormat.h"
#include "fx/host/PluginInsert.h"
#include "fx/host/PluginScanThread.h"
#include "model/DataFolder.h"
#include "model/OutsideText.h"
#include "model/SettingAside.h"
#include "model/UnreadableData.h"

#include <algorithm>
#include <iostream>

namespace tarnwick
{
namespace
{
constexpr int knownListLineWidth = 60;

// A list of thousands of plug-ins, each a few elements deep.
constexpr outside::TextLimits knownListLimits {64 * 1024 * 1024, 16};
// A description and the plug-in's state in base64; some plug-ins keep megabytes of state.
constexpr outside::TextLimits insertSettingLimits {64 * 1024 * 1024, 16};
// A plug-in's state in the framework's XML form: a hosted VST3 keeps two levels, a built-in effect one.
constexpr outside::TextLimits pluginStateLimits {64 * 1024 * 1024, 16};
// How many blocks of silence a new foreign plug-in runs before any deck hears it.
constexpr int firstBlocksTried = 4;

juce::String settingKey (int deck)
{
    return "plugin" + juce::String (deck);
}

/** Moves a list that can't be read out of the way, so the next scan writes a new one, and says so. */
void keepUnreadableKnownList (const juce::File& file, const juce::String& problem)
{
    juce::File keptAs;
    const auto moved = moveAside (file, keptAs);
    reportUnreadableData ("The plug-in list " + file.getFullPathName() + " couldn't be read: " + problem + ". " +
                          (moved.wasOk() ? "It was moved to " + keptAs.getFileName() + " beside it; a"
                                         : "It stays where it is (" + moved.getErrorMessage() + "); a") +
                          " new scan for plug-ins builds the list again.");
}

/** Keeps a deck's stored plug-in that can't be read aside, and says so once. */
void keepUnreadableInsertSetting (juce::PropertiesFile& settings, const juce::String& key, const juce::String& problem)
{
    if (const auto kept = setSettingAside (settings, key, settings.getValue (key)); kept.isNew)
        reportUnreadableData ("The stored plug-in \"" + key + "\" couldn't be read: " + problem + ". It is kept " +
                              kept.where + ", and the deck starts without a plug-in.");
}

/** The text of a state kept in the framework's XML form (a tag, the text's length in bytes, the text), cut as
    the framework's hosts cut it before they parse it; nothing for a state in another form. */
std::optional<juce::String> frameworkXmlText (const juce::MemoryBlock& state)
{
    constexpr juce::uint32 xmlStateTag = 0x21324356;
    const auto sizeInBytes = state.getSize();

    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (state.getData()) != xmlStateTag)
        return std::nullopt;

    const auto textBytes = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (state.getData()) + 4);

    if (textBytes <= 0)
        return std::nullopt;

    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8,
                                   (int) std::min (sizeInBytes - 8, (size_t) textBytes));
}

/** Why a stored state can't be given to a plug-in: the framework's hosts parse a state in its XML form with
    no guard, so such a text must pass the guarded reader first. Empty when it can be given. */
juce::String stateProblem (const juce::MemoryBlock& state)
{
    const auto text = frameworkXmlText (state);
    return text.has_value() ? outside::xmlProblem (*text, pluginStateLimits) : juce::String();
}

juce::String deckLetter (int deck)
{
    return deck == 0 ? "A" : "B";
}

/** A line of the restore marker: the deck, a tab, the plug-in's file or identifier, a tab and its name (lines
    without the name are read too). */
juce::String markerLine (int deck, const juce::String& file, const juce::String& name)
{
    return juce::String (deck) + "\t" + file + "\t" + name;
}

int markerLineDeck (const juce::String& line)
{
    const auto deckText = line.upToFirstOccurrenceOf ("\t", false, false).trim();
    return deckText.containsOnly ("0123456789") && deckText.isNotEmpty() ? deckText.getIntValue() : -1;
}

/** The ".vst3" bundle that holds a file: a loaded instance describes itself by its module inside the bundle,
    while the scan lists the bundle. The file itself when it lies in no bundle. */
juce::String vst3BundleOf (const juce::String& path)
{
    for (auto file = juce::File (path); file != file.getParentDirectory(); file = file.getParentDirectory())
        if (file.hasFileExtension ("vst3"))
            return file.getFullPathName();

    return path;
}

void printProLine (const juce::String& text)
{
    std::cout << "[pro] " << text << std::endl;
}

/** Scan threads that were still inside a plug-in when they were asked to stop. They are never joined at exit
    (a hung plug-in must not hold the program), so they live in a list that is itself never destroyed. */
std::vector<PluginHost::ScanThread*>& lingeringScans()
{
    static auto* scans = new std::vector<PluginHost::ScanThread*>();
    return *scans;
}

/** Hands a scan thread that is still inside a plug-in over to the lingering list: the thread keeps its
    catalogue alive and ends by itself after the current file; its completion finds the host gone. */
void leaveRunning (std::unique_ptr<PluginHost::ScanThread> thread)
{
    printProLine ("Plug-in scan still examining \"" + thread->fileBeingExamined() +
                  "\"; leaving it to finish in the background");
    lingeringScans().push_back (thread.release());
}
} // namespace

PluginHost::Formats PluginHost::defaultFormats()
{
    Formats formats;
    formats.push_back (std::make_unique<juce::VST3PluginFormat>());
    formats.push_back (std::make_unique<builtin::Format>());
    return formats;
}

PluginHost::PluginHost (DeckEngine& deckEngine, juce::PropertiesFile& settingsFile, Formats formats)
    : engine (deckEngine)
    , settings (settingsFile)
    , catalogue (std::make_shared<Catalogue>())
    , alive (std::make_shared<bool> (true))
{
    for (auto& format : formats)
        catalogue->formatManager.addFormat (std::move (format));

    const auto folder = dataFolder();
    knownListFile = folder.getChildFile ("Plugins.xml");
    catalogue->scanCrashFile = folder.getChildFile ("PluginScanCrash.txt");
    restoreMarkerFile = folder.getChildFile ("PluginRestore.txt");

    if (knownListFile.exists())
    {
        if (const auto reading = outside::readXmlFile (knownListFile, knownListLimits); reading.wasRead())
            catalogue->knownList.recreateFromXml (*reading.element);
        else
            keepUnreadableKnownList (knownListFile, reading.problem);
    }
}

PluginHost::~PluginHost()
{
    *alive = false;
    alive.reset();

    if (scanThread != nullptr)
    {
        scanThread->signalThreadShouldExit();

        if (scanThread->waitForThreadToExit (shutdownScanWaitMs))
            scanThread.reset();
        else
            leaveRunning (std::move (scanThread));
    }

    // The program is going while these scans are inside a plug-in: left, not crashed on, so no blacklisting.
    reapLingeringScans();
    for (auto* lingering : lingeringScans())
        lingering->forgetFileBeingExamined();

    for (int deck = 0; deck < numDecks; ++deck)
    {
        editorWindows[(size_t) deck].reset();
        engine.setInsert (deck, nullptr);
        inserts[(size_t) deck].reset();
    }

    // A normal shut-down: no restore of this run is in progress any more. A marker this host never wrote (one
    // left by a crash and not yet read) stays for the next start.
    if (wroteRestoreMarker)
        restoreMarkerFile.deleteFile();
}

//==============================================================================
// Loading

void PluginHost::load (const juce::PluginDescription& description, int deck, std::function<void()> onDone,
                       const juce::MemoryBlock* state, bool shouldBypass)
{
    PendingLoad pending {description, deck, std::move (onDone), std::nullopt, shouldBypass, {}};

    if (state != nullptr)
        pending.state = *state;

    enqueueLoad (std::move (pending));
}

void PluginHost::enqueueLoad (PendingLoad pending)
{
    ++pendingLoads[(size_t) pending.deck];
    sendChangeMessage();
    loadQueue.push_back (std::move (pending));
    createNextPending();
}

bool PluginHost::isForeignCode (const juce::PluginDescription& description)
{
    return description.pluginFormatName != builtin::Format().getName();
}

void PluginHost::createNextPending()
{
    if (creating || loadQueue.empty())
        return;

    auto pending = std::make_shared<PendingLoad> (std::move (loadQueue.front()));
    loadQueue.pop_front();
    creating = true;

    // Foreign code may take the program down while it is created: the marker names it until it is done.
    const auto marked = isForeignCode (pending->description);

    if (marked)
        addToRestoreMarker (pending->deck, pending->description.fileOrIdentifier, pending->description.name);

    auto completion = [this, pending, marked, weakAlive = std::weak_ptr<bool> (alive)] (
                          std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
    {
        if (const auto hostAlive = weakAlive.lock(); hostAlive == nullptr || !*hostAlive)
            return; // the new instance goes with the unique pointer

        creating = false;
        finishLoad (*pending, marked, std::move (instance), error);
        createNextPending();
    };

    catalogue->formatManager.createPluginInstanceAsync (pending->description, engine.deviceSampleRate(),
                                                        DeckEngine::maxChunkFrames, std::move (completion));
}

void PluginHost::finishLoad (const PendingLoad& pending, bool marked,
                             std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
{
    const auto deck = pending.deck;
    const auto& description = pending.description;
    const auto& stateCopy = pending.state;
    const auto shouldBypass = pending.bypassed;

    --pendingLoads[(size_t) deck];

    if (instance == nullptr)
    {
        if (marked)
            removeFromRestoreMarker (deck);

        lastError = "Couldn't open " + description.name + ": " +
                    (error.isNotEmpty() ? error : juce::String ("the plug-in didn't load."));
        sendChangeMessage();
        return;
    }

    // From here on the plug-in's own code runs (its state, its preparation, its first blocks): the marker keeps
    // naming it until it has come through all of them, so a plug-in that takes the program down on the way is
    // known at the next start.
    instance->disableNonMainBuses();
    auto layout = instance->getBusesLayout();

    if (instance->getBusCount (true) > 0)
        layout.getChannelSet (true, 0) = juce::AudioChannelSet::stereo();

    if (instance->getBusCount (false) > 0)
        layout.getChannelSet (false, 0) = juce::AudioChannelSet::stereo();

    if (instance->checkBusesLayoutSupported (layout))
        instance->setBusesLayout (layout);

    if (stateCopy.has_value() && !stateCopy->isEmpty())
    {
        if (const auto problem = stateProblem (*stateCopy); problem.isNotEmpty())
            refuseStoredState (pending, problem);
        else
            instance->setStateInformation (stateCopy->getData(), (int) stateCopy->getSize());
    }

    closeEditor (deck);

    auto insert = std::make_shared<Insert> (std::move (instance));
    insert->bypassed.store (shouldBypass);

    if (marked)
        insert->runFirstBlocks (engine.getSampleRate(), DeckEngine::maxChunkFrames, firstBlocksTried);

    engine.setInsert (deck, insert);
    inserts[(size_t) deck] = std::move (insert);

    if (marked)
        removeFromRestoreMarker (deck);

    // lastError stays: a success says nothing about another load's failure that the hub has yet to show.
    bypassed[(size_t) deck] = shouldBypass;
    saveInsert (deck);
    sendChangeMessage();

    if (pending.onDone)
        pending.onDone();
}

void PluginHost::refuseStoredState (const PendingLoad& pending, const juce::String& problem)
{
    // The deck's insert is saved again, with the plug-in's defaults, right after this.
    const auto keptAside =
        pending.storedSetting.isEmpty()
            ? juce::String (".")
            : "; the stored insert is kept " +
                  setSettingAside (settings, settingKey (pending.deck), pending.storedSetting).where + ".";
    const auto sentence = "The stored state of " + pending.description.name + " on deck " + deckLetter (pending.deck) +
                          " couldn't be read: " + problem + ". The plug-in starts with its default settings" +
                          keptAside;

    // Added to what the hub has yet to show (the other deck's restore may have said something already).
    lastError = lastError.isEmpty() ? sentence : lastError + "\n" + sentence;
}

void PluginHost::removeInsert (int deck)
{
    closeEditor (deck);
    engine.setInsert (deck, nullptr);
    inserts[(size_t) deck].reset();
    bypassed[(size_t) deck] = false;
    settings.removeValue (settingKey (deck));
    sendChangeMessage();
}

void PluginHost::toggleBypass (int deck)
{
    auto& insert = inserts[(size_t) deck];

    if (insert == nullptr)
        return;

    bypassed[(size_t) deck] = !bypassed[(size_t) deck];
    insert->bypassed.store (bypassed[(size_t) deck]);
    saveInsert (deck);
    sendChangeMessage();
}

juce::AudioPluginInstance* PluginHost::plugin (int deck) const
{
    const auto& insert = inserts[(size_t) deck];
    return insert != nullptr ? &insert->getPlugin() : nullptr;
}

juce::String PluginHost::pluginName (int deck) const
{
    const auto* instance = plugin (deck);
    return instance != nullptr ? instance->getName() : juce::String();
}

//==============================================================================
// Settings

void PluginHost::saveInsert (int deck)
{
    const auto& insert = inserts[(size_t) deck];

    if (insert == nullptr)
        return;

    juce::XmlElement root ("TARNWICKPLUGIN");
    root.setAttribute ("bypassed", bypassed[(size_t) deck] ? "1" : "0");

    juce::PluginDescription description;
    insert->getPlugin().fillInPluginDescription (description);

    // A VST3 instance names the module inside its bundle, which the format cannot load again: store the bundle.
    if (description.pluginFormatName == "VST3")
        description.fileOrIdentifier = vst3BundleOf (description.fileOrIdentifier);

    root.addChildElement (description.createXml().release());

    juce::MemoryBlock state;
    insert->getPlugin().getStateInformation (state);

    if (!state.isEmpty())
        root.createNewChildElement ("STATE")->addTextElement (state.toBase64Encoding());

    settings.setValue (settingKey (deck), root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
}

void PluginHost::saveInserts()
{
    for (int deck = 0; deck < numDecks; ++deck)
        saveInsert (deck);

    settings.saveIfNeeded();
}

bool PluginHost::mayRestore (const juce::PluginDescription& description)
{
    if (!catalogue->formatManager.doesPluginStillExist (description))
        return false;

    if (description.pluginFormatName != "VST3")
        return true;

    // Foreign code runs only once the scan has examined that very file and not blacklisted it.
    const auto& file = description.fileOrIdentifier;
    const auto& known = catalogue->knownList;
    return !known.getBlacklistedFiles().contains (file) && known.getTypeForFile (file) != nullptr;
}

void PluginHost::restoreInserts()
{
    applyRestoreMarker();

    for (int deck = 0; deck < numDecks; ++deck)
    {
        const auto stored = settings.getValue (settingKey (deck));

        if (stored.isEmpty())
            continue;

        const auto reading = outside::readXml (stored, insertSettingLimits);

        if (!reading.wasRead())
        {
            keepUnreadableInsertSetting (settings, settingKey (deck), reading.problem);
            continue;
        }

        const auto& xml = reading.element;

        const auto* pluginXml = xml->getChildByName ("PLUGIN");
        juce::PluginDescription description;

        if (pluginXml == nullptr || !description.loadFromXml (*pluginXml))
            continue;

        if (description.pluginFormatName == "VST3")
            description.fileOrIdentifier = vst3BundleOf (description.fileOrIdentifier);

        if (!mayRestore (description))
            continue;

        juce::MemoryBlock state;

        if (const auto* stateXml = xml->getChildByName ("STATE"))
            state.fromBase64Encoding (stateXml->getAllSubText());

        const auto shouldBypass = xml->getBoolAttribute ("bypassed", false);
        enqueueLoad ({description, deck, {}, std::move (state), shouldBypass, stored});
    }
}

//==============================================================================
// Restore marker

void PluginHost::addToRestoreMarker (int deck, const juce::String& file, const juce::String& name)
{
    juce::StringArray lines;
    lines.addLines (restoreMarkerFile.loadFileAsString());
    lines.removeEmptyStrings();
    lines.add (markerLine (deck, file, name));
    wroteRestoreMarker = true;
    restoreMarkerFile.replaceWithText (lines.joinIntoString ("\n") + "\n");
}

void PluginHost::removeFromRestoreMarker (int deck)
{
    juce::StringArray lines;
    lines.addLines (restoreMarkerFile.loadFileAsString());
    lines.removeEmptyStrings();

    for (int index = lines.size(); --index >= 0;)
    {
        if (markerLineDeck (lines[index]) == deck)
        {
            lines.remove (index);
            break;
        }
    }

    if (lines.isEmpty())
        restoreMarkerFile.deleteFile();
    else
        restoreMarkerFile.replaceWithText (lines.joinIntoString ("\n") + "\n");
}

void PluginHost::applyRestoreMarker()
{
    if (!restoreMarkerFile.existsAsFile())
        return;

    juce::StringArray lines;
    lines.addLines (restoreMarkerFile.loadFileAsString());
    lines.removeEmptyStrings();
    restoreMarkerFile.deleteFile();

    juce::StringArray errors, culprits;

    for (const auto& line : lines)
    {
        const auto deck = markerLineDeck (line);
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});
        const auto file = fields[1];

        // A built-in effect is the program's own code: never the culprit (older markers named them too).
        if (deck < 0 || deck >= numDecks || file.isEmpty() || culprits.contains (file) ||
            builtin::Format().fileMightContainThisPluginType (file))
            continue;

        // The program went down while this plug-in was being created: never create it again. The deck's stored
        // insert goes only when it is that plug-in (a plug-in chosen from the menu replaces nothing until loaded).
        culprits.add (file);
        juce::String keptAside;
        auto name = fields[2].isNotEmpty()
                        ? fields[2]
                        : juce::File::createFileWithoutCheckingPath (file).getFileNameWithoutExtension();

        if (const auto reading = outside::readXml (settings.getValue (settingKey (deck)), insertSettingLimits);
            reading.wasRead())
        {
            if (const auto* pluginXml = reading.element->getChildByName ("PLUGIN"))
            {
                const auto storedFile = pluginXml->getStringAttribute ("file");

                if (storedFile == file || vst3BundleOf (storedFile) == file)
                {
                    // Its state may be what took the program down, but it is the user's: kept, never read again.
                    name = pluginXml->getStringAttribute ("name", name);
                    keptAside =
                        " Its stored settings are kept " +
                        setSettingAside (settings, settingKey (deck), settings.getValue (settingKey (deck))).where +
                        ".";
                }
            }
        }

        blacklistCulprit (file);
        errors.add ("Couldn't open " + name + ": the program closed while opening it last time." + keptAside);
    }

    if (!culprits.isEmpty())
        writeKnownList(); // at once: this run may end before its scan does

    if (!errors.isEmpty())
    {
        lastError = errors.joinIntoString ("\n");
        sendChangeMessage();
    }
}

void PluginHost::blacklistCulprit (const juce::String& file)
{
    auto& known = catalogue->knownList;
    known.addToBlacklist (file); // once: the list ignores a file it already holds

    for (const auto& description : known.getTypes())
        if (description.fileOrIdentifier == file || vst3BundleOf (description.fileOrIdentifier) == file)
            known.removeType (description);
}

//==============================================================================
// Editor windows

juce::String PluginHost::editorTitle (int deck, const juce::String& name)
{
    return "Deck " + deckLetter (deck) + juce::String::fromUTF8 (" \xc2\xb7 ") + name;
}

void PluginHost::openEditor (int deck)
{
    auto* instance = plugin (deck);

    if (instance == nullptr)
        return;

    if (auto& window = editorWindows[(size_t) deck]; window != nullptr)
    {
        window->toFront (true);
        return;
    }

    if (!editorWindowFactory)
        return;

    auto onClose = [this, deck, weakAlive = std::weak_ptr<bool> (alive)]
    {
        if (const auto hostAlive = weakAlive.lock(); hostAlive != nullptr && *hostAlive)
            closeEditor (deck);
    };

    editorWindows[(size_t) deck] =
        editorWindowFactory (*instance, editorTitle (deck, instance->getName()), std::move (onClose));
    sendChangeMessage();
}

void PluginHost::closeEditor (int deck)
{
    auto& window = editorWindows[(size_t) deck];

    if (window == nullptr)
        return;

    saveInsert (deck);
    window.reset();
    sendChangeMessage();
}

//==============================================================================
// Known plug-ins

juce::StringArray PluginHost::formatNames() const
{
    juce::StringArray names;
    for (auto* format : catalogue->formatManager.getFormats())
        names.add (format->getName());
    return names;
}

std::vector<juce::PluginDescription> PluginHost::builtInEffects() const
{
    return builtin::allDescriptions();
}

bool PluginHost::isEffectPlugin (const juce::PluginDescription& description)
{
    if (description.pluginFormatName == "AudioUnit")
        return description.category == "Effect";

    if (description.isInstrument)
        return false;

    if (description.pluginFormatName == "VST3")
        return description.category.containsIgnoreCase ("Fx");

    return description.numInputChannels > 0;
}

std::vector<juce::PluginDescription> PluginHost::effectPlugins() const
{
    std::vector<juce::PluginDescription> effects;

    for (const auto& description : catalogue->knownList.getTypes())
        if (isEffectPlugin (description))
            effects.push_back (description);

    std::stable_sort (effects.begin(), effects.end(),
                      [] (const juce::PluginDescription& a, const juce::PluginDescription& b)
                      {
                          if (const auto byMaker = a.manufacturerName.compareIgnoreCase (b.manufacturerName))
                              return byMaker < 0;

                          if (const auto byName = a.name.compareIgnoreCase (b.name))
                              return byName < 0;

                          return a.pluginFormatName.compare (b.pluginFormatName) < 0;
                      });
    return effects;
}

std::vector<PluginHost::Group> PluginHost::effectPluginsByManufacturer() const
{
    std::vector<Group> groups;

    for (auto& description : effectPlugins())
    {
        const auto name =
            description.manufacturerName.isNotEmpty() ? description.manufacturerName : juce::String ("Other");

        if (groups.empty() || groups.back().name != name)
            groups.push_back ({name, {}});

        groups.back().descriptions.push_back (std::move (description));
    }

    return groups;
}

//==============================================================================
// Scanning

juce::FileSearchPath PluginHost::searchFolders (juce::AudioPluginFormat& format)
{
    auto folders = format.getDefaultLocationsToSearch();
    const auto pieces =
        juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("TARNWICK_PLUGIN_PATH", {}), ";", {});

    for (const auto& piece : pieces)
    {
        // A relative piece would depend on the working folder, so only absolute folders count.
        if (piece.isEmpty() || !juce::File::isAbsolutePath (piece))
            continue;

        const juce::File folder (piece);

        if (!folder.isDirectory())
            continue;

        auto listed = false;

        for (int index = 0; index < folders.getNumPaths(); ++index)
            listed = listed || folders.getRawString (index).equalsIgnoreCase (folder.getFullPathName());

        if (!listed)
            folders.add (folder);
    }

    return folders;
}

int PluginHost::reapLingeringScans()
{
    auto& scans = lingeringScans();

    for (auto it = scans.begin(); it != scans.end();)
    {
        if ((*it)->isThreadRunning())
        {
            ++it;
        }
        else
        {
            delete *it;
            it = scans.erase (it);
        }
    }

    return (int) scans.size();
}

void PluginHost::startScan()
{
    reapLingeringScans();

    if (scanThread != nullptr)
        return;

    scanThread = std::make_unique<ScanThread> (*this, catalogue, alive);
    scanThread->startThread (juce::Thread::Priority::low);
    sendChangeMessage();
}

void PluginHost::writeKnownList() const
{
    juce::XmlElement::TextFormat format; // the default declaration and CR LF line ends
    format.lineWrapLength = knownListLineWidth;

    if (const auto xml = catalogue->knownList.createXml())
        xml->writeTo (knownListFile, format);
}

void PluginHost::scanFinished (double seconds)
{
    lastScanSeconds = seconds;

    if (scanThread != nullptr)
    {
        scanThread->signalThreadShouldExit();

        if (scanThread->waitForThreadToExit (scanStopTimeoutMs))
            scanThread.reset();
        else
            leaveRunning (std::move (scanThread));
    }

    scanned = true;
    writeKnownList();
    sendChangeMessage();

    if (onScanFinished)
    {
        auto handler = onScanFinished;
        handler();
    }
}

void PluginHost::stopScanAndSave()
{
    // The same ending as a scan that finished by itself, without a new duration.
    scanFinished (lastScanSeconds);
}
} // namespace tarnwick
