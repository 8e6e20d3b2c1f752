// The program itself when things go wrong around the live decks: the test plug-in made slow or crashing (a scan
// quit while a plug-in is examined, a crash while the inserts are restored, a crash when a plug-in is chosen) and
// a looper recording that cannot start. Each case looks at what the next start makes of it: the innocent plug-in
// and the other deck's insert survive, the culprit is blacklisted once, and one failure shows one box.
#include "app/AppState.h"
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "model/Track.h"
#include "support/AudioFixtures.h"
#include "support/FrameworkXmlState.h"
#include "support/RealTimePacing.h"
#include "support/SettingKeptAside.h"
#include "support/StoredLibrary.h"

#ifdef TARNWICK_HAS_TEST_VST3
#include "support/BuildPaths.h"
#endif

#include <gtest/gtest.h>

#include <csignal>

using tarnwick::test::askToClose;
using tarnwick::test::mappedWindowsOf;
using tarnwick::test::programGuardMs;
using tarnwick::test::ProgramRun;
using tarnwick::test::ProgramSandbox;
using tarnwick::test::quitThroughMainWindow;
using tarnwick::test::ScopedEnvironment;
using tarnwick::test::waitForWindow;
using tarnwick::test::waitUntilTrue;

namespace
{
juce::StringArray failureProLines (const juce::String& output, const juce::String& start)
{
    juce::StringArray found;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("[pro] " + start))
            found.add (line.substring (6));
    return found;
}

int windowsTitled (int processId, const juce::String& title)
{
    int count = 0;
    for (const auto& window : mappedWindowsOf (processId))
        count += window.title == title ? 1 : 0;
    return count;
}

class ProgramFailureTest : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }

    ProgramFailureTest()
    {
        // No plug-ins of the machine's user, only the test's own folder.
        const auto home = data.folder().getChildFile ("home");
        home.createDirectory();
        environment.set ("HOME", home.getFullPathName());
        plugins = data.folder().getChildFile ("plugins");
        plugins.createDirectory();
        environment.set ("TARNWICK_PLUGIN_PATH", plugins.getFullPathName());
        gate = data.folder().getChildFile ("gate");
        gate.createDirectory();
        environment.set ("TARNWICK_TEST_PLUGIN_GATE", gate.getFullPathName());
    }

    /** Quits through the quit signal: the close button of the main window does nothing while a box is up. */
    static std::optional<int> quitWithABoxUp (ProgramRun& program)
    {
        program.signal (SIGTERM);
        return program.waitForExit (programGuardMs);
    }

    juce::String setting (const juce::String& key) const
    {
        juce::PropertiesFile settings (data.folder().getChildFile ("settings.xml"), AppState::settingsFileOptions());
        return settings.getValue (key);
    }

    juce::String keptAside (const juce::String& key) const
    {
        const juce::PropertiesFile settings (data.folder().getChildFile ("settings.xml"),
                                             AppState::settingsFileOptions());
        return tarnwick::test::settingKeptAside (settings, key);
    }

    void moveSetting (const juce::String& from, const juce::String& to) const
    {
        juce::PropertiesFile settings (data.folder().getChildFile ("settings.xml"), AppState::settingsFileOptions());
        settings.setValue (to, settings.getValue (from));
        settings.removeValue (from);
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    juce::String knownList() const { return data.folder().getChildFile ("Plugins.xml").loadFileAsString(); }

    /** Starts the program, has the demonstration hooks load the effect on deck A after the scan, and quits:
        the insert is stored as deck A's setting. */
    void storeOnDeckA (const juce::String& effect)
    {
        ScopedEnvironment switches;
        switches.set ("TARNWICK_DEMO_PLUGIN", effect).set ("TARNWICK_DEMO_PLUGIN_EDITOR", "0");
        ProgramRun program;
        ASSERT_TRUE (program.waitForOutput ("[pro] plug-in loaded " + effect, programGuardMs)) << program.output();
        ASSERT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
    }

    /** Stores the test plug-in on deck A and a Phaser on deck B, then makes the plug-in take the program down at
        the step the gate's switch names: the start that restores it ends, and the next one reaches the window
        with deck B's insert, deck A empty, the plug-in blacklisted once and one box that names it. */
    void restoreAPlugInThatCrashes (const char* gateSwitch);

    juce::File plugins, gate;
};

#ifdef TARNWICK_HAS_TEST_VST3
/** A copy of the test plug-in named `name` (its module renamed to match), with or without its manifest (without
    one, the scan loads the module to examine it). */
juce::File copyTestPlugin (const juce::File& folder, const juce::String& name, bool withManifest)
{
    const juce::File bundle (buildpaths::testVst3Bundle);
    const auto copy = folder.getChildFile (name + ".vst3");
    bundle.copyDirectoryTo (copy);
    for (const auto& module : copy.findChildFiles (juce::File::findFiles, true, "*.so"))
        module.moveFileTo (module.getSiblingFile (name + ".so"));
    if (!withManifest)
        copy.getChildFile ("Contents/Resources/moduleinfo.json").deleteFile();
    return copy;
}
#endif
} // namespace

#ifdef TARNWICK_HAS_TEST_VST3
void ProgramFailureTest::restoreAPlugInThatCrashes (const char* gateSwitch)
{
    const auto gain = copyTestPlugin (plugins, "TarnwickTestGain", true);
    ASSERT_NO_FATAL_FAILURE (storeOnDeckA ("Phaser"));
    moveSetting ("plugin0", "plugin1");
    ASSERT_NO_FATAL_FAILURE (storeOnDeckA ("TarnwickTestGain"));
    ASSERT_TRUE (setting ("plugin0").contains (gain.getFullPathName())) << setting ("plugin0");
    ASSERT_TRUE (setting ("plugin0").contains ("<STATE>")) << "a state to give back: " << setting ("plugin0");
    ASSERT_TRUE (setting ("plugin1").contains ("tarnwick:phaser")) << setting ("plugin1");
    const auto storedGain = setting ("plugin0");

    gate.getChildFile (gateSwitch).create();
    {
        ProgramRun program;
        ASSERT_EQ (program.waitForCrash (programGuardMs), std::optional<int> (SIGABRT)) << program.output();
    }
    const auto marker = data.folder().getChildFile ("PluginRestore.txt").loadFileAsString();
    EXPECT_TRUE (marker.contains (gain.getFullPathName())) << marker;
    EXPECT_FALSE (marker.contains ("phaser")) << "a built-in effect is never the culprit: " << marker;

    environment.set ("TARNWICK_DEMO_PRO_LOG", "3");
    ProgramRun program;
    ASSERT_TRUE (program.waitForOutput ("[pro] t 1.", programGuardMs)) << program.output();
    const auto status = failureProLines (program.output(), "t 1.");
    EXPECT_TRUE (status[0].contains ("| plug-ins A '-' B 'Phaser' |")) << program.output();
    ASSERT_TRUE (waitForWindow (program.processId(), "Plug-in", programGuardMs).has_value()) << program.output();
    EXPECT_EQ (windowsTitled (program.processId(), "Plug-in"), 1);
    EXPECT_EQ (failureProLines (program.output(), "plug-in error: Couldn't open TarnwickTestGain").size(), 1)
        << program.output();
    EXPECT_EQ (quitWithABoxUp (program), std::optional<int> (0));

    EXPECT_EQ (setting ("plugin0"), juce::String());
    EXPECT_EQ (keptAside ("plugin0"), storedGain) << "its settings are kept aside, state and all";
    EXPECT_TRUE (setting ("plugin1").contains ("tarnwick:phaser")) << setting ("plugin1");
    EXPECT_EQ (knownList().indexOf ("<BLACKLISTED"), knownList().lastIndexOf ("<BLACKLISTED")) << knownList();
    EXPECT_TRUE (knownList().contains ("<BLACKLISTED id=\"" + gain.getFullPathName() + "\"/>")) << knownList();
}

TEST_F (ProgramFailureTest, quittingWhileAPlugInIsSlowToExamineDoesNotBlacklistItAtTheNextStart)
{
    copyTestPlugin (plugins, "TarnwickTestGain", true);
    const auto slow = copyTestPlugin (plugins, "SlowGain", false);
    {
        ProgramRun program;
        ASSERT_TRUE (waitUntilTrue ([&] { return gate.getChildFile ("entered").exists(); }, programGuardMs))
            << program.output();
        ASSERT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
    }
    EXPECT_FALSE (data.folder().getChildFile ("PluginScanCrash.txt").loadFileAsString().contains ("SlowGain"))
        << "a file that was left, not crashed on, is no crash";

    // The next start examines it again (quickly now) and lists it.
    gate.getChildFile ("release").create();
    environment.set ("TARNWICK_DEMO_PLUGIN", "nosuch");
    ProgramRun program;
    ASSERT_TRUE (program.waitForOutput ("[pro] plug-in \"nosuch\" not found", programGuardMs)) << program.output();
    EXPECT_FALSE (knownList().contains ("BLACKLISTED")) << knownList();
    EXPECT_TRUE (knownList().contains ("file=\"" + slow.getFullPathName() + "\"")) << knownList();
    EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0));
}

TEST_F (ProgramFailureTest, aPlugInThatCrashesWhenCreatedTakesOnlyItsOwnDeckAndIsBlacklistedOnce)
{
    restoreAPlugInThatCrashes ("abort");
}

TEST_F (ProgramFailureTest, aPlugInThatCrashesWhenGivenItsStateTakesOnlyItsOwnDeckAndIsBlacklistedOnce)
{
    restoreAPlugInThatCrashes ("abort-set-state");
}

TEST_F (ProgramFailureTest, aPlugInThatCrashesInItsFirstBlockTakesOnlyItsOwnDeckAndIsBlacklistedOnce)
{
    restoreAPlugInThatCrashes ("abort-first-block");
}

TEST_F (ProgramFailureTest, aStoredPlugInStateThatNestsDeeplyStartsThePlugInWithItsDefaultsAndSaysSoOnce)
{
    copyTestPlugin (plugins, "TarnwickTestGain", true);
    ASSERT_NO_FATAL_FAILURE (storeOnDeckA ("Phaser"));
    moveSetting ("plugin0", "plugin1");
    ASSERT_NO_FATAL_FAILURE (storeOnDeckA ("TarnwickTestGain"));

    // The framework's form of a hosted plug-in's state (a tag, the text's length, the text) around a million
    // levels of elements, in the stored insert of deck A.
    const auto hostile =
        tarnwick::test::frameworkXmlState ("<VST3PluginState>" + juce::String::repeatedString ("<a>", 1000000));
    auto stored = juce::parseXML (setting ("plugin0"));
    ASSERT_NE (stored, nullptr);
    ASSERT_NE (stored->getChildByName ("STATE"), nullptr) << setting ("plugin0");
    stored->getChildByName ("STATE")->deleteAllChildElements();
    stored->getChildByName ("STATE")->addTextElement (hostile.toBase64Encoding());
    const auto hostileSetting = stored->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    {
        juce::PropertiesFile settings (data.folder().getChildFile ("settings.xml"), AppState::settingsFileOptions());
        settings.setValue ("plugin0", hostileSetting);
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    environment.set ("TARNWICK_DEMO_PRO_LOG", "30");
    for (const auto start : {1, 2})
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        ProgramRun program;
        ASSERT_TRUE (program.waitForOutput ("| plug-ins A 'TarnwickTestGain' B 'Phaser' |", programGuardMs))
            << program.output();
        const auto errors = failureProLines (program.output(), "plug-in error: ");

        if (start == 1)
        {
            ASSERT_TRUE (waitForWindow (program.processId(), "Plug-in", programGuardMs).has_value())
                << program.output();
            EXPECT_EQ (windowsTitled (program.processId(), "Plug-in"), 1);
            ASSERT_EQ (errors.size(), 1) << program.output();
            EXPECT_TRUE (errors[0].contains ("TarnwickTestGain") && errors[0].contains ("default")) << errors[0];
            EXPECT_EQ (quitWithABoxUp (program), std::optional<int> (0));
        }
        else
        {
            EXPECT_TRUE (errors.isEmpty()) << program.output();
            EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
        }

        EXPECT_TRUE (setting ("plugin1").contains ("tarnwick:phaser")) << setting ("plugin1");
        EXPECT_TRUE (setting ("plugin0").contains ("TarnwickTestGain"));
        EXPECT_LT (setting ("plugin0").length(), 10000) << "its own defaults were stored";
        EXPECT_EQ (keptAside ("plugin0"), hostileSetting) << "the refused state is kept";
    }
    EXPECT_FALSE (knownList().contains ("BLACKLISTED")) << knownList();
}

TEST_F (ProgramFailureTest, aPlugInThatCrashesWhenChosenIsNotOfferedAgainAndTheDeckKeepsItsInsert)
{
    const auto gain = copyTestPlugin (plugins, "TarnwickTestGain", true);
    ASSERT_NO_FATAL_FAILURE (storeOnDeckA ("Phaser"));

    gate.getChildFile ("abort").create();
    environment.set ("TARNWICK_DEMO_PLUGIN", "TarnwickTestGain").set ("TARNWICK_DEMO_PLUGIN_EDITOR", "0");
    {
        ProgramRun program;
        EXPECT_EQ (program.waitForCrash (programGuardMs), std::optional<int> (SIGABRT)) << program.output();
        EXPECT_TRUE (failureProLines (program.output(), "plug-in loaded").isEmpty()) << program.output();
    }

    environment.set ("TARNWICK_DEMO_PRO_LOG", "3");
    ProgramRun program;
    ASSERT_TRUE (program.waitForOutput ("[pro] plug-in \"TarnwickTestGain\" not found", programGuardMs))
        << program.output();
    ASSERT_TRUE (program.waitForOutput ("[pro] t 1.", programGuardMs)) << program.output();
    const auto status = failureProLines (program.output(), "t 1.");
    EXPECT_TRUE (status[0].contains ("| plug-ins A 'Phaser' B '-' |")) << program.output();
    EXPECT_EQ (failureProLines (program.output(), "plug-in error: Couldn't open TarnwickTestGain").size(), 1)
        << program.output();
    EXPECT_EQ (quitWithABoxUp (program), std::optional<int> (0));

    EXPECT_TRUE (setting ("plugin0").contains ("tarnwick:phaser")) << setting ("plugin0");
    EXPECT_EQ (knownList().indexOf ("<BLACKLISTED"), knownList().lastIndexOf ("<BLACKLISTED")) << knownList();
    EXPECT_TRUE (knownList().contains ("<BLACKLISTED id=\"" + gain.getFullPathName() + "\"/>")) << knownList();
}
#endif

TEST_F (ProgramFailureTest, aLooperThatCannotRecordShowsOneBoxAndOneLine)
{
    // A track without a beat grid: the playing deck does not count, so the looper has nothing to follow.
    const auto audio = data.folder().getChildFile ("tone.wav");
    ASSERT_TRUE (tarnwick::test::writeAudioFile (audio, tarnwick::test::makeSine (220.0, 30.0, 44100.0), 44100.0));
    tarnwick::Track track;
    track.id = "tone";
    track.title = "Tone";
    track.path = audio.getFullPathName();
    track.duration = 30.0;
    track.bpm = 0.0;
    track.analysis = tarnwick::AnalysisStatus::done;
    ASSERT_TRUE (tarnwick::test::writeStoredLibrary (data.folder(), {track}));

    environment.set ("TARNWICK_DEMO_LOOPER", "4").set ("TARNWICK_LOAD_A", audio.getFullPathName());
    ProgramRun program;
    ASSERT_TRUE (waitForWindow (program.processId(), "Something went wrong", programGuardMs).has_value())
        << program.output();
    ASSERT_TRUE (program.waitForOutput ("[pro] looper record 4 bar(s): empty", programGuardMs)) << program.output();

    // Two seconds of status lines later, the box is still the only one and the step ran once.
    const auto linesBefore = failureProLines (program.output(), "t ").size();
    ASSERT_TRUE (waitUntilTrue ([&] { return failureProLines (program.output(), "t ").size() >= linesBefore + 4; },
                                programGuardMs))
        << program.output();
    EXPECT_EQ (windowsTitled (program.processId(), "Something went wrong"), 1);
    EXPECT_EQ (failureProLines (program.output(), "looper record").size(), 1) << program.output();
}
