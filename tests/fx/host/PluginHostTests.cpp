// The host on a real engine: loading with its failures, the per-deck setting and restoring from it, bypass,
// removal, pending loads, the restore marker and the effect lists.
#include "fx/host/HostRig.h"
#include "model/UnreadableData.h"
#include "support/FrameworkXmlState.h"
#include "support/SettingKeptAside.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnwick::test
{
namespace
{
// Each line holds a zero-based deck, a tab and the plug-in's identifier, then usually a tab and
// its name, as in "1\tfake:gain\tFake gain".
juce::File restoreMarker()
{
    return dataFolder().getChildFile ("PluginRestore.txt");
}

/** For a table of cases in one test: no list, marker or settings left by the case before. */
void startWithoutDataFiles()
{
    // Callers run this before they build their HostRig, so neither the rig nor its host finds
    // anything from the previous case.
    for (const auto* name :
         {"Plugins.xml", "PluginRestore.txt", "settings.xml", "plugin0.unreadable", "plugin1.unreadable"})
        dataFolder().getChildFile (name).deleteFile();
}

/** A "VST3" description of a fake file, for the restore rules that only apply to VST3. */
juce::PluginDescription vst3File (const juce::File& file)
{
    // The identifier becomes a path without the "fake:" prefix, so the format takes the kind from
    // the file's text. The file must therefore contain "gain" for the plug-in to halve its input.
    auto description = fakeDescription ("gain", "VST3");
    description.name = "Gain";
    description.fileOrIdentifier = file.getFullPathName();
    return description;
}
} // namespace

//==============================================================================
// Loading and the setting

TEST (PluginHost, APhaserOnDeckBIsOneXmlLineThatANewHostRestoresWithItsParameters)
{
    HostRig rig;
    ASSERT_TRUE (rig.loadAndWait (builtInEffect ("Phaser"), 1));
    auto* parameter = rig.host->plugin (1)->getParameters()[0];
    // The parameter changes after the load, so the explicit save below is what puts 0.9 into the
    // stored state.
    parameter->setValueNotifyingHost (0.9f);
    rig.host->saveInserts();

    const auto text = rig.setting (1);
    EXPECT_TRUE (text.startsWith ("<TARNWICKPLUGIN bypassed=\"0\"><PLUGIN ")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.contains ("format=\"Tarnwick\""));
    EXPECT_TRUE (text.contains ("<STATE>"));
    EXPECT_TRUE (rig.setting (0).isEmpty());

    // The new host works from the same settings but creates nothing until it is asked to restore,
    // which the null check below pins down.
    rig.createHost();
    EXPECT_EQ (rig.host->plugin (1), nullptr);
    ASSERT_TRUE (rig.restoreAndWait());
    ASSERT_NE (rig.host->plugin (1), nullptr);
    EXPECT_EQ (rig.host->pluginName (1), "Phaser");
    EXPECT_NEAR (rig.host->plugin (1)->getParameters()[0]->getValue(), 0.9f, 1.0e-3f);
    EXPECT_EQ (rig.host->plugin (0), nullptr);
    EXPECT_FALSE (restoreMarker().exists()) << "the marker goes once the restore completed";
}

TEST (PluginHost, TheBypassedAttributeIsReadAsABoolean)
{
    struct Case
    {
        const char* attribute; // null: absent
        bool bypassed;
    };

    // An absent attribute, "0" and "no" all mean not bypassed, so a setting without the attribute
    // brings back an insert that is heard.
    for (const auto& testCase :
         {Case {nullptr, false}, Case {"true", true}, Case {"1", true}, Case {"0", false}, Case {"no", false}})
    {
        HostRig rig;
        ASSERT_TRUE (rig.loadAndWait (fakeDescription ("invert"), 0));
        auto xml = juce::parseXML (rig.setting (0));
        ASSERT_NE (xml, nullptr);

        if (testCase.attribute == nullptr)
            xml->removeAttribute ("bypassed");
        else
            xml->setAttribute ("bypassed", testCase.attribute);

        // Written in the form the host itself stores, on a single line without an XML header, so
        // the attribute is the only thing that differs from a real setting.
        rig.settings.setValue ("plugin0", xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        rig.createHost();
        ASSERT_TRUE (rig.restoreAndWait());
        ASSERT_NE (rig.host->plugin (0), nullptr);
        EXPECT_EQ (rig.host->isBypassed (0), testCase.bypassed) << (testCase.attribute ? testCase.attribute : "absent");
    }
}

TEST (PluginHost, AnEmptyStateIsStoredWithoutAStateElementAndRestoresTheDefault)
{
    HostRig rig;
    ASSERT_TRUE (rig.loadAndWait (fakeDescription ("emptyState"), 0));
    // The comparison is case-sensitive, and has to be: the kind "emptyState" is part of the
    // plug-in's own name and identifier, and must not count as a STATE element.
    EXPECT_FALSE (rig.setting (0).contains ("STATE"));

    rig.createHost();
    ASSERT_TRUE (rig.restoreAndWait());
    ASSERT_NE (rig.host->plugin (0), nullptr);
    // 0.5 is the value a FakePlugin is built with, so finding it here means nothing was written
    // over it. The cast to a reference throws if the insert is of another type.
    EXPECT_FLOAT_EQ (dynamic_cast<FakePlugin&> (*rig.host->plugin (0)).amount.load(), 0.5f);
}

TEST (PluginHost, AFailedLoadSaysWhyAndKeepsTheDecksInsert)
{
    struct Case
    {
        const char* kind;
        const char* error;
    };

    HostRig rig;
    // This insert has to survive the failed loads below, so each of them is aimed at the same
    // deck.
    ASSERT_TRUE (rig.loadAndWait (fakeDescription ("invert"), 0));

    // "fail" passes its own reason through to the message. "failQuietly" gives an empty one, and
    // the host fills in "the plug-in didn't load." so that the user never sees a message ending at
    // the colon.
    for (const auto& testCase : {Case {"fail", "Couldn't open Fake fail: the module is damaged"},
                                 Case {"failQuietly", "Couldn't open Fake failQuietly: the plug-in didn't load."}})
    {
        auto called = false;
        // The completion belongs to successful loads only. It captures a local by reference, which
        // is why the case waits for loading to end before the local goes out of scope.
        rig.host->load (fakeDescription (testCase.kind), 0, [&] { called = true; });
        ASSERT_TRUE (pumpUntil ([&] { return !rig.host->isLoading (0); }));
        EXPECT_EQ (rig.host->lastError, testCase.error);
        EXPECT_FALSE (called);
        EXPECT_EQ (rig.host->pluginName (0), "Fake invert");
    }

    // The kind is one that loads, so the unknown format name alone causes this failure.
    auto noFormat = fakeDescription ("invert", "Nonexistent");
    rig.host->load (noFormat, 0);
    ASSERT_TRUE (pumpUntil ([&] { return !rig.host->isLoading (0); }));
    EXPECT_TRUE (rig.host->lastError.startsWith ("Couldn't open Fake invert: No compatible plug-in format"));
}

TEST (PluginHost, TwoQuickLoadsStayLoadingUntilTheLastCompletesAndTheLastWins)
{
    HostRig rig;
    // An optional tells apart a completion that never ran (no value) from one that ran and found
    // the deck no longer loading (false).
    std::optional<bool> loadingAfterFirst;
    // The first load still completes and calls back; it is not cancelled by the second. Inside its
    // callback the deck must still count as loading, because the second load is outstanding.
    rig.host->load (fakeDescription ("invert"), 0, [&] { loadingAfterFirst = rig.host->isLoading (0); });
    rig.host->load (fakeDescription ("gain"), 0);
    EXPECT_TRUE (rig.host->isLoading (0));

    ASSERT_TRUE (pumpUntil ([&] { return !rig.host->isLoading (0); }));
    ASSERT_TRUE (loadingAfterFirst.has_value());
    EXPECT_TRUE (*loadingAfterFirst) << "the second load was still pending";
    EXPECT_EQ (rig.host->pluginName (0), "Fake gain");
}

TEST (PluginHost, DestroyingTheHostWithALoadPendingDropsTheCompletion)
{
    HostRig rig;
    rig.host->load (fakeDescription ("invert"), 0);
    rig.host->restoreInserts();
    // The load has not completed at this point. Pumping messages afterwards gives a late
    // completion its chance to arrive, and it must neither reach the destroyed host nor store an
    // insert.
    rig.host.reset();
    pumpFor (50);
    EXPECT_TRUE (rig.setting (0).isEmpty());
}

TEST (PluginHost, BypassIsFlippedInTheInsertAndSavedEachTime)
{
    HostRig rig;
    ASSERT_TRUE (rig.loadAndWait (fakeDescription ("invert"), 0));

    // No saveInserts call follows: the toggle has to write the setting by itself, in both
    // directions.
    rig.host->toggleBypass (0);
    EXPECT_TRUE (rig.host->isBypassed (0));
    EXPECT_TRUE (rig.setting (0).contains ("bypassed=\"1\""));
    rig.host->toggleBypass (0);
    EXPECT_FALSE (rig.host->isBypassed (0));
    EXPECT_TRUE (rig.setting (0).contains ("bypassed=\"0\""));

    rig.host->toggleBypass (1); // no insert: nothing
    EXPECT_FALSE (rig.host->isBypassed (1));
    EXPECT_TRUE (rig.setting (1).isEmpty());
}

TEST (PluginHost, TheInsertIsHeardOnTheDeckAndRemovingItDeletesTheSetting)
{
    HostRig rig;
    auto& deck = rig.engine.deck (0);
    // A constant signal makes any rendered frame as good as another. The channels differ in size
    // and sign, so swapped or mixed channels would show up.
    ASSERT_TRUE (loadAndDecode (deck, writeConstantWav ("dc.wav", 5.0, 0.5f, -0.25f)));
    // Full volume and no key lock let the file's values reach the output unchanged, leaving the
    // insert as the one thing that alters them.
    deck.setVolume (1.0f);
    deck.setKeyLock (false);
    deck.play();

    ASSERT_TRUE (rig.loadAndWait (fakeDescription ("gain"), 0));
    rig.engine.renderBlocks (2);
    // "gain" has a factor of 0.5, so the left channel gives 0.5 × 0.5 = 0.25 and the right −0.25 ×
    // 0.5 = −0.125.
    EXPECT_NEAR (rig.engine.output (0, 10), 0.25f, 1.0e-3f);
    EXPECT_NEAR (rig.engine.output (1, 10), -0.125f, 1.0e-3f);

    rig.host->removeInsert (0);
    EXPECT_EQ (rig.host->plugin (0), nullptr);
    // The key itself must be gone; an empty value left behind would not pass. The new host below
    // then finds nothing to start loading.
    EXPECT_FALSE (rig.settings.containsKey ("plugin0"));
    rig.engine.render();
    EXPECT_NEAR (rig.engine.output (0, 10), 0.5f, 1.0e-3f);

    rig.createHost();
    rig.host->restoreInserts();
    EXPECT_FALSE (rig.host->isLoading (0));
}

//==============================================================================
// Restoring foreign plug-ins

TEST (PluginHost, AVst3InsertIsRestoredOnlyWhenItsFileIsListedAndNotBlacklisted)
{
    // The fake format has to go by the name "VST3" here, since the descriptions from vst3File ask
    // for a format of that name.
    HostRig rig (false, "VST3");
    const auto file = dataFolder().getChildFile ("Gain.fakevst");
    ASSERT_TRUE (file.replaceWithText ("gain"));
    // This direct load succeeds without the test listing the file first. The list matters when an
    // insert is restored, which is what the cases below vary.
    ASSERT_TRUE (rig.loadAndWait (vst3File (file), 0));
    const auto stored = rig.setting (0);

    struct Case
    {
        const char* label;
        bool listed, blacklisted, restored;
    };

    // The same stored setting is used for all three cases. Being listed does not help a file that
    // is also blacklisted.
    for (const auto& testCase : {Case {"unlisted", false, false, false}, Case {"blacklisted", true, true, false},
                                 Case {"listed", true, false, true}})
    {
        rig.createHost();
        auto& known = rig.host->getKnownList();

        if (testCase.listed)
            known.addType (vst3File (file));

        if (testCase.blacklisted)
            known.addToBlacklist (file.getFullPathName());

        rig.host->restoreInserts();
        // Asked before any messages are pumped: a refused insert must not even begin to load,
        // while an accepted one is already pending when restoreInserts returns.
        EXPECT_EQ (rig.host->isLoading (0), testCase.restored) << testCase.label;
        ASSERT_TRUE (pumpUntil ([&] { return !rig.host->isLoading (0); }));
        EXPECT_EQ (rig.host->plugin (0) != nullptr, testCase.restored) << testCase.label;
        // A refusal is neither an error nor a reason to forget the insert. Because the setting
        // stays, the last case can bring the plug-in back once its file is listed.
        EXPECT_EQ (rig.setting (0).isNotEmpty(), true) << testCase.label << ": the setting stays";
        EXPECT_TRUE (rig.host->lastError.isEmpty()) << testCase.label;
    }

    // The file stays listed here, so its absence from the disk is the only thing that can stop the
    // restore.
    file.deleteFile();
    rig.createHost();
    rig.host->getKnownList().addType (vst3File (file));
    rig.host->restoreInserts();
    EXPECT_FALSE (rig.host->isLoading (0)) << "a deleted file is not loaded";
    EXPECT_EQ (rig.setting (0), stored);
}

TEST (PluginHost, PlugInsAreCreatedOneAtATimeAndTheMarkerNamesOnlyTheForeignOneBeingCreated)
{
    struct Case
    {
        const char* label;
        juce::PluginDescription deckA, deckB;
        const char* markedAtFirst; // right after the restore starts
    };

    // A built-in effect is never written to the marker, so the second case expects an empty one
    // while the Phaser is first in line. With two fake plug-ins only deck 0's is named, as deck
    // 1's has not been started.
    const Case cases[] = {
        {"a fake plug-in, then a Phaser", fakeDescription ("invert"), builtInEffect ("Phaser"), "0\tfake:invert"},
        {"a Phaser, then a fake plug-in", builtInEffect ("Phaser"), fakeDescription ("invert"), ""},
        {"two fake plug-ins", fakeDescription ("invert"), fakeDescription ("gain"), "0\tfake:invert"},
    };

    for (const auto& testCase : cases)
    {
        startWithoutDataFiles();
        HostRig rig;
        ASSERT_TRUE (rig.loadAndWait (testCase.deckA, 0)) << testCase.label;
        ASSERT_TRUE (rig.loadAndWait (testCase.deckB, 1)) << testCase.label;
        rig.host->saveInserts();

        rig.createHost();
        rig.host->restoreInserts();
        // Both decks report loading from the start, although only one plug-in is being created;
        // the other is waiting its turn.
        EXPECT_TRUE (rig.host->isLoading (0) && rig.host->isLoading (1)) << testCase.label;
        // Cutting at the last tab drops the name, so "0\tfake:invert\tFake invert" becomes
        // "0\tfake:invert". Had a second line been written, the last tab would be on that line and
        // the comparison would fail. A missing marker reads as empty text.
        EXPECT_EQ (restoreMarker().loadFileAsString().upToLastOccurrenceOf ("\t", false, false).trim(),
                   testCase.markedAtFirst)
            << testCase.label;

        ASSERT_TRUE (pumpUntil ([&] { return !rig.host->isLoading (0) && !rig.host->isLoading (1); }));
        EXPECT_NE (rig.host->plugin (0), nullptr) << testCase.label;
        EXPECT_NE (rig.host->plugin (1), nullptr) << testCase.label;
        EXPECT_FALSE (restoreMarker().exists()) << testCase.label << ": the marker goes once the restore completed";
    }
}

TEST (PluginHost, TheMarkerNamesAPlugInUntilItHasTakenItsStateBeenPreparedAndRunItsFirstBlocks)
{
    // A bypassed plug-in must pass through the same stages, first blocks included, before the
    // marker may go.
    for (const auto bypassed : {false, true})
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "not bypassed");
        startWithoutDataFiles();
        HostRig rig;
        ASSERT_TRUE (rig.loadAndWait (fakeDescription ("watched"), 1, nullptr, bypassed));
        rig.host->saveInserts();
        // Without a stored state the restore would have nothing to hand over, and the "set state"
        // stage checked below would not come.
        ASSERT_TRUE (rig.setting (1).contains ("<STATE>")) << rig.setting (1);

        // Whether the marker named the plug-in the first time it reached each stage.
        std::map<juce::String, bool> markedAt;
        // try_emplace keeps the first answer for each stage. Later blocks run after the marker has
        // gone, and must not replace a true with a false. Installing the watcher after the first
        // load keeps that load's preparation out of the map.
        FakePlugin::stageWatcher() = [&] (const juce::String& stage)
        { markedAt.try_emplace (stage, restoreMarker().loadFileAsString().contains ("1\tfake:watched")); };
        rig.createHost();
        const auto restored = rig.restoreAndWait();
        // Cleared before the assertion, because a failed ASSERT leaves the test at once and the
        // static watcher would keep references to locals that no longer exist.
        FakePlugin::stageWatcher() = nullptr;
        ASSERT_TRUE (restored);

        for (const auto* stage : {"set state", "prepare", "block"})
        {
            // Presence is asserted first since operator[] would add a missing stage as false, and
            // the failure would then wrongly blame the marker.
            ASSERT_TRUE (markedAt.contains (stage)) << stage << " never came before the deck had its insert";
            EXPECT_TRUE (markedAt[stage]) << stage;
        }
        EXPECT_NE (rig.host->plugin (1), nullptr);
        EXPECT_FALSE (restoreMarker().exists()) << "the marker goes once the plug-in came through";
    }
}

TEST (PluginHost, AStoredStateInTheFrameworksXmlFormIsReadGuardedFirstAndARefusedOneLeavesTheDefaults)
{
    // The first two are in the framework's XML form and must be turned away before the plug-in
    // sees them. The third has the same form but is shallow and without a document type. The last
    // is not XML at all and has to be passed on as it is.
    const struct
    {
        const char* name;
        juce::MemoryBlock state;
        bool refused;
    } cases[] = {
        {"100,000 levels", frameworkXmlState ("<VST3PluginState>" + juce::String::repeatedString ("<a>", 100000)),
         true},
        {"a document type", frameworkXmlState ("<!DOCTYPE a [<!ENTITY b \"c\">]><VST3PluginState/>"), true},
        {"a hosted plug-in's two levels",
         frameworkXmlState ("<VST3PluginState><IComponent>8.AAAAA</IComponent></VST3PluginState>"), false},
        {"the plug-in's own form", juce::MemoryBlock ("\x01\x02\x03\x04", 4), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startWithoutDataFiles();
        HostRig rig;
        // A watched plug-in reports whether it was handed a state. The Phaser on the other deck
        // shows that one refused state does not hold up the rest of the restore.
        ASSERT_TRUE (rig.loadAndWait (fakeDescription ("watched"), 0));
        ASSERT_TRUE (rig.loadAndWait (builtInEffect ("Phaser"), 1));
        rig.host->saveInserts();
        auto stored = juce::parseXML (rig.setting (0));
        ASSERT_NE (stored, nullptr);
        // Only the content of STATE is exchanged, so the rest of the insert stays as the host
        // wrote it. The text must come from MemoryBlock's own encoding, which begins with the size
        // and is not standard Base64.
        stored->getChildByName ("STATE")->deleteAllChildElements();
        stored->getChildByName ("STATE")->addTextElement (c.state.toBase64Encoding());
        const auto storedText = stored->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        rig.settings.setValue ("plugin0", storedText);

        // FakePlugin reports "set state" before it looks at the size, so the accepted XML state
        // counts as given even though it is longer than the one float the plug-in stores.
        auto stateGiven = false;
        FakePlugin::stageWatcher() = [&] (const juce::String& stage)
        { stateGiven = stateGiven || stage == "set state"; };
        rig.createHost();
        const auto restored = rig.restoreAndWait();
        FakePlugin::stageWatcher() = nullptr;
        ASSERT_TRUE (restored);

        EXPECT_NE (rig.host->plugin (0), nullptr) << "the plug-in starts all the same";
        EXPECT_NE (rig.host->plugin (1), nullptr);
        EXPECT_EQ (stateGiven, !c.refused);
        // The copy kept aside must be the whole insert, character for character, not just the
        // state that was refused. Accepted states leave no copy.
        EXPECT_EQ (settingKeptAside (rig.settings, "plugin0"), c.refused ? storedText : juce::String());

        if (c.refused)
        {
            EXPECT_TRUE (
                rig.host->lastError.startsWith ("The stored state of Fake watched on deck A couldn't be read: "))
                << rig.host->lastError;
            EXPECT_TRUE (rig.host->lastError.contains ("default settings")) << rig.host->lastError;
            EXPECT_TRUE (rig.host->lastError.contains ("; the stored insert is kept ") &&
                         rig.host->lastError.contains ("plugin0.unreadable"))
                << rig.host->lastError;
            EXPECT_NE (rig.setting (0), storedText) << "its defaults are stored";
        }
        else
        {
            EXPECT_EQ (rig.host->lastError, juce::String());
        }
    }
}

TEST (PluginHost, APlugInChosenFromTheMenuIsMarkedWhileItIsCreated)
{
    HostRig rig;
    rig.host->load (fakeDescription ("gain"), 1);
    // The marker is already on disk when load returns and the plug-in is still pending, so a crash
    // during creation would leave its name behind for the next start.
    EXPECT_EQ (restoreMarker().loadFileAsString().trim(), "1\tfake:gain\tFake gain");
    ASSERT_TRUE (pumpUntil ([&] { return !rig.host->isLoading (1); }));
    EXPECT_FALSE (restoreMarker().exists());

    rig.host->load (fakeDescription ("gain"), 0);
    rig.host.reset(); // a normal shut-down with the load still pending
    // Destroying the host removes the marker, so that an ordinary exit is not taken for a crash at
    // the next start.
    EXPECT_FALSE (restoreMarker().exists());
}

TEST (PluginHost, AMarkerLeftBehindBlacklistsTheCulpritOnceAndDropsOnlyTheSettingThatNamesIt)
{
    struct Case
    {
        const char* label;
        const char* marker;
        bool phaserKept, fakeKept;
        const char* error;
    };

    // In the first case the marker matches deck B's stored insert, which is dropped. In the second
    // it names a plug-in that deck A's setting does not hold, so both settings stay and the
    // message mentions no kept copy. The third has lines without names and includes a built-in
    // effect, which is passed over; the message still gives the fake plug-in's name.
    const Case cases[] = {
        {"a crash while deck B's plug-in was restored", "1\tfake:invert\tFake invert\n", true, false,
         "Couldn't open Fake invert: the program closed while opening it last time. Its stored settings are kept "
         "as \"plugin1.unreadable\" in settings.xml."},
        {"a crash while another plug-in was chosen for deck A", "0\tfake:gain\tFake gain\n", true, true,
         "Couldn't open Fake gain: the program closed while opening it last time."},
        {"an older marker naming the built-in Phaser too", "0\ttarnwick:phaser\n1\tfake:invert\n", true, false,
         "Couldn't open Fake invert: the program closed while opening it last time. Its stored settings are kept "
         "as \"plugin1.unreadable\" in settings.xml."},
    };

    for (const auto& testCase : cases)
    {
        startWithoutDataFiles();
        HostRig rig;
        ASSERT_TRUE (rig.loadAndWait (builtInEffect ("Phaser"), 0));
        ASSERT_TRUE (rig.loadAndWait (fakeDescription ("invert"), 1));
        rig.host->saveInserts();
        const auto storedInsert = rig.settings.getValue ("plugin1");
        // The host goes first because its shut-down deletes the marker; written any earlier, the
        // file would be lost.
        rig.host.reset();
        ASSERT_TRUE (restoreMarker().replaceWithText (testCase.marker));

        rig.createHost();
        rig.host.reset();
        ASSERT_TRUE (restoreMarker().existsAsFile()) << "a host that never restored leaves the marker for the next";

        rig.createHost();
        // Both fakes are listed in each case, so a count of one type afterwards (2 − 1) proves
        // that the culprit alone was taken off the list.
        for (const auto* kind : {"invert", "gain"})
            rig.host->getKnownList().addType (fakeDescription (kind));
        rig.host->restoreInserts();
        // These checks come before any pumping: the leftover marker has to be dealt with inside
        // restoreInserts, before the remaining inserts are created.
        EXPECT_EQ (rig.settings.containsKey ("plugin0"), testCase.phaserKept) << testCase.label;
        EXPECT_EQ (rig.settings.containsKey ("plugin1"), testCase.fakeKept) << testCase.label;
        EXPECT_EQ (rig.settings.getValue ("plugin1.unreadable"), testCase.fakeKept ? juce::String() : storedInsert)
            << testCase.label << ": a dropped insert is kept aside with its state";
        EXPECT_EQ (rig.host->lastError, testCase.error) << testCase.label;

        // Takes the identifier from the marker's last line. For the third case the final newline
        // is trimmed, "1\tfake:invert" is left as the last line, and the part after its tab is
        // "fake:invert". Where a name follows, the last step cuts it off.
        const auto culpritFile = juce::String (testCase.marker)
                                     .trimEnd()
                                     .fromLastOccurrenceOf ("\n", false, false)
                                     .fromFirstOccurrenceOf ("\t", false, false)
                                     .upToFirstOccurrenceOf ("\t", false, false);
        auto& known = rig.host->getKnownList();
        EXPECT_EQ (known.getBlacklistedFiles(), juce::StringArray (culpritFile)) << testCase.label;
        EXPECT_EQ (known.getTypeForFile (culpritFile), nullptr) << testCase.label << ": not offered again";
        EXPECT_EQ (known.getNumTypes(), 1) << testCase.label;
        // The blacklist must already be in the list file at this point, so that it outlasts this
        // host.
        EXPECT_TRUE (rig.host->getKnownListFile().loadFileAsString().contains ("<BLACKLISTED id=\"" + culpritFile))
            << testCase.label;

        ASSERT_TRUE (pumpUntil ([&] { return !rig.host->isLoading (0) && !rig.host->isLoading (1); }));
        EXPECT_NE (rig.host->plugin (0), nullptr) << testCase.label;
        // In the second case "gain" is the culprit, so deck B's "invert" still comes back.
        EXPECT_EQ (rig.host->plugin (1) != nullptr, testCase.fakeKept) << testCase.label;
        EXPECT_EQ (rig.host->lastError, testCase.error) << testCase.label << ": the restores after it keep the error";
        EXPECT_FALSE (restoreMarker().exists()) << testCase.label;
    }
}

TEST (PluginHost, SettingsThatAreNotAUsableInsertAreSkippedAndKept)
{
    // One host serves all three texts, so restoreInserts has to cope with being called repeatedly.
    HostRig rig;

    // Text that is no insert at all is moved aside; an insert of a plug-in that isn't there stays for a later start.
    for (const auto& [text, movedAside] : {std::pair {juce::String ("not xml"), true},
                                           {juce::String ("<TARNWICKPLUGIN bypassed=\"0\"/>"), false},
                                           {juce::String ("<TARNWICKPLUGIN><PLUGIN name=\"X\" format=\"Tarnwick\" "
                                                          "file=\"tarnwick:nothing\"/></TARNWICKPLUGIN>"),
                                            false}})
    {
        rig.settings.setValue ("plugin0", text);
        rig.host->restoreInserts();
        // None of the texts gets as far as a pending load, so no pumping is needed before the
        // checks.
        EXPECT_FALSE (rig.host->isLoading (0)) << text;
        EXPECT_EQ (rig.setting (0), movedAside ? juce::String() : text);
        EXPECT_EQ (settingKeptAside (rig.settings, "plugin0"), movedAside ? text : juce::String()) << text;
        EXPECT_TRUE (rig.host->lastError.isEmpty());
        // Removed so that a copy left by one text cannot be mistaken for the next one's.
        rig.settings.removeValue ("plugin0.unreadable");
    }
}

TEST (PluginHost, HostileStoredInsertsAreKeptAsideAndShownOnceAndTheDeckStartsEmpty)
{
    // The tags are never closed, so 40 repeats leave 41 elements open, the root included.
    const auto nested = [] (const juce::String& opening, int levels)
    { return "<TARNWICKPLUGIN>" + juce::String::repeatedString (opening, levels); };
    // The quoted cases are there for the way depth is counted. A count that ignored quotes would
    // take "/>" or "</a>" inside an attribute for the end of an element, and would see the depth
    // fall back each time instead of reaching 40.
    const struct
    {
        const char* name;
        juce::String stored;
    } cases[] = {
        // Deeper than any stored plug-in, though not so deep that the settings file itself would be refused
        // (the settings check takes those, before a value reaches the host).
        {"40 levels", nested ("<a>", 40)},
        {"levels behind quoted '/>'", nested ("<a x=\"/>\">", 40)},
        {"levels behind single-quoted end tags", nested ("<a x='</a>'>", 40)},
        {"cut short", "<TARNWICKPLUGIN bypassed=\"0\"><PLUGIN name=\"Phaser\" format=\"Tarnwick\""},
        {"JSON", R"({"plugin": "Phaser"})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startWithoutDataFiles(); // nothing kept aside by the case before
        HostRig rig;
        rig.settings.setValue ("plugin1", c.stored);
        (void) takeUnreadableDataReports();

        ASSERT_TRUE (rig.restoreAndWait());
        EXPECT_EQ (rig.host->plugin (1), nullptr);
        EXPECT_EQ (rig.settings.getValue ("plugin1.unreadable"), c.stored);
        EXPECT_FALSE (rig.settings.containsKey ("plugin1")) << "moved, not copied";
        // Taking the reports also empties them. They were drained just before the restore, so the
        // single one found here belongs to this case.
        const auto reports = takeUnreadableDataReports();
        ASSERT_EQ (reports.size(), 1);
        EXPECT_TRUE (reports[0].contains ("\"plugin1.unreadable\"")) << reports[0];

        // The text now sits under another key, so a second start finds no insert for the deck and
        // has nothing to report.
        rig.createHost();
        ASSERT_TRUE (rig.restoreAndWait());
        EXPECT_TRUE (takeUnreadableDataReports().isEmpty()) << "once kept, not shown again";
    }
}

TEST (PluginHost, AHostileStoredStateOfABuiltInEffectLeavesItsDefaults)
{
    HostRig rig;
    ASSERT_TRUE (rig.loadAndWait (builtInEffect ("Phaser"), 0));
    juce::MemoryBlock state;
    // Captured while the effect is untouched; it is both the reference for the defaults and the
    // state that is read back further down.
    rig.host->plugin (0)->getStateInformation (state);
    const auto defaults = rig.host->plugin (0)->getParameters()[0]->getValue();

    // The framework's own layout (a tag, the text's length, the text) around 40,000 levels of elements.
    const auto hostile =
        frameworkXmlState ("<TARNWICKFX kind=\"phaser\">" + juce::String::repeatedString ("<a>", 40000));
    // The value must be exactly the earlier one, with no tolerance, since a refused state may not
    // touch the parameters at all.
    rig.host->plugin (0)->setStateInformation (hostile.getData(), (int) hostile.getSize());
    EXPECT_EQ (rig.host->plugin (0)->getParameters()[0]->getValue(), defaults);

    // Its own state still reads back.
    rig.host->plugin (0)->getParameters()[0]->setValueNotifyingHost (0.25f);
    juce::MemoryBlock changed;
    rig.host->plugin (0)->getStateInformation (changed);
    // Going back to the defaults first is what gives the last check its meaning: without this step
    // the parameter would still be at 0.25 even if setStateInformation did nothing.
    rig.host->plugin (0)->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (rig.host->plugin (0)->getParameters()[0]->getValue(), defaults);
    rig.host->plugin (0)->setStateInformation (changed.getData(), (int) changed.getSize());
    EXPECT_NEAR (rig.host->plugin (0)->getParameters()[0]->getValue(), 0.25f, 1.0e-3f);
}

//==============================================================================
// Effect lists

TEST (PluginHost, DecidesWhichDescriptionsAreEffects)
{
    struct Case
    {
        const char* format;
        const char* category;
        bool instrument;
        int inputs;
        bool effect;
    };

    // Each format has its own rule. For VST3 the category starts with "Fx" in either case and the
    // instrument flag is off, while the input count is ignored. For AudioUnit the category
    // "Effect" decides, whatever the flag says, and "Effects" does not match. For Tarnwick an
    // input is needed and the category plays no part.
    for (const auto& testCase :
         {Case {"VST3", "Fx|Delay", false, 2, true}, Case {"VST3", "fx", false, 0, true},
          Case {"VST3", "Instrument|Synth", false, 2, false}, Case {"VST3", "Fx", true, 2, false},
          Case {"AudioUnit", "Effect", true, 0, true}, Case {"AudioUnit", "Effects", false, 2, false},
          Case {"Tarnwick", "", false, 1, true}, Case {"Tarnwick", "Fx", false, 0, false}})
    {
        juce::PluginDescription description;
        description.pluginFormatName = testCase.format;
        description.category = testCase.category;
        description.isInstrument = testCase.instrument;
        description.numInputChannels = testCase.inputs;
        EXPECT_EQ (PluginHost::isEffectPlugin (description), testCase.effect)
            << testCase.format << " " << testCase.category << " " << testCase.instrument << " " << testCase.inputs;
    }
}

TEST (PluginHost, GroupsEffectsByManufacturerWithOtherFirstAndCaseVariantsApart)
{
    HostRig rig;
    auto& known = rig.host->getKnownList();
    // Each description gets its own number in both path and id; otherwise the known list could
    // take one for a duplicate of another and replace it.
    int id = 1;

    auto add = [&] (const char* maker, const char* name, bool effect = true)
    {
        juce::PluginDescription description;
        description.pluginFormatName = "VST3";
        description.category = effect ? "Fx" : "Instrument";
        description.manufacturerName = maker;
        description.name = name;
        description.fileOrIdentifier = "/plugins/" + juce::String (id) + ".vst3";
        description.uniqueId = description.deprecatedUid = id++;
        known.addType (description);
    };

    // Added out of order on purpose, with an empty maker, two spellings that differ only in case,
    // and one instrument that must not appear in the results.
    add ("acme", "Zeta");
    add ("Beta Audio", "Echo");
    add ("", "Loose");
    add ("Acme", "Alpha");
    add ("acme", "Mid");
    add ("Beta Audio", "Synth", false);

    juce::StringArray names, groups;

    for (const auto& description : rig.host->effectPlugins())
        names.add (description.name);

    for (const auto& group : rig.host->effectPluginsByManufacturer())
        groups.add (group.name + ":" + juce::String ((int) group.descriptions.size()));

    // Sorted by maker and then by name, with the empty maker first. "Acme" comes before "acme"
    // rather than being merged with it, and "Mid" before "Zeta" within the same maker.
    EXPECT_EQ (names.joinIntoString (","), "Loose,Alpha,Mid,Zeta,Echo");
    // The group sizes add up to five of the six descriptions, the instrument being left out. The
    // empty maker appears under the name "Other".
    EXPECT_EQ (groups.joinIntoString (","), "Other:1,Acme:1,acme:2,Beta Audio:1");
    // The built-in effects are offered separately: none of them showed up in the names or groups
    // above.
    EXPECT_EQ (rig.host->builtInEffects().size(), 6u);
}
} // namespace tarnwick::test
