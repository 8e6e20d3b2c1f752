// The background scan with a scannable fake format: search folders from the environment, "Plugins.xml", skipping
// unchanged files, the crash marker left by a plug-in that takes the process down (in a child process), the
// blacklist, and quitting while a plug-in is still being examined.
#include "fx/host/HostRig.h"
#include "model/UnreadableData.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick::test
{
namespace
{
// Carries the parent's data folder to the child process. In an ordinary run it is empty, and the
// child's test skips itself.
constexpr const char* childFolderVariable = "TARNWICK_TEST_SCAN_CHILD_DATA";

// The file's text tells the fake format how to behave: "gain" yields a plug-in, "nothing" yields
// none, "slow" waits until it is released and "abort" ends the process. The parent folder is
// created too, so callers can name one that does not exist yet.
juce::File pluginFile (const juce::File& folder, const juce::String& name, const juce::String& kind)
{
    auto file = folder.getChildFile (name + ".fakevst");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (kind);
    return file;
}

juce::StringArray knownFiles (PluginHost& host)
{
    juce::StringArray files;

    for (const auto& description : host.getKnownList().getTypes())
        files.add (description.fileOrIdentifier);

    return files;
}

/** Resets the fake format's counters and default folder for one test. */
struct ScanFixture : public ::testing::Test
{
    // The fake format's state is static and outlives a test, so counts or a signalled release left
    // by an earlier test would otherwise show up in this one.
    ScanFixture()
    {
        FakeFormat::examinedCount() = 0;
        FakeFormat::slowEntered() = false;
        FakeFormat::slowRelease().reset();
        FakeFormat::defaultFolder() = {};
        plugins = dataFolder().getChildFile ("plugins");
        plugins.createDirectory();
    }

    ~ScanFixture() override
    {
        // A failed ASSERT leaves a test before its own signal. Releasing here as well means that a
        // scan held in the slow plug-in can still end.
        FakeFormat::slowRelease().signal();
        FakeFormat::defaultFolder() = {};
    }

    juce::File plugins;
    ScopedEnvironment environment;
};

using PluginScan = ScanFixture;
} // namespace

TEST_F (PluginScan, SearchesAbsoluteExistingFoldersOfThePathOnceAndIgnoresTheRest)
{
    const auto dirA = plugins.getChildFile ("dirA");
    const auto gain = pluginFile (dirA.getChildFile ("sub"), "Gain", "gain");
    const auto defaults = plugins.getChildFile ("Default");
    defaults.createDirectory();
    FakeFormat::defaultFolder() = defaults.getFullPathName();
    const auto caseVariant = plugins.getChildFile ("DEFAULT"); // a folder of its own on this file system
    const auto hidden = pluginFile (caseVariant, "Hidden", "gain");
    // The entries are in turn an existing folder, a missing one, an empty entry, a relative one, a
    // folder that differs from the default only in case, and the first one again. Only the first
    // adds anything to the default folder.
    environment.set ("TARNWICK_PLUGIN_PATH", dirA.getFullPathName() + ";" +
                                                 plugins.getChildFile ("missing").getFullPathName() + ";;rel;" +
                                                 caseVariant.getFullPathName() + ";" + dirA.getFullPathName());

    FakeFormat format ("Fake", true);
    const auto folders = PluginHost::searchFolders (format);
    ASSERT_EQ (folders.getNumPaths(), 2);
    // The format's default folder comes before those of the environment.
    EXPECT_EQ (folders.getRawString (0), defaults.getFullPathName());
    EXPECT_EQ (folders.getRawString (1), dirA.getFullPathName());

    HostRig rig (true);
    ASSERT_TRUE (rig.scanAndWait());
    // Comparing the whole array shows three things: sub-folders are searched, a folder given twice
    // lists its plug-in once, and nothing else is found.
    EXPECT_EQ (knownFiles (*rig.host), juce::StringArray (gain.getFullPathName()));
    // "DEFAULT" counts as a repeat of "Default" because paths are compared without regard to case,
    // so its plug-in stays out even though it is a separate folder here.
    EXPECT_FALSE (knownFiles (*rig.host).contains (hidden.getFullPathName()));
    EXPECT_TRUE (rig.host->hasScanned());
    EXPECT_FALSE (rig.host->isScanning());
    EXPECT_GE (rig.host->lastScanSeconds, 0.0);
}

TEST_F (PluginScan, WritesPluginsXmlAndAnUnchangedRescanExaminesNothingButATouchedFileAgain)
{
    const auto gain = pluginFile (plugins, "Gain", "gain");
    const auto other = pluginFile (plugins, "Other", "gain");
    pluginFile (plugins, "Empty", "nothing");
    environment.set ("TARNWICK_PLUGIN_PATH", plugins.getFullPathName());

    HostRig rig (true);
    ASSERT_TRUE (rig.scanAndWait());
    // Three files are examined, though only two of them yield a plug-in.
    EXPECT_EQ (FakeFormat::examinedCount().load(), 3);

    const auto knownList = dataFolder().getChildFile ("Plugins.xml");
    const auto written = knownList.loadFileAsString();
    EXPECT_TRUE (written.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KNOWNPLUGINS>\r\n"))
        << written;
    // Once each CR LF pair is taken out, a line feed that is left must have stood alone.
    EXPECT_EQ (written.replace ("\r\n", "").indexOfChar ('\n'), -1) << "CR LF line ends";
    EXPECT_TRUE (written.contains ("file=\"" + gain.getFullPathName() + "\""));
    EXPECT_EQ (knownFiles (*rig.host).size(), 2) << "a file that yields no plug-in is not listed";

    FakeFormat::examinedCount() = 0;
    ASSERT_TRUE (rig.scanAndWait());
    // Files are skipped by their entry in the list. "Empty" has no entry, so nothing records that
    // it was looked at and it is examined on each scan.
    EXPECT_EQ (FakeFormat::examinedCount().load(), 1) << "only the file without a plug-in is examined again";
    EXPECT_EQ (knownList.loadFileAsString(), written);

    FakeFormat::examinedCount() = 0;
    // A step of whole seconds is still visible on a file system that stores times coarsely.
    other.setLastModificationTime (other.getLastModificationTime() + juce::RelativeTime::seconds (5.0));
    ASSERT_TRUE (rig.scanAndWait());
    // These two are the touched file and, as before, the one without a plug-in.
    EXPECT_EQ (FakeFormat::examinedCount().load(), 2);

    // A host started later reads the list back.
    rig.createHost();
    EXPECT_EQ (knownFiles (*rig.host).size(), 2);
    // The list came from disk; the flag tells only whether this host has scanned.
    EXPECT_FALSE (rig.host->hasScanned());
}

TEST_F (PluginScan, AnUnreadableListIsMovedAsideShownOnceAndRebuiltByTheNextScan)
{
    pluginFile (plugins, "Gain", "gain");
    environment.set ("TARNWICK_PLUGIN_PATH", plugins.getFullPathName());
    const auto knownList = dataFolder().getChildFile ("Plugins.xml");
    // Three ways to be unreadable: 100000 nested elements that are never closed, a document type
    // that points to an outside file and uses an undefined entity, and a text cut off inside a
    // tag.
    const juce::String cases[] = {
        "<KNOWNPLUGINS>" + juce::String::repeatedString ("<PLUGIN name='x'>", 100000),
        "<?xml version=\"1.0\"?><!DOCTYPE KNOWNPLUGINS SYSTEM \"/etc/passwd\"><KNOWNPLUGINS>&x;</KNOWNPLUGINS>",
        "<KNOWNPLUGINS><PLUGIN name=\"Gain\" format=\"Fake\"",
    };
    for (const auto& text : cases)
    {
        // The trace is cut to 60 characters because the first text is about 1.7 million long.
        SCOPED_TRACE (text.substring (0, 60));
        // The broken list has to be on disk before the host is created, since the host reads it on
        // construction. Reports left from earlier are then drained, so the count below belongs to
        // this case alone.
        ASSERT_TRUE (knownList.replaceWithText (text));
        (void) takeUnreadableDataReports();

        HostRig rig (true);
        EXPECT_TRUE (knownFiles (*rig.host).isEmpty());
        EXPECT_FALSE (knownList.exists());
        // Files set aside by earlier cases are still in the folder, so the check looks for one
        // with this case's text and does not expect a single file.
        const auto kept = dataFolder().findChildFiles (juce::File::findFiles, false, "Plugins.xml.bad-*");
        ASSERT_FALSE (kept.isEmpty());
        EXPECT_TRUE (
            std::any_of (kept.begin(), kept.end(), [&] (const juce::File& f) { return f.loadFileAsString() == text; }));
        const auto reports = takeUnreadableDataReports();
        ASSERT_EQ (reports.size(), 1);
        EXPECT_TRUE (reports[0].contains ("Plugins.xml.bad-")) << reports[0];

        ASSERT_TRUE (rig.scanAndWait());
        EXPECT_EQ (knownFiles (*rig.host).size(), 1);
        rig.createHost();
        EXPECT_EQ (knownFiles (*rig.host).size(), 1) << "the new list reads back";
        // Reading the rebuilt list gives no report, and the earlier one was removed when it was
        // taken.
        EXPECT_TRUE (takeUnreadableDataReports().isEmpty());
    }
}

TEST_F (PluginScan, StartingAScanWhileOneRunsDoesNothing)
{
    pluginFile (plugins, "Slow", "slow");
    environment.set ("TARNWICK_PLUGIN_PATH", plugins.getFullPathName());
    HostRig rig (true);
    rig.host->startScan();
    // Waiting until the scan is inside the slow plug-in makes sure that the second start meets a
    // running scan and not a finished one.
    ASSERT_TRUE (pumpUntil ([] { return FakeFormat::slowEntered().load(); }));
    rig.host->startScan();
    EXPECT_TRUE (rig.host->isScanning());

    FakeFormat::slowRelease().signal();
    ASSERT_TRUE (pumpUntil ([&] { return rig.host->hasScanned(); }));
    // A second scan would have examined the file again and raised the count to 2.
    EXPECT_EQ (FakeFormat::examinedCount().load(), 1);
}

/** Run only as the child process of the next test: scans the folders of the environment with the data folder
    the parent gives, and dies in the aborting plug-in. */
TEST_F (PluginScan, ChildProcessScan)
{
    const auto parentData = juce::SystemStats::getEnvironmentVariable (childFolderVariable, {});

    if (parentData.isEmpty())
        GTEST_SKIP() << "runs as a child process only";

    // The child works in the parent's data folder, so the crash marker lands where the parent
    // looks for it. The plug-in path needs no setting, as it is inherited from the parent's
    // environment.
    environment.set ("TARNWICK_DATA", parentData);
    HostRig rig (true);
    // The result is not checked, because the process is expected to end inside this call.
    rig.scanAndWait();
}

TEST_F (PluginScan, APlugInThatAbortsTheScanIsBlacklistedByTheNextScanAndTheOthersAreListed)
{
    const auto gain = pluginFile (plugins, "Gain", "gain");
    const auto crasher = pluginFile (plugins, "Crasher", "abort");
    environment.set ("TARNWICK_PLUGIN_PATH", plugins.getFullPathName());
    // Both variables must be set before the child starts, since it gets its environment at that
    // moment.
    environment.set (childFolderVariable, dataFolder().getFullPathName());

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (
        juce::StringArray {juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                           "--gtest_filter=PluginScan.ChildProcessScan"},
        juce::ChildProcess::wantStdOut));
    // The output is read to its end before waiting for the exit; a child blocked on a full pipe
    // would never finish.
    const auto childOutput = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    // The start line proves that the filter matched a test. Without it, the missing OK below would
    // also hold for a child that ran nothing.
    EXPECT_TRUE (childOutput.contains ("[ RUN      ] PluginScan.ChildProcessScan")) << childOutput;
    EXPECT_FALSE (childOutput.contains ("[       OK ]")) << "the child died inside the plug-in";

    const auto marker = dataFolder().getChildFile ("PluginScanCrash.txt");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (marker.loadFileAsData (bytes));
    ASSERT_GE (bytes.getSize(), 2u);
    // FF FE is the byte order mark of little-endian UTF-16. loadFileAsString recognises it and
    // decodes the path compared below.
    EXPECT_EQ ((juce::uint8) bytes[0], 0xFF);
    EXPECT_EQ ((juce::uint8) bytes[1], 0xFE);
    EXPECT_EQ (marker.loadFileAsString().trim(), crasher.getFullPathName());
    // The child died before the scan finished, so no list was written.
    EXPECT_FALSE (dataFolder().getChildFile ("Plugins.xml").exists());

    environment.clear (childFolderVariable);
    HostRig rig (true);
    ASSERT_TRUE (rig.scanAndWait()); // would die here if the crasher were examined again
    EXPECT_TRUE (knownFiles (*rig.host).contains (gain.getFullPathName()));
    EXPECT_TRUE (rig.host->getKnownList().getBlacklistedFiles().contains (crasher.getFullPathName()));

    const auto xml = juce::parseXML (dataFolder().getChildFile ("Plugins.xml"));
    ASSERT_NE (xml, nullptr);
    // Blacklist entries come after the plug-ins, so the crasher is the last child element.
    const auto* last = xml->getChildElement (xml->getNumChildElements() - 1);
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->getTagName(), "BLACKLISTED");
    EXPECT_EQ (last->getStringAttribute ("id"), crasher.getFullPathName());

    // The entry must outlast the scan that made it, or the crasher would be examined again here.
    ASSERT_TRUE (rig.scanAndWait());
    EXPECT_TRUE (rig.host->getKnownList().getBlacklistedFiles().contains (crasher.getFullPathName()));
}

TEST_F (PluginScan, QuittingDuringASlowPlugInKeepsTheOldListAndReturnsWithinTheBound)
{
    pluginFile (plugins, "Gain", "gain");
    environment.set ("TARNWICK_PLUGIN_PATH", plugins.getFullPathName());
    HostRig rig (true);
    ASSERT_TRUE (rig.scanAndWait());
    const auto knownList = dataFolder().getChildFile ("Plugins.xml");
    const auto before = knownList.loadFileAsString();

    // The slow plug-in is added only after the first scan, so there is a finished list that the
    // interrupted scan could damage.
    const auto slow = pluginFile (plugins, "Slow", "slow");
    rig.host->startScan();
    ASSERT_TRUE (pumpUntil ([] { return FakeFormat::slowEntered().load(); }));

    // The slow plug-in is held until the host is gone: a host that waited for it would never return.
    rig.host->shutdownScanWaitMs = 200;
    ::testing::internal::CaptureStdout();
    // Capturing starts before the host goes, because the message is printed while it is being
    // destroyed. The capture ends before the checks, so that their own output is not swallowed.
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    rig.host.reset();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    const auto printed = juce::String (::testing::internal::GetCapturedStdout());

    EXPECT_GE (elapsedMs, 200.0) << "it gave the scan its time first";
    EXPECT_TRUE (printed.startsWith ("[pro] ")) << printed;
    EXPECT_TRUE (printed.contains (slow.getFullPathName())) << printed;
    EXPECT_EQ (knownList.loadFileAsString(), before);
    // The host is gone, but its scan is still held in the plug-in, so it is counted as lingering
    // and not destroyed along with the host.
    EXPECT_EQ (PluginHost::reapLingeringScans(), 1) << "the scan still runs with what it uses";

    FakeFormat::slowRelease().signal();
    // Each call drops the scans that have ended and returns how many are left, so it is repeated
    // until none remain.
    ASSERT_TRUE (pumpUntil ([] { return PluginHost::reapLingeringScans() == 0; }));
    pumpFor (20); // nothing is posted to the gone host
    // The scan has now finished examining "Slow", yet without its host it must not write a result.
    EXPECT_EQ (knownList.loadFileAsString(), before);
}
} // namespace tarnwick::test
