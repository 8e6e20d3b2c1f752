// The built-in effects as a plug-in format: identifiers, descriptions, instance creation and its error, the
// plug-in-facing answers of an effect (buses, programs, tails) and its saved state.
#include "BuiltinEffectFixtures.h"
#include "fx/builtin/BuiltinFormat.h"

namespace tarnwick::test
{
namespace
{
using builtin::EffectKind;

/** The identifier's hash as the description carries it: ×31 per code point, modulo 2^32, read as signed. */
int expectedUniqueId (const juce::String& identifier)
{
    // Unsigned because the sum must wrap: the same overflow in an int would be undefined. As a
    // small example, "ab" gives 97 * 31 + 98 = 3105.
    std::uint32_t hash = 0;
    for (auto c : identifier)
        hash = hash * 31u + (std::uint32_t) c;
    // Fifteen or more characters overflow 32 bits, so the signed result can well be negative.
    return (int) hash;
}

juce::MemoryBlock stateOf (juce::AudioProcessor& effect)
{
    juce::MemoryBlock block;
    effect.getStateInformation (block);
    return block;
}

// The text must be well-formed XML: parseXML returns null otherwise and the result is dereferenced
// unchecked. Deliberately broken blocks are therefore built by hand or cut from a good one.
juce::MemoryBlock stateBlock (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// Takes the normalised values in parameter order, so two snapshots compare with == and a single
// changed parameter shows.
std::vector<float> valuesOf (juce::AudioProcessor& effect)
{
    std::vector<float> values;
    for (auto* p : effect.getParameters())
        values.push_back (p->getValue());
    return values;
}

void restore (juce::AudioProcessor& effect, const juce::MemoryBlock& block)
{
    effect.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

// Each text goes through four entry points that must agree: the parser, the file check, the
// existence check and the type search. Matching is exact, so a capital letter, a leading or
// trailing space, or a missing prefix makes an identifier unknown.
TEST (BuiltinFormat, KnowsExactlyTheSixIdentifiers)
{
    struct Case
    {
        const char* text;
        // Empty means that the text names no effect.
        std::optional<EffectKind> kind;
    };

    for (const auto& c :
         {Case {"tarnwick:phaser", EffectKind::phaser}, Case {"tarnwick:flanger", EffectKind::flanger},
          Case {"tarnwick:chorus", EffectKind::chorus}, Case {"tarnwick:filter", EffectKind::filter},
          Case {"tarnwick:drive", EffectKind::drive}, Case {"tarnwick:compressor", EffectKind::compressor},
          Case {"tarnwick:Phaser", {}}, Case {"tarnwick:phaser ", {}}, Case {" tarnwick:phaser", {}},
          Case {"phaser", {}}, Case {"tarnwick:", {}}, Case {"", {}}, Case {"Tarnwick:phaser", {}}})
    {
        EXPECT_EQ (builtin::kindFromIdentifier (c.text), c.kind) << "'" << c.text << "'";
        builtin::Format format;
        EXPECT_EQ (format.fileMightContainThisPluginType (c.text), c.kind.has_value()) << c.text;
        juce::PluginDescription description;
        description.fileOrIdentifier = c.text;
        EXPECT_EQ (format.doesPluginStillExist (description), c.kind.has_value()) << c.text;
        // Owns the descriptions the search adds and deletes them at the end of each round.
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, c.text);
        // Fatal on purpose, since found[0] is read next and must exist for a known kind.
        ASSERT_EQ (found.size(), c.kind ? 1 : 0) << c.text;
        if (c.kind)
        {
            EXPECT_EQ (found[0]->fileOrIdentifier, c.text);
        }
    }

    EXPECT_EQ (builtin::identifierFor (EffectKind::filter), "tarnwick:filter");
    EXPECT_EQ (builtin::nameFor (EffectKind::filter), "Resonant filter");
    // 42 lies outside the table, and the lookup falls back to the phaser entry instead of reading
    // past the end.
    EXPECT_EQ (builtin::infoFor ((EffectKind) 42).id, juce::String ("phaser")); // never fails
}

TEST (BuiltinFormat, AnswersLikeAFormatThatNeedsNoScanning)
{
    builtin::Format format;
    EXPECT_EQ (format.getName(), "Tarnwick");
    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("tarnwick:filter"), "Resonant filter");
    // An identifier the format does not know comes back unchanged as its own name.
    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("/some/Plugin.vst3"), "/some/Plugin.vst3");
    EXPECT_FALSE (format.canScanForPlugins());
    EXPECT_TRUE (format.isTrivialToScan());
    // Even an existing folder searched recursively yields nothing, because the effects are not
    // files.
    EXPECT_TRUE (format.searchPathsForPlugins (juce::FileSearchPath ("/tmp"), true, true).isEmpty());
    EXPECT_EQ (format.getDefaultLocationsToSearch().getNumPaths(), 0);
    const auto description = builtin::allDescriptions().front();
    EXPECT_FALSE (format.pluginNeedsRescanning (description));
    EXPECT_FALSE (format.requiresUnblockedMessageThreadDuringCreation (description));
}

TEST (BuiltinFormat, DescribesTheSixEffectsInTableOrder)
{
    const auto descriptions = builtin::allDescriptions();
    // Stops the test on a wrong count, as the loop indexes names, ids and the effect table with
    // the same i.
    ASSERT_EQ (descriptions.size(), 6u);
    const char* names[] = {"Phaser", "Flanger", "Chorus", "Resonant filter", "Drive", "Compressor"};
    const char* ids[] = {"phaser", "flanger", "chorus", "filter", "drive", "compressor"};

    for (size_t i = 0; i < descriptions.size(); ++i)
    {
        const auto& d = descriptions[i];
        const auto identifier = juce::String ("tarnwick:") + ids[i];
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (d.name, names[i]);
        EXPECT_EQ (d.descriptiveName, names[i]);
        EXPECT_EQ (d.pluginFormatName, "Tarnwick");
        EXPECT_EQ (d.category, "Effect");
        EXPECT_EQ (d.manufacturerName, "Tarnwick");
        EXPECT_EQ (d.version, "1.0");
        EXPECT_EQ (d.fileOrIdentifier, identifier);
        // Both id fields carry the hash of the full identifier, prefix included, and not of the
        // bare id such as "phaser".
        EXPECT_EQ (d.uniqueId, expectedUniqueId (identifier));
        EXPECT_EQ (d.deprecatedUid, expectedUniqueId (identifier));
        EXPECT_FALSE (d.isInstrument);
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
        EXPECT_FALSE (d.hasSharedContainer);
        EXPECT_EQ (juce::String (builtin::effectTable[i].description).isNotEmpty(), true);
    }

    // Builds the list a second time, so the id has to depend on the identifier alone and not on
    // the call.
    EXPECT_EQ (expectedUniqueId ("tarnwick:phaser"), builtin::allDescriptions()[0].uniqueId); // same every call
}

// The caller's object is filled in place. Fields the effect knows are overwritten, so isInstrument
// goes from true to false, while the file time, which it has no value for, survives.
TEST (BuiltinFormat, FillingADescriptionLeavesTheOtherFieldsAsTheCallerPassedThem)
{
    juce::PluginDescription description;
    description.lastFileModTime = juce::Time (123456789);
    description.isInstrument = true;
    makeEffect (EffectKind::drive)->fillInPluginDescription (description);
    EXPECT_EQ (description.lastFileModTime, juce::Time (123456789));
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.name, "Drive");
}

TEST (BuiltinFormat, CreatesKnownEffectsAtOnceAndNamesTheUnknownIdentifierInItsError)
{
    juce::AudioPluginFormatManager manager;
    manager.addFormat (std::make_unique<builtin::Format>());

    for (const auto& description : builtin::allDescriptions())
    {
        // Starts non-empty so that the isEmpty check below proves that a successful creation
        // clears the text.
        juce::String error = "untouched";
        const auto instance = manager.createPluginInstance (description, 48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << description.name;
        EXPECT_EQ (instance->getName(), description.name);
        EXPECT_TRUE (error.isEmpty());
    }

    // Only the identifier counts: a description with another name still makes the filter.
    auto renamed = builtin::allDescriptions()[3];
    renamed.name = "Something else";
    // A wrong unique id must not matter either, because creation looks up the identifier only.
    renamed.uniqueId = 1;
    builtin::Format format;
    juce::String error;
    EXPECT_EQ (format.createInstanceFromDescription (renamed, 44100.0, 512, error)->getName(), "Resonant filter");

    // Copies the renamed description and changes just the identifier, so the failure can come from
    // nothing else. The error must quote that identifier, not the name "Something else".
    auto unknown = renamed;
    unknown.fileOrIdentifier = "tarnwick:reverb";
    const auto none = format.createInstanceFromDescription (unknown, 44100.0, 512, error);
    EXPECT_EQ (none, nullptr);
    EXPECT_EQ (error, "Unknown Tarnwick effect tarnwick:reverb");
}

TEST (BuiltinFormat, EffectsTakeStereoInAndOutOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        // An empty list means no bus at all, which differs from a list holding one disabled bus.
        // Both are tried on the input side.
        std::vector<Set> inputs, outputs;
        bool supported;
    };

    const auto effect = makeEffect (EffectKind::phaser);
    EXPECT_EQ (effect->getTotalNumInputChannels(), 2);
    EXPECT_EQ (effect->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (effect->getBus (true, 0)->getName(), "In");
    EXPECT_EQ (effect->getBus (false, 0)->getName(), "Out");

    // Only stereo to stereo passes. Mono is tried on each side alone and then on both, so a check
    // that looks at one side, or only asks for equal sides, fails here; the 5.1 pair also has
    // equal sides.
    for (const auto& c : {Case {{Set::stereo()}, {Set::stereo()}, true}, Case {{Set::mono()}, {Set::stereo()}, false},
                          Case {{Set::stereo()}, {Set::mono()}, false}, Case {{Set::mono()}, {Set::mono()}, false},
                          Case {{}, {Set::stereo()}, false}, Case {{Set::stereo()}, {}, false},
                          Case {{Set::create5point1()}, {Set::create5point1()}, false},
                          Case {{Set::disabled()}, {Set::stereo()}, false}})
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.addArray (c.inputs.data(), (int) c.inputs.size());
        layout.outputBuses.addArray (c.outputs.data(), (int) c.outputs.size());
        // The framework's check compares the number of buses before it asks the effect, so the two
        // cases with an empty list are turned down by count.
        EXPECT_EQ (effect->checkBusesLayoutSupported (layout), c.supported)
            << layout.getMainInputChannelSet().getDescription() << " to "
            << layout.getMainOutputChannelSet().getDescription();
    }
}

TEST (BuiltinFormat, EffectsAreSingleProgramProcessorsWithoutEditorsOrMidiAndOnlyTheDelaysHaveATail)
{
    for (const auto kind : allKinds)
    {
        const auto effect = makeEffect (kind);
        SCOPED_TRACE (effect->getName());
        EXPECT_EQ (effect->getName(), builtin::nameFor (kind));
        EXPECT_FALSE (effect->acceptsMidi());
        EXPECT_FALSE (effect->producesMidi());
        EXPECT_FALSE (effect->hasEditor());
        EXPECT_EQ (effect->createEditorAndMakeActive(), nullptr);
        EXPECT_EQ (effect->getNumPrograms(), 1);
        EXPECT_EQ (effect->getCurrentProgram(), 0);
        // Program 3 does not exist. Selecting it and renaming program 0 must both be ignored, so
        // the index stays 0 and the name stays empty.
        effect->setCurrentProgram (3);
        effect->changeProgramName (0, "x");
        EXPECT_EQ (effect->getCurrentProgram(), 0);
        EXPECT_EQ (effect->getProgramName (0), "");
        // Flanger and chorus report 0.05 s of tail; the other four report exactly zero.
        const bool hasDelayLine = kind == EffectKind::flanger || kind == EffectKind::chorus;
        EXPECT_EQ (effect->getTailLengthSeconds(), hasDelayLine ? 0.05 : 0.0);
    }
}

TEST (BuiltinEffectState, IsTheFrameworksXmlBlockWithTheKindThenEveryParameterInOrder)
{
    const auto phaser = makeEffect (EffectKind::phaser);
    // Binary fractions, exact as floats, so they print as the short decimals in the expected text.
    const float values[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f};
    for (int i = 0; i < 5; ++i)
        phaser->getParameters()[i]->setValue (values[i]);

    const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TARNWICKFX kind=\"phaser\" rate=\"0.0\" "
                             "depth=\"1.0\" centre=\"0.5\" feedback=\"0.25\" mix=\"0.75\"/>";
    // Builds the frame by hand: a four-byte magic, a four-byte text length, the UTF-8 text and a
    // closing zero. The length leaves out that zero, so a block is the text plus 9 bytes.
    juce::MemoryOutputStream expected;
    expected.writeInt (0x21324356);
    expected.writeInt ((int) xml.getNumBytesAsUTF8());
    expected.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    expected.writeByte (0);

    const auto block = stateOf (*phaser);
    // Keeps the size minus 9 below from reaching zero or wrapping round.
    ASSERT_GT (block.getSize(), 9u);
    // Compares the text first, because a mismatch here prints readably while the whole-block
    // comparison below does not.
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9), xml);
    EXPECT_EQ (block, juce::MemoryBlock (expected.getData(), expected.getDataSize()));
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // The lowest byte of 0x21324356 comes first, whatever the machine's own byte order, so saved
    // states can move between machines.
    EXPECT_EQ (bytes[0], 0x56); // little-endian magic
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
}

TEST (BuiltinEffectState, RoundTripsEveryParameterOfEveryKindAndTellsTheListeners)
{
    juce::Random random (33);

    for (const auto kind : allKinds)
    {
        const auto source = makeEffect (kind);
        for (auto* p : source->getParameters())
            p->setValue (random.nextFloat());

        const auto target = makeEffect (kind);
        // Counts value changes over all parameters of the target. The total must equal the
        // parameter count, so a restore that stays silent or notifies twice fails.
        struct Counter final : juce::AudioProcessorParameter::Listener
        {
            void parameterValueChanged (int, float) override { ++changes; }
            void parameterGestureChanged (int, bool) override {}
            int changes = 0;
        } counter;
        for (auto* p : target->getParameters())
            p->addListener (&counter);

        restore (*target, stateOf (*source));
        // Exact float equality: the decimal text in the state must hold enough digits to give back
        // the same float.
        EXPECT_EQ (valuesOf (*target), valuesOf (*source)) << builtin::nameFor (kind);
        EXPECT_EQ (counter.changes, target->getParameters().size());
        // The counter is declared after the target and so dies first; without removal the
        // parameters would keep pointers to a dead listener.
        for (auto* p : target->getParameters())
            p->removeListener (&counter);
    }
}

TEST (BuiltinEffectState, AnotherEffectsStateChangesNothing)
{
    const auto phaser = makeEffect (EffectKind::phaser);
    for (auto* p : phaser->getParameters())
        p->setValue (0.9f);

    const auto compressor = makeEffect (EffectKind::compressor);
    // Taken from a fresh compressor, so its values are the defaults, which both refused states
    // must leave alone.
    const auto before = valuesOf (*compressor);
    restore (*compressor, stateOf (*phaser));
    EXPECT_EQ (valuesOf (*compressor), before);

    // "kind" decides, not the tag; a missing kind is the empty text.
    restore (*compressor, stateBlock ("<TARNWICKFX threshold=\"0.1\"/>"));
    EXPECT_EQ (valuesOf (*compressor), before);
    restore (*compressor, stateBlock ("<OTHER kind=\"compressor\" threshold=\"0.1\"/>"));
    // The threshold is applied although the tag is foreign, since the kind matches.
    EXPECT_EQ (parameter (*compressor, "threshold").getValue(), 0.1f);
}

TEST (BuiltinEffectState, AttributesAreClampedReadAsNumbersOrZeroAndMissingOnesKeepTheirValue)
{
    struct Case
    {
        const char* depthAttribute; // null: no depth attribute at all
        // The normalised value expected after the restore, from a starting value of 0.3.
        float depthAfter;
    };

    // Finite numbers are clamped to 0..1, so "2" gives 1 and "-3" gives 0. A leading number is
    // read and the rest dropped, as in " 0.4 units". Non-finite input becomes 0 and is not
    // clamped: "inf" and "1e999" give 0, not 1. Only a missing attribute keeps 0.3.
    for (const auto& c : {Case {"2", 1.0f}, Case {"-3", 0.0f}, Case {"0.4", 0.4f}, Case {" 0.4 units", 0.4f},
                          Case {"x", 0.0f}, Case {"", 0.0f}, Case {"nan", 0.0f}, Case {"inf", 0.0f},
                          Case {"-inf", 0.0f}, Case {"NaN", 0.0f}, Case {"1e999", 0.0f}, Case {nullptr, 0.3f}})
    {
        const auto phaser = makeEffect (EffectKind::phaser);
        parameter (*phaser, "depth").setValue (0.3f);
        parameter (*phaser, "mix").setValue (0.3f);
        juce::XmlElement xml ("TARNWICKFX");
        xml.setAttribute ("kind", "phaser");
        if (c.depthAttribute != nullptr)
            xml.setAttribute ("depth", c.depthAttribute);
        // Follows depth in the element, so it shows that an unusable depth does not stop the
        // remaining attributes. 0.625 is 5/8, exact in a float, which allows the strict comparison
        // below.
        xml.setAttribute ("mix", "0.625");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);

        restore (*phaser, block);
        const auto depth = parameter (*phaser, "depth").getValue();
        EXPECT_TRUE (std::isfinite (depth));
        EXPECT_FLOAT_EQ (depth, c.depthAfter) << (c.depthAttribute ? c.depthAttribute : "(missing)");
        EXPECT_EQ (parameter (*phaser, "mix").getValue(), 0.625f);
    }
}

TEST (BuiltinEffectState, BlocksNotInTheFrameworksFormAreIgnored)
{
    const auto phaser = makeEffect (EffectKind::phaser);
    parameter (*phaser, "depth").setValue (0.3f);
    const auto before = valuesOf (*phaser);
    // A valid block whose depth differs from the current 0.3, so any damaged copy that is still
    // applied would show.
    const auto good = stateBlock ("<TARNWICKFX kind=\"phaser\" depth=\"0.9\"/>");

    std::vector<juce::MemoryBlock> bad;
    // Prefixes of the good block. Sizes up to 8 hold no text, 9 holds one character, and 20 holds
    // a full header whose length claims more text than the 12 bytes left.
    for (size_t size : {0u, 1u, 4u, 8u, 9u, 20u})
        bad.emplace_back (good.getData(), juce::jmin (size, good.getSize()));
    auto wrongMagic = good;
    // Flips the lowest bit of the first byte, 0x56 to 0x57, and leaves the rest intact.
    static_cast<char*> (wrongMagic.getData())[0] ^= 1;
    bad.push_back (wrongMagic);
    auto zeroLength = good;
    // The second 32-bit word is the text length; the text itself is still there.
    static_cast<juce::uint32*> (zeroLength.getData())[1] = 0;
    bad.push_back (zeroLength);
    auto negativeLength = good;
    // Only the top bit is set, which is negative when the length is read as a signed int.
    static_cast<juce::uint32*> (negativeLength.getData())[1] = 0x80000000u;
    bad.push_back (negativeLength);
    // Magic, length and closing zero are all right here, so only the XML parser can refuse it.
    juce::MemoryOutputStream notXml;
    notXml.writeInt (0x21324356);
    notXml.writeInt (9);
    notXml.write ("not xml!!", 9);
    notXml.writeByte (0);
    bad.emplace_back (notXml.getData(), notXml.getDataSize());

    for (const auto& block : bad)
    {
        // The same effect takes every bad block in turn, so each must leave the values as they
        // were at the start.
        restore (*phaser, block);
        EXPECT_EQ (valuesOf (*phaser), before) << block.getSize() << " bytes";
    }

    phaser->setStateInformation (nullptr, 0);
    EXPECT_EQ (valuesOf (*phaser), before);
    // The undamaged block still works afterwards, which shows that the others were refused for
    // their form and not because the effect ignores every state.
    restore (*phaser, good);
    EXPECT_FLOAT_EQ (parameter (*phaser, "depth").getValue(), 0.9f);
}
} // namespace tarnwick::test
