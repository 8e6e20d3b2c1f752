#include "fx/host/PluginFixtures.h"

#include "fx/builtin/BuiltinFormat.h"

#include <cstdlib>

namespace tarnwick::test
{
// A count of 0 leaves that direction without a bus, 1 gives mono, 2 stereo, and other counts
// become discrete channels with no speaker meaning.
juce::AudioProcessor::BusesProperties FakePlugin::busesFor (int inputs, int outputs)
{
    auto setFor = [] (int channels)
    { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::discreteChannels (channels); };
    BusesProperties buses;

    if (inputs > 0)
        buses = buses.withInput ("In", inputs == 2 ? juce::AudioChannelSet::stereo() : setFor (inputs), true);

    if (outputs > 0)
        buses = buses.withOutput ("Out", outputs == 2 ? juce::AudioChannelSet::stereo() : setFor (outputs), true);

    return buses;
}

namespace
{
class TinyEditor final : public juce::AudioProcessorEditor
{
public:
    TinyEditor (juce::AudioProcessor& owner, int size)
        : juce::AudioProcessorEditor (owner)
    {
        setSize (size, size);
    }
};

// "fake:gain" gives "gain"; anything else is taken as a path and the file's trimmed text is the
// kind. A missing file reads as an empty kind.
juce::String kindOf (const juce::PluginDescription& description)
{
    if (description.fileOrIdentifier.startsWith ("fake:"))
        return description.fileOrIdentifier.fromFirstOccurrenceOf ("fake:", false, false);

    return juce::File (description.fileOrIdentifier).loadFileAsString().trim();
}
} // namespace

// The base class is built before the options member, so busesFor reads the channel counts before
// optionsToUse is moved from.
FakePlugin::FakePlugin (Options optionsToUse)
    : juce::AudioPluginInstance (busesFor (optionsToUse.inputs, optionsToUse.outputs))
    , options (std::move (optionsToUse))
{
}

void FakePlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = options.name;
    description.pluginFormatName = options.formatName;
    description.category = "Fx";
    description.manufacturerName = "Tests";
    description.fileOrIdentifier = options.identifier;
    description.uniqueId = description.deprecatedUid = options.identifier.hashCode();
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
}

std::function<void (const juce::String&)>& FakePlugin::stageWatcher()
{
    // One watcher serves all instances. A test whose lambda captures locals by reference must
    // clear it before those locals go.
    static std::function<void (const juce::String&)> watcher;
    return watcher;
}

void FakePlugin::tellWatcher (const char* stage) const
{
    // Calling an empty std::function throws, hence the second test. The juce::String is built only
    // for the call, so unwatched plug-ins don't allocate here.
    if (options.watched && stageWatcher())
        stageWatcher() (stage);
}

void FakePlugin::prepareToPlay (double sampleRate, int blockFrames)
{
    tellWatcher ("prepare");
    preparedSampleRate.store (sampleRate);
    preparedBlockFrames.store (blockFrames);
    ++prepareCount;
}

void FakePlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    tellWatcher ("block");
    ++blocksProcessed;
    midiEventsSeen.store (midi.getNumEvents());
    channelsSeen.store (buffer.getNumChannels());

    // Runs before the gain, so the slots hold the input, not the output. Channels past the eighth
    // are not recorded but are still multiplied below.
    for (int channel = 0; channel < juce::jmin (buffer.getNumChannels(), (int) firstSampleSeen.size()); ++channel)
        firstSampleSeen[(size_t) channel].store (buffer.getSample (channel, 0));

    buffer.applyGain (options.factor);
}

juce::AudioProcessorEditor* FakePlugin::createEditor()
{
    return options.editorSize > 0 ? new TinyEditor (*this, options.editorSize) : nullptr;
}

void FakePlugin::getStateInformation (juce::MemoryBlock& destination)
{
    // The destination is left as it came, so a block that was empty stays empty.
    if (options.emptyState)
        return;

    const auto value = amount.load();
    destination.replaceAll (&value, sizeof (value));
}

void FakePlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // Told before the size check, so a block that is then ignored for not being one float long
    // still counts as given.
    tellWatcher ("set state");
    if (sizeInBytes == (int) sizeof (float))
        amount.store (*static_cast<const float*> (data));
}

//==============================================================================
FakeFormat::FakeFormat (juce::String formatName, bool canScan)
    : name (std::move (formatName))
    , scannable (canScan)
{
}

std::atomic<int>& FakeFormat::examinedCount()
{
    static std::atomic<int> count {0};
    return count;
}

std::atomic<bool>& FakeFormat::slowEntered()
{
    static std::atomic<bool> entered {false};
    return entered;
}

juce::WaitableEvent& FakeFormat::slowRelease()
{
    // Manual reset: once signalled it lets all waiters through until a test resets it.
    static juce::WaitableEvent event (true);
    return event;
}

juce::String& FakeFormat::defaultFolder()
{
    static juce::String folder;
    return folder;
}

void FakeFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& path)
{
    const juce::File file (path);
    const auto kind = file.loadFileAsString().trim();
    // Counted before the kind is acted on, so files that yield nothing are included.
    ++examinedCount();

    if (kind == "abort")
        std::abort();

    if (kind == "slow")
    {
        // The flag goes up before the wait, so a test can watch for it and then signal. The wait
        // has no timeout; once released, the file is described just like "gain".
        slowEntered().store (true);
        slowRelease().wait (-1);
    }

    if (kind != "gain" && kind != "slow")
        return;

    auto* description = results.add (new juce::PluginDescription());
    description->name = file.getFileNameWithoutExtension();
    description->pluginFormatName = name;
    description->category = "Fx";
    description->manufacturerName = "Tests";
    description->fileOrIdentifier = file.getFullPathName();
    description->lastFileModTime = file.getLastModificationTime();
    description->uniqueId = description->deprecatedUid = path.hashCode();
    description->numInputChannels = description->numOutputChannels = 2;
}

bool FakeFormat::fileMightContainThisPluginType (const juce::String& file)
{
    return file.startsWith ("fake:") || file.endsWithIgnoreCase (".fakevst");
}

bool FakeFormat::pluginNeedsRescanning (const juce::PluginDescription& description)
{
    return juce::File (description.fileOrIdentifier).getLastModificationTime() != description.lastFileModTime;
}

bool FakeFormat::doesPluginStillExist (const juce::PluginDescription& description)
{
    // Identifiers with the prefix name no file, so they are accepted before a juce::File is made
    // from them.
    return description.fileOrIdentifier.startsWith ("fake:") || juce::File (description.fileOrIdentifier).exists();
}

juce::StringArray FakeFormat::searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool)
{
    juce::StringArray files;

    for (int index = 0; index < folders.getNumPaths(); ++index)
        for (const auto& file : folders.getRawString (index).isEmpty()
                                    ? juce::Array<juce::File>()
                                    : juce::File (folders.getRawString (index))
                                          .findChildFiles (juce::File::findFiles, recursive, "*.fakevst"))
            files.add (file.getFullPathName());

    return files;
}

juce::FileSearchPath FakeFormat::getDefaultLocationsToSearch()
{
    return defaultFolder().isNotEmpty() ? juce::FileSearchPath (defaultFolder()) : juce::FileSearchPath();
}

// The callback runs before this returns, with either an instance or a null pointer. A kind without
// a branch below, such as "invert", gets the default factor of −1.
void FakeFormat::createPluginInstance (const juce::PluginDescription& description, double, int,
                                       PluginCreationCallback callback)
{
    const auto kind = kindOf (description);
    FakePlugin::Options options;
    options.name = description.name.isNotEmpty() ? description.name : kind;
    options.formatName = name;
    options.identifier = description.fileOrIdentifier;

    if (kind == "fail")
        return callback (nullptr, "the module is damaged");

    // An empty message leaves the wording of the error to the caller.
    if (kind == "failQuietly")
        return callback (nullptr, {});

    if (kind == "gain" || kind == "slow")
        options.factor = 0.5f;

    if (kind == "tinyEditor")
        options.editorSize = 40;

    if (kind == "largeEditor")
        options.editorSize = 300;

    if (kind == "emptyState")
        options.emptyState = true;

    if (kind == "watched")
        options.watched = true;

    callback (std::make_unique<FakePlugin> (options), {});
}

juce::PluginDescription fakeDescription (const juce::String& kind, const juce::String& formatName)
{
    juce::PluginDescription description;
    description.name = "Fake " + kind;
    description.pluginFormatName = formatName;
    description.category = "Fx";
    description.fileOrIdentifier = "fake:" + kind;
    description.numInputChannels = description.numOutputChannels = 2;
    return description;
}

PluginHost::Formats fakeAndBuiltinFormats (bool scannable, const juce::String& fakeName)
{
    PluginHost::Formats formats;
    formats.push_back (std::make_unique<FakeFormat> (fakeName, scannable));
    formats.push_back (std::make_unique<builtin::Format>());
    return formats;
}
} // namespace tarnwick::test
