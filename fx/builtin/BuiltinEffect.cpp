/*
 * Wraps one EffectProcessing per instance in the framework's plug-in interface, with a parameter
 * set chosen by the effect kind. Controls write normalised values into the atomics of Param; for
 * each block readSettings converts them to plain units in a BlockSettings, which processBlock
 * hands to the processing together with the audio. Saved state takes the same route: the
 * normalised values are written to an XML element and put back through the parameters, but only if
 * the stored kind matches. The parameters are built once, in the constructor, and prepareToPlay
 * has to come before the first block.
 */
#include "fx/builtin/BuiltinEffect.h"

#include "model/OutsideText.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace builtin
{
namespace
{
/** Normalised values are finite and within 0..1: a NaN would reach the processors and the deck's output. */
float toLegalNormalised (float value) noexcept
{
    // NaN needs its own test: comparisons with it are false, so jlimit would hand it back
    // unchanged. Infinities are limited to 0 or 1.
    return std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value);
}

/** The framework's leading-number parse, with "nan", "inf" and overflow read as text without a number. */
double leadingNumber (const juce::String& text)
{
    const auto number = text.getDoubleValue();
    return std::isfinite (number) ? number : 0.0;
}

/** A logarithmic range whose geometric mean sits at the normalised value 0.5. */
juce::NormalisableRange<float> logRange (float start, float end)
{
    // The range maps a value to its linear proportion raised to the power skew, so skew is chosen
    // to make the geometric mean's proportion come out as 0.5. For 10 to 1000 the mean is 100, its
    // proportion 90 / 990 = 0.0909, and skew = ln 0.5 / ln 0.0909, about 0.289. Values between the
    // ends and the middle only approximate a true logarithmic scale. start must be above 0 and
    // below end, or the logarithm has no usable argument.
    const auto skew = std::log (0.5f) / std::log ((std::sqrt (start * end) - start) / (end - start));
    return {start, end, 0.0f, skew};
}

juce::NormalisableRange<float> linearRange (float start, float end, float interval = 0.0f)
{
    return {start, end, interval, 1.0f};
}

//==============================================================================
/** One setting of a built-in effect. The message thread sets it (generic editor, state restore); the audio
    thread reads it once per block. */
class Param final : public juce::HostedAudioProcessorParameter
{
public:
    // plainDefault is given in the parameter's unit and kept as its normalised position: 12 in a
    // linear range of 0 to 36 is stored as about 0.333.
    Param (juce::String idToUse, juce::String nameToUse, juce::NormalisableRange<float> rangeToUse, float plainDefault,
           juce::String labelToUse, juce::StringArray choicesToUse)
        : id (std::move (idToUse))
        , name (std::move (nameToUse))
        , range (std::move (rangeToUse))
        , label (std::move (labelToUse))
        , choices (std::move (choicesToUse))
        , defaultValue (range.convertTo0to1 (plainDefault))
        , value (defaultValue)
    {
    }

    float getValue() const override { return value.load(); }
    // Limiting on the way in means that plainValue and index can convert on the audio thread
    // without checks of their own.
    void setValue (float newValue) override { value.store (toLegalNormalised (newValue)); }
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return label; }

    int getNumSteps() const override
    {
        return choices.isEmpty() ? juce::AudioProcessor::getDefaultNumParameterSteps() : choices.size();
    }

    bool isDiscrete() const override { return !choices.isEmpty(); }

    juce::String getText (float normalised, int) const override
    {
        const auto plain = range.convertFrom0to1 (toLegalNormalised (normalised));

        // The limit keeps the index inside the list even if the range were wider than the choices.
        // For the filter's mode, 0.5 converts to 1 and shows "High pass".
        if (!choices.isEmpty())
            return choices[juce::jlimit (0, choices.size() - 1, juce::roundToInt (plain))];

        // Two decimals for small values; larger ones in the general format, six significant digits at most.
        return std::abs (plain) < 10.0f ? juce::String (plain, 2) : juce::String ((double) plain, 0);
    }

    float getValueForText (const juce::String& text) const override
    {
        // The match is exact, including case. An unknown text gives -1, which is raised to 0 and
        // so selects the first choice.
        if (!choices.isEmpty())
            return range.convertTo0to1 ((float) juce::jmax (0, choices.indexOf (text)));

        // Limiting happens in double, before the cast, because a huge number typed by the user
        // might not fit a float. Text without a number reads as 0 and is then limited too, so on a
        // cutoff that starts at 40 it gives 40.
        const auto plain = juce::jlimit ((double) range.start, (double) range.end, leadingNumber (text));
        return range.convertTo0to1 (range.snapToLegalValue ((float) plain));
    }

    juce::StringArray getAllValueStrings() const override { return choices; }
    juce::String getParameterID() const override { return id; }

    /** Audio thread: the current value in the parameter's unit. */
    float plainValue() const noexcept { return range.convertFrom0to1 (value.load()); }

    /** Audio thread: the plain value rounded to the nearest whole number, halves to even (a choice's index). */
    int index() const noexcept { return juce::roundToInt (plainValue()); }

private:
    const juce::String id, name;
    // Must stay declared before defaultValue: members are initialised in declaration order, and
    // the default is computed from this range.
    const juce::NormalisableRange<float> range;
    const juce::String label;
    const juce::StringArray choices;
    const float defaultValue;
    // Holds the normalised value, not the plain one; atomic because one thread stores it while
    // another loads it.
    std::atomic<float> value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Param)
};

//==============================================================================
class Effect final : public juce::AudioPluginInstance
{
public:
    explicit Effect (EffectKind kindToUse)
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
        , kind (kindToUse)
        , processing (kindToUse)
    {
        // Called in the body because it reads kind and fills roles, which must both be constructed
        // by then.
        addParameters();
    }

    const juce::String getName() const override { return nameFor (kind); }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        // Only stereo in and out is accepted, matching the two channels that prepareToPlay and
        // processBlock assume.
        return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
               layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    double getTailLengthSeconds() const override
    {
        // A fixed 50 ms for the two kinds with a delay setting; it does not follow the current
        // delay or feedback values.
        return kind == EffectKind::flanger || kind == EffectKind::chorus ? 0.05 : 0.0;
    }

    //==============================================================================
    void prepareToPlay (double newSampleRate, int maximumBlockSize) override
    {
        // jmax keeps the block size at 1 or more; a negative size would turn into a huge one in
        // the unsigned cast.
        processing.prepare ({newSampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 2});
    }

    void releaseResources() override {}

    void reset() override { processing.reset(); }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Such a buffer is left as it is: the block below needs two channel pointers, which a mono
        // buffer can't supply.
        if (buffer.getNumSamples() == 0 || buffer.getNumChannels() < 2)
            return;

        // The block refers to the buffer's own samples, so processing is in place. Channels after
        // the second are not touched.
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) buffer.getNumSamples());
        processing.process (juce::dsp::ProcessContextReplacing<float> (block), readSettings());
    }

    const EffectProcessing& getProcessing() const noexcept { return processing; }

    //==============================================================================
    void fillInPluginDescription (juce::PluginDescription& description) const override
    {
        const auto identifier = identifierFor (kind);
        description.name = nameFor (kind);
        description.descriptiveName = nameFor (kind);
        description.pluginFormatName = "Tarnwick";
        description.category = "Effect";
        description.manufacturerName = "Tarnwick";
        description.version = "1.0";
        // Format finds the kind by this string alone when it creates an instance; the name and the
        // ids play no part there.
        description.fileOrIdentifier = identifier;
        // The hash depends only on the identifier's characters, so it is the same for each
        // instance of a kind, and changing an identifier changes both ids.
        description.uniqueId = identifier.hashCode();
        description.deprecatedUid = identifier.hashCode();
        description.isInstrument = false;
        description.numInputChannels = 2;
        description.numOutputChannels = 2;
        description.hasSharedContainer = false;
    }

    void getStateInformation (juce::MemoryBlock& destination) override
    {
        juce::XmlElement state ("TARNWICKFX");
        // setStateInformation checks this attribute before it applies anything. No parameter may
        // have the ID "kind", or its value would overwrite this one.
        state.setAttribute ("kind", infoFor (kind).id);

        // Values are saved normalised under their parameter IDs. Changing a range or its skew
        // therefore changes what an existing state means, and renaming an ID makes its saved value
        // go unread.
        for (auto* parameter : getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                state.setAttribute (hosted->getParameterID(), (double) hosted->getValue());

        copyXmlToBinary (state, destination);
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        const auto state = stateXml (data, sizeInBytes);

        // Another effect's state (or none) changes nothing; the tag is not compared.
        if (state == nullptr || state->getStringAttribute ("kind") != infoFor (kind).id)
            return;

        // Values are matched by ID, not by position. A parameter without an attribute keeps its
        // current value rather than going back to its default.
        for (auto* parameter : getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (const auto id = hosted->getParameterID(); state->hasAttribute (id))
                {
                    // "7" is limited to 1, and text without a finite number becomes 0, the low end
                    // of the range.
                    const auto normalised = juce::jlimit (0.0, 1.0, leadingNumber (state->getStringAttribute (id)));
                    // The notifying call also tells the parameter's listeners, such as an open
                    // editor, which a bare setValue would not.
                    hosted->setValueNotifyingHost ((float) normalised);
                }
    }

private:
    /** The element copyXmlToBinary wrote ("TARNWICKFX", one attribute per parameter), read as the
        framework's getXmlFromBinary reads it but through the guarded reader: a state comes from the
        settings file. Null for anything else. */
    static std::unique_ptr<juce::XmlElement> stateXml (const void* data, int sizeInBytes)
    {
        // Has to equal the number copyXmlToBinary writes first, or saved states would be rejected.
        constexpr juce::uint32 xmlStateMagic = 0x21324356;
        constexpr tarnwick::outside::TextLimits stateLimits {1024 * 1024, 4};

        // The layout is four bytes of magic number, four bytes of text length, then the text from
        // byte 8. The size is tested before the first read, so both header numbers and at least
        // one byte of text are present.
        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlStateMagic)
            return {};

        // The stored length is unsigned; one too large for an int turns negative in the cast and
        // is refused by the next test.
        const auto textBytes = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
        if (textBytes <= 0)
            return {};

        // The smaller of the two sizes is used, so a wrong length can't lead past the data: a
        // 100-byte block that claims 500 bytes of text is read for 92.
        const auto text =
            juce::String::fromUTF8 (static_cast<const char*> (data) + 8, std::min (sizeInBytes - 8, textBytes));
        return tarnwick::outside::readXml (text, stateLimits).element;
    }

    /** Non-owning pointers to the kind's parameters by role; a role the kind lacks stays null. The filter's
        sweep rate and depth use rate and depth, the compressor's make-up uses output. */
    struct Roles
    {
        Param *rate = nullptr, *depth = nullptr, *centre = nullptr, *feedback = nullptr, *mix = nullptr,
              *delay = nullptr, *cutoff = nullptr, *resonance = nullptr, *filterDrive = nullptr, *drive = nullptr,
              *tone = nullptr, *output = nullptr, *threshold = nullptr, *ratio = nullptr, *attack = nullptr,
              *release = nullptr, *mode = nullptr;
    };

    Param* addParameter (const char* id, const char* name, juce::NormalisableRange<float> range, float plainDefault,
                         const char* label = "", juce::StringArray choices = {})
    {
        auto parameter =
            std::make_unique<Param> (id, name, std::move (range), plainDefault, label, std::move (choices));
        // Taken before the move, which empties the unique_ptr. The processor owns the parameter
        // from then on and keeps it as long as the effect lives, so the pointers in roles stay
        // valid.
        auto* pointer = parameter.get();
        addHostedParameter (std::move (parameter));
        return pointer;
    }

    /** The kind's parameters in their fixed order: the order of the generic editor and of the saved state. */
    void addParameters()
    {
        switch (kind)
        {
            case EffectKind::phaser:
                roles.rate = addParameter ("rate", "Rate", logRange (0.02f, 5.0f), 0.25f, "Hz");
                roles.depth = addParameter ("depth", "Depth", linearRange (0.0f, 1.0f), 0.7f);
                roles.centre = addParameter ("centre", "Centre", logRange (150.0f, 6000.0f), 1000.0f, "Hz");
                // The range stops short of 1 either way, the gain at which a feedback loop no
                // longer dies away.
                roles.feedback = addParameter ("feedback", "Feedback", linearRange (-0.95f, 0.95f), 0.5f);
                roles.mix = addParameter ("mix", "Mix", linearRange (0.0f, 1.0f), 0.5f);
                break;

            case EffectKind::flanger:
                roles.rate = addParameter ("rate", "Rate", logRange (0.02f, 5.0f), 0.2f, "Hz");
                roles.depth = addParameter ("depth", "Depth", linearRange (0.0f, 1.0f), 0.6f);
                roles.delay = addParameter ("delay", "Delay", linearRange (1.0f, 5.0f), 2.0f, "ms");
                roles.feedback = addParameter ("feedback", "Feedback", linearRange (-0.95f, 0.95f), 0.7f);
                roles.mix = addParameter ("mix", "Mix", linearRange (0.0f, 1.0f), 0.5f);
                break;

            case EffectKind::chorus:
                roles.rate = addParameter ("rate", "Rate", logRange (0.05f, 5.0f), 0.8f, "Hz");
                roles.depth = addParameter ("depth", "Depth", linearRange (0.0f, 1.0f), 0.35f);
                roles.delay = addParameter ("delay", "Delay", linearRange (5.0f, 30.0f), 10.0f, "ms");
                roles.mix = addParameter ("mix", "Mix", linearRange (0.0f, 1.0f), 0.4f);
                break;

            case EffectKind::filter:
                // The range must end at the number of choices minus one, and the list order is the
                // index passed on in BlockSettings::mode. Adding a choice shifts saved states:
                // "High pass" is stored as 0.5, which in a range of 0 to 3 would read as 1.5 and
                // round to 2, "Band pass".
                roles.mode = addParameter ("mode", "Mode", linearRange (0.0f, 2.0f, 1.0f), 0.0f, "",
                                           {"Low pass", "High pass", "Band pass"});
                roles.cutoff = addParameter ("cutoff", "Cutoff", logRange (40.0f, 18000.0f), 1200.0f, "Hz");
                roles.resonance = addParameter ("resonance", "Resonance", linearRange (0.0f, 1.0f), 0.6f);
                // Shares the ID "drive" with the drive effect, which is fine because IDs need to
                // be unique only within one kind. The role differs because this is a unitless
                // value from 1 to 8, not decibels.
                roles.filterDrive = addParameter ("drive", "Drive", linearRange (1.0f, 8.0f), 1.5f);
                // Linear because the range includes 0, where logRange can't start.
                roles.rate = addParameter ("sweep", "Sweep rate", linearRange (0.0f, 4.0f), 0.0f, "Hz");
                roles.depth = addParameter ("sweepDepth", "Sweep depth", linearRange (0.0f, 4.0f), 2.0f, "oct");
                break;

            case EffectKind::drive:
                roles.drive = addParameter ("drive", "Drive", linearRange (0.0f, 36.0f), 12.0f, "dB");
                roles.tone = addParameter ("tone", "Tone", logRange (800.0f, 20000.0f), 9000.0f, "Hz");
                roles.output = addParameter ("output", "Output", linearRange (-24.0f, 6.0f), -6.0f, "dB");
                roles.mix = addParameter ("mix", "Mix", linearRange (0.0f, 1.0f), 1.0f);
                break;

            case EffectKind::compressor:
                roles.threshold = addParameter ("threshold", "Threshold", linearRange (-60.0f, 0.0f), -18.0f, "dB");
                // The middle of this control is the square root of 1 * 20, about 4.5, close to the
                // default.
                roles.ratio = addParameter ("ratio", "Ratio", logRange (1.0f, 20.0f), 4.0f, ":1");
                roles.attack = addParameter ("attack", "Attack", logRange (0.1f, 100.0f), 5.0f, "ms");
                roles.release = addParameter ("release", "Release", logRange (10.0f, 1000.0f), 120.0f, "ms");
                roles.output = addParameter ("makeup", "Make-up", linearRange (0.0f, 24.0f), 4.0f, "dB");
                break;

            // A kind without a case would get no parameters, and readSettings would fill in its
            // absent values throughout.
            default:
                break;
        }
    }

    /** Audio thread: each of the kind's parameters read once. */
    BlockSettings readSettings() const noexcept
    {
        // A role the kind lacks gives the absent value, so the processing receives a fully set
        // BlockSettings for any kind.
        const auto plain = [] (const Param* p, float absent) { return p != nullptr ? p->plainValue() : absent; };

        // Each parameter is loaded on its own, so a block that overlaps a state restore can
        // combine old and new values.
        BlockSettings s;
        s.rate = plain (roles.rate, 0.0f);
        s.depth = plain (roles.depth, 0.0f);
        s.centre = plain (roles.centre, 0.0f);
        s.feedback = plain (roles.feedback, 0.0f); // the chorus has none: its delay line never feeds back
        s.mix = plain (roles.mix, 0.0f);
        s.delay = plain (roles.delay, 0.0f);
        s.cutoff = plain (roles.cutoff, 0.0f);
        s.resonance = plain (roles.resonance, 0.0f);
        // Absent means 1 here and for the ratio, the low end of the range each has where it
        // exists.
        s.filterDrive = plain (roles.filterDrive, 1.0f);
        s.drive = plain (roles.drive, 0.0f);
        s.tone = plain (roles.tone, 0.0f);
        s.output = plain (roles.output, 0.0f);
        s.threshold = plain (roles.threshold, 0.0f);
        s.ratio = plain (roles.ratio, 1.0f);
        s.attack = plain (roles.attack, 0.0f);
        s.release = plain (roles.release, 0.0f);
        s.mode = roles.mode != nullptr ? roles.mode->index() : 0;
        return s;
    }

    const EffectKind kind;
    Roles roles;
    EffectProcessing processing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Effect)
};
} // namespace

std::unique_ptr<juce::AudioPluginInstance> createEffect (EffectKind kind)
{
    return std::make_unique<Effect> (kind);
}

std::vector<juce::PluginDescription> allDescriptions()
{
    std::vector<juce::PluginDescription> descriptions;

    for (const auto& row : effectTable)
    {
        juce::PluginDescription description;
        // The temporary is a complete effect, with parameters and processing, and is gone at the
        // end of the statement.
        Effect (row.kind).fillInPluginDescription (description);
        descriptions.push_back (std::move (description));
    }

    return descriptions;
}

const EffectProcessing* processingOf (const juce::AudioProcessor& processor) noexcept
{
    // Effect is private to this file, so the cast is how other code gets at the processing. The
    // pointer leads into the processor itself and must not be used after the processor is
    // destroyed.
    if (const auto* effect = dynamic_cast<const Effect*> (&processor))
        return &effect->getProcessing();

    return nullptr;
}
} // namespace builtin
