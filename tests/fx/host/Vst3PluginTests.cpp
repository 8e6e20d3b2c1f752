// The host with real VST3 plug-ins that the build makes: the test gain found through TARNWICK_PLUGIN_PATH,
// listed in "Plugins.xml", loaded and heard; rescans; a plug-in that aborts while examined (in a child process)
// and is blacklisted by the next scan; quitting while one is slow to examine; the restore rules for VST3 files.
#ifdef TARNWICK_HAS_TEST_VST3

#include "fx/host/HostRig.h"
#include "support/BuildPaths.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
// Set only for the child process; the test that reads it skips itself when it is empty.
constexpr const char* childDataVariable = "TARNWICK_TEST_VST3_CHILD_DATA";

/** A copy of the test plug-in named `name` (its module renamed to match), with or without its manifest. */
juce::File copyPlugin (const juce::File& folder, const juce::String& name, bool withManifest)
{
    const juce::File bundle (buildpaths::testVst3Bundle);
    const auto copy = folder.getChildFile (name + ".vst3");
    folder.createDirectory();
    bundle.copyDirectoryTo (copy);

    // A VST3 bundle's module carries the bundle's own name, so a copy under a new name needs its
    // module renamed too. The name also selects behaviour: "AbortGain" aborts and "SlowGain"
    // waits, although both are copies of the same bundle.
    for (const auto& module : copy.findChildFiles (juce::File::findFiles, true, "*.so"))
        module.moveFileTo (module.getSiblingFile (name + ".so"));

    // The manifest describes the plug-in without its code being run. Deleting it forces the scan
    // to load the module, which the aborting and slow copies need in order to act at all.
    if (!withManifest)
        copy.getChildFile ("Contents/Resources/moduleinfo.json").deleteFile();

    return copy;
}

// The path variable already names this test's own empty `plugins` folder when the test body
// starts, so a test only has to copy plug-ins into it or set another path.
struct Vst3Fixture : public ::testing::Test
{
    Vst3Fixture()
    {
        environment.set ("HOME", dataFolder().getFullPathName()); // no plug-ins of the machine's user
        plugins = dataFolder().getChildFile ("plugins");
        plugins.createDirectory();
        environment.set ("TARNWICK_PLUGIN_PATH", plugins.getFullPathName());
    }

    /** A host with the program's own formats. */
    struct RealHost : HostRig
    {
        RealHost()
        {
            // The old host goes first. Assigning directly would build the new one while the old
            // still used the same engine and settings.
            host.reset();
            host = std::make_unique<PluginHost> (engine.engine(), settings);
        }

        // Imitates a restart of the program: changes made only in the old host's memory are lost,
        // while the stored list and settings stay and are read again.
        void recreate()
        {
            host.reset();
            host = std::make_unique<PluginHost> (engine.engine(), settings);
        }
    };

    ScopedEnvironment environment;
    juce::File plugins;
};

using Vst3Host = Vst3Fixture;

} // namespace

TEST_F (Vst3Host, FindsTheGainInASubFolderOfThePathOnceListsItAndHearsItLoaded)
{
    const auto dirA = dataFolder().getChildFile ("dirA");
    const auto gain = copyPlugin (dirA.getChildFile ("sub"), "TarnwickTestGain", true);
    copyPlugin (dataFolder().getChildFile ("DIRA").getChildFile ("sub"), "Variant", true);
    // After the real folder come a relative name, an empty entry, another relative name, a folder
    // that differs only in case, and the whole path in capitals. Paths are compared without regard
    // to case, so none of these adds a folder.
    environment.set ("TARNWICK_PLUGIN_PATH", dirA.getFullPathName() + ";missing;;rel;" +
                                                 dataFolder().getChildFile ("DIRA").getFullPathName() + ";" +
                                                 dirA.getFullPathName().toUpperCase());

    RealHost rig;
    ASSERT_TRUE (rig.scanAndWait());
    // Besides checking the count, this stops the test before the first entry is read from an empty
    // list.
    ASSERT_EQ (rig.host->getKnownList().getNumTypes(), 1);
    const auto description = rig.host->getKnownList().getTypes()[0];
    EXPECT_EQ (description.fileOrIdentifier, gain.getFullPathName());
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (PluginHost::isEffectPlugin (description)) << description.category;
    ASSERT_EQ (rig.host->effectPlugins().size(), 1u);

    const auto written = dataFolder().getChildFile ("Plugins.xml").loadFileAsString();
    EXPECT_TRUE (written.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KNOWNPLUGINS>\r\n"))
        << written;
    EXPECT_EQ (written.replace ("\r\n", "").indexOfChar ('\n'), -1);
    EXPECT_TRUE (written.contains ("format=\"VST3\""));
    EXPECT_FALSE (written.contains ("BLACKLISTED"));

    auto& deck = rig.engine.deck (0);
    // The file holds a constant 0.5 on the left and -0.25 on the right for 5 seconds, so the
    // output can be checked at any frame while it plays.
    ASSERT_TRUE (loadAndDecode (deck, writeConstantWav ("dc.wav", 5.0, 0.5f, -0.25f)));
    // Full volume and no key lock keep the deck from changing the constant level, which leaves the
    // plug-in as the one thing that does.
    deck.setVolume (1.0f);
    deck.setKeyLock (false);
    deck.play();
    ASSERT_TRUE (rig.loadAndWait (description, 0)) << rig.host->lastError;
    rig.engine.renderBlocks (2);
    // The test gain halves the signal: 0.5 becomes 0.25 and -0.25 becomes -0.125. Unprocessed
    // audio would miss the tolerance of 0.001 by far.
    EXPECT_NEAR (rig.engine.output (0, 10), 0.25f, 1.0e-3f);
    EXPECT_NEAR (rig.engine.output (1, 10), -0.125f, 1.0e-3f);
}

TEST_F (Vst3Host, AnUnchangedRescanExaminesNothingAndATouchedFileIsExaminedAgain)
{
    // Both copies lack the manifest, so examining them means loading the module.
    const auto gain = copyPlugin (plugins, "TarnwickTestGain", false);
    const auto other = copyPlugin (plugins, "OtherGain", false);
    RealHost rig;
    ASSERT_TRUE (rig.scanAndWait());
    ASSERT_EQ (rig.host->getKnownList().getNumTypes(), 2);

    // Real plug-ins have no counter of examinations. The time stored with each entry takes its
    // place: it changes only when the file is examined again.
    auto updateTimes = [&]
    {
        std::map<juce::String, juce::int64> times;

        for (const auto& description : rig.host->getKnownList().getTypes())
            times[description.fileOrIdentifier] = description.lastInfoUpdateTime.toMilliseconds();

        return times;
    };

    const auto first = updateTimes();
    const auto written = dataFolder().getChildFile ("Plugins.xml").loadFileAsString();
    juce::Thread::sleep (5); // a re-examination would stamp a later time
    ASSERT_TRUE (rig.scanAndWait());
    EXPECT_EQ (updateTimes(), first);
    EXPECT_EQ (dataFolder().getChildFile ("Plugins.xml").loadFileAsString(), written);

    // The time is changed on the bundle's folder and not on the module inside it, so it is the
    // bundle's own time that decides.
    other.setLastModificationTime (other.getLastModificationTime() + juce::RelativeTime::seconds (10.0));
    ASSERT_TRUE (rig.scanAndWait());
    const auto after = updateTimes();
    // The untouched plug-in keeps its old stamp, which shows that one changed file does not cause
    // the whole list to be examined again. `at` throws if an entry has gone missing.
    EXPECT_EQ (after.at (gain.getFullPathName()), first.at (gain.getFullPathName()));
    EXPECT_GT (after.at (other.getFullPathName()), first.at (other.getFullPathName()));
}

/** Run only as the child process of the next test. */
TEST_F (Vst3Host, ChildProcessScan)
{
    const auto parentData = juce::SystemStats::getEnvironmentVariable (childDataVariable, {});

    if (parentData.isEmpty())
        GTEST_SKIP() << "runs as a child process only";

    environment.set ("TARNWICK_DATA", parentData);
    // The fixture's constructor has already pointed this variable at the child's own folder,
    // replacing the inherited value, so it has to be turned back to the parent's plug-ins.
    environment.set ("TARNWICK_PLUGIN_PATH", juce::File (parentData).getChildFile ("plugins").getFullPathName());
    RealHost rig;
    // The call is expected not to return, so its result is not checked.
    rig.scanAndWait();
}

TEST_F (Vst3Host, APlugInThatAbortsWhenExaminedIsBlacklistedByTheNextScanAndTheRestIsScanned)
{
    const auto gain = copyPlugin (plugins, "TarnwickTestGain", true);
    // Without a manifest the scan has to load this module, and that is when it aborts.
    const auto crasher = copyPlugin (plugins, "AbortGain", false);
    // Set before the start, as the child receives a copy of the environment made then.
    environment.set (childDataVariable, dataFolder().getFullPathName());

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (
        juce::StringArray {juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                           "--gtest_filter=Vst3Host.ChildProcessScan"},
        juce::ChildProcess::wantStdOut));
    // Reading comes before waiting, so that the child cannot stall on a full output pipe.
    const auto childOutput = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    // gtest prints this mark when a test passes, so its absence shows that the child did not get
    // to the end.
    EXPECT_FALSE (childOutput.contains ("[       OK ]")) << childOutput;

    const auto marker = dataFolder().getChildFile ("PluginScanCrash.txt");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (marker.loadFileAsData (bytes));
    ASSERT_GE (bytes.getSize(), 2u);
    // These two bytes mark the text as little-endian UTF-16.
    EXPECT_EQ ((juce::uint8) bytes[0], 0xFF);
    EXPECT_EQ ((juce::uint8) bytes[1], 0xFE);
    // The marker names the bundle and not the module inside it, which is the same path that the
    // list and the blacklist use.
    EXPECT_EQ (marker.loadFileAsString().trim(), crasher.getFullPathName());

    environment.clear (childDataVariable);
    RealHost rig;
    ASSERT_TRUE (rig.scanAndWait());
    EXPECT_TRUE (rig.host->getKnownList().getBlacklistedFiles().contains (crasher.getFullPathName()));
    // The crasher gets no entry among the plug-ins, and its failure does not keep the other one
    // from being listed.
    ASSERT_EQ (rig.host->getKnownList().getNumTypes(), 1);
    EXPECT_EQ (rig.host->getKnownList().getTypes()[0].fileOrIdentifier, gain.getFullPathName());
    EXPECT_TRUE (dataFolder()
                     .getChildFile ("Plugins.xml")
                     .loadFileAsString()
                     .contains ("<BLACKLISTED id=\"" + crasher.getFullPathName() + "\"/>"));
}

TEST_F (Vst3Host, QuittingWhileAPlugInIsSlowToExamineKeepsTheOldListAndReturnsWithinTheBound)
{
    copyPlugin (plugins, "TarnwickTestGain", true);
    const auto gate = dataFolder().getChildFile ("gate");
    gate.createDirectory();
    // The plug-in and the test talk through files in this folder: the plug-in creates "entered"
    // when it is being examined and waits for "release". The variable must be set before the
    // module is loaded.
    environment.set ("TARNWICK_TEST_PLUGIN_GATE", gate.getFullPathName());

    RealHost rig;
    // This first scan sees only the plain gain, which gives the old list that has to survive.
    ASSERT_TRUE (rig.scanAndWait());
    const auto knownList = dataFolder().getChildFile ("Plugins.xml");
    const auto before = knownList.loadFileAsString();

    const auto slow = copyPlugin (plugins, "SlowGain", false);
    rig.host->startScan();
    // Quitting before the plug-in was entered would test an idle scan, so the test waits for its
    // file.
    ASSERT_TRUE (pumpUntil ([&] { return gate.getChildFile ("entered").exists(); }));

    // The plug-in is held until the host is gone: a host that waited for it would never return.
    ::testing::internal::CaptureStdout();
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    rig.host.reset();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    const auto printed = juce::String (::testing::internal::GetCapturedStdout());

    // The waiting time is left at its default here, so the test takes at least these 4 seconds.
    EXPECT_GE (elapsedMs, (double) PluginHost::shutdownScanTimeoutMs) << "it gave the scan its time first";
    // Pins the default, so that a change to how long quitting may take is noticed.
    EXPECT_EQ (PluginHost::shutdownScanTimeoutMs, 4000);
    EXPECT_TRUE (printed.startsWith ("[pro] ")) << printed;
    EXPECT_TRUE (printed.contains (slow.getFullPathName())) << printed;
    EXPECT_EQ (knownList.loadFileAsString(), before);
    // A missing marker reads as an empty text, so this holds both when the file was removed and
    // when it names something else.
    EXPECT_FALSE (dataFolder().getChildFile ("PluginScanCrash.txt").loadFileAsString().contains ("SlowGain"))
        << "a file left behind at shut-down did not crash anything: the next scan must not blacklist it";

    // Released only now, after the host has gone and the old list has been compared.
    gate.getChildFile ("release").create();
    ASSERT_TRUE (pumpUntil ([] { return PluginHost::reapLingeringScans() == 0; }));
    // The late end of the scan must not replace the list either.
    EXPECT_EQ (knownList.loadFileAsString(), before);
}

TEST_F (Vst3Host, AStoredVst3InsertIsRestoredOnlyFromAListedFileThatIsNotBlacklisted)
{
    const auto gain = copyPlugin (plugins, "TarnwickTestGain", true);
    RealHost rig;
    ASSERT_TRUE (rig.scanAndWait());
    const auto description = rig.host->getKnownList().getTypes()[0];
    // Loading into slot 1 is what writes the setting that the cases below restore from.
    ASSERT_TRUE (rig.loadAndWait (description, 1));
    EXPECT_TRUE (rig.setting (1).contains ("file=\"" + gain.getFullPathName() + "\""))
        << "the bundle is stored, not the module inside it that the instance names";

    struct Case
    {
        const char* label;
        bool keepList, blacklist, restored;
    };

    // The setting is the same in all three cases; only the list differs. A file must be in the
    // list and must not be blacklisted: being listed does not help in the second case.
    for (const auto& testCase : {Case {"unlisted", false, false, false}, Case {"blacklisted", true, true, false},
                                 Case {"listed", true, false, true}})
    {
        // The fresh host reads the list from disk, which undoes the clearing or blacklisting of
        // the case before. It also starts with an empty slot, so a plug-in found later was really
        // restored.
        rig.recreate();

        if (!testCase.keepList)
            rig.host->getKnownList().clear();

        if (testCase.blacklist)
            rig.host->getKnownList().addToBlacklist (gain.getFullPathName());

        rig.host->restoreInserts();
        // A refused insert never starts to load, so the wait also ends for the cases that are not
        // restored.
        ASSERT_TRUE (pumpUntil ([&] { return !rig.host->isLoading (1); }));
        EXPECT_EQ (rig.host->plugin (1) != nullptr, testCase.restored) << testCase.label << " " << rig.host->lastError;
        // A refusal must not erase the setting: the user's choice is kept, and the next case
        // restores from it.
        EXPECT_TRUE (rig.setting (1).isNotEmpty()) << testCase.label;
    }

    // A setting that names the module inside the bundle (as an instance describes itself) still restores.
    auto xml = juce::parseXML (rig.setting (1));
    // Only the file attribute is changed, from the bundle to the module in its Linux folder, and
    // the rest of the stored state stays as it was saved.
    xml->getChildByName ("PLUGIN")->setAttribute (
        "file", gain.getChildFile ("Contents/x86_64-linux/TarnwickTestGain.so").getFullPathName());
    // Written back as a single line without the XML header, under the key that belongs to slot 1.
    rig.settings.setValue ("plugin1", xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    rig.recreate();
    rig.host->restoreInserts();
    ASSERT_TRUE (pumpUntil ([&] { return !rig.host->isLoading (1); }));
    // The list holds the bundle's path, so this succeeds only if the module's path is traced back
    // to its bundle before the lookup.
    EXPECT_NE (rig.host->plugin (1), nullptr) << rig.host->lastError;
}
} // namespace tarnwick::test

#endif
