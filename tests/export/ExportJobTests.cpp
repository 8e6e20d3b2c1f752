// The export job taken from the library, the copy of the tracks' stem folders beside an export, and the
// background export with its report line and its clean stop when its owner goes away, also while a track's reads
// never return.
#include "ExportFixtures.h"
#include "export/BackgroundExport.h"
#include "export/ExportJob.h"
#include "model/AudioFileGate.h"
#include "model/Library.h"
#include "platform/WorkerStop.h"
#include "stems/StemFiles.h"
#include "support/AudioFixtures.h"
#include "support/Mp3Fixtures.h"
#include "support/TestDataFolder.h"
#include "support/read_faults/HeldReads.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Tracks and mixes put by hand into a library become export jobs, and the tests check what a job
// holds, what its stem copy leaves on disk and what a whole export reports. addTrack and addMix
// fill the library the fixture shares, and makeExportJob reads it, so both come before the job or
// the export's start. Some tests pass the job to copyTrackStems or measureLengthsStillDue
// themselves; others start a BackgroundExport, which works on a thread of its own and hands its
// lines to ReportLines. Those lines and the folders are checked once that export has ended.
struct NoAnalysis final : TrackAnalyser
{
    // An empty result is enough, because addTrack writes length, tempo and status into the track
    // itself.
    TrackAnalysis analyse (const juce::File&, const std::function<bool()>&) override { return {}; }
};

class ExportJobs : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the library goes while both folders still exist;
    // keep it last.
    TestDataFolder data;
    ExportFolders folders;
    Library library {std::make_shared<NoAnalysis>()};

    Track& addTrack (const juce::String& id, const juce::String& title, const juce::String& artist,
                     const juce::File& file = {}, double seconds = 30.0)
    {
        Track track;
        track.id = id;
        track.title = title;
        track.artist = artist;
        // Without a file the path is only a name: t3 gets /music/t3.wav, which these tests don't
        // create. That will do for tests that look at the job or copy stems; those that render
        // pass a real file.
        track.path = file != juce::File() ? file.getFullPathName() : "/music/" + id + ".wav";
        track.duration = seconds;
        track.bpm = 120.0;
        track.analysis = AnalysisStatus::done;
        library.tracks.push_back (track);
        return library.tracks.back();
    }

    Mix& addMix (const juce::String& name, const juce::StringArray& trackIds)
    {
        Mix mix;
        // Numbered by the mixes already there, so two mixes of the same name still differ: mix-0,
        // then mix-1.
        mix.id = "mix-" + juce::String ((int) library.mixes.size());
        mix.name = name;
        mix.masterBPM = 120.0;
        // The ids aren't looked up, so a mix can name a track the library lacks. An entry's id is
        // made from its track's, and a job's trackFiles are keyed by entry id, so list a track
        // only once in a mix.
        for (const auto& trackId : trackIds)
        {
            MixEntry entry;
            entry.id = "entry-" + trackId;
            entry.trackId = trackId;
            entry.transition = TransitionSpec (TransitionPreset::blend, 1);
            mix.entries.push_back (entry);
        }
        library.mixes.push_back (mix);
        return library.mixes.back();
    }

    /** The four stem files a split leaves; their content doesn't matter to the copy. */
    static void writeStemFolder (const juce::String& trackId)
    {
        for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
        {
            const auto file = stemFilePath (trackId, stem);
            file.getParentDirectory().createDirectory();
            // The text tells the copies apart: the vocals of t3 read "stem t3 0", which the copy
            // test looks for.
            file.replaceWithText ("stem " + trackId + " " + juce::String ((int) stem));
        }
    }
};

/** Collects the report lines of a background export from its thread. */
struct ReportLines
{
    // Guards the lines, which the export's thread adds to while the test's thread may be adding or
    // reading.
    std::mutex lock;
    juce::StringArray lines;

    // The printer holds a pointer to this object, so declare the ReportLines before the exporter
    // that gets it; it must outlive that export's last line.
    BackgroundExport::LinePrinter printer()
    {
        return [this] (const juce::String& line)
        {
            const std::scoped_lock guard (lock);
            lines.add (line);
        };
    }
    // Gives a copy made under the lock, which a test may then change without touching what was
    // collected.
    juce::StringArray taken()
    {
        const std::scoped_lock guard (lock);
        return lines;
    }
};
} // namespace

TEST_F (ExportJobs, AnEntryWhoseTrackWasRemovedLeavesOneItemPairAndFileFewerWithStartsAligned)
{
    addTrack ("t1", "One", "Ann");
    addTrack ("t3", "", "");
    // No track has the id "gone", so of three entries two are left in the items, stems, files and
    // placements alike.
    const auto& mix = addMix ("Night", {"t1", "gone", "t3"});

    const auto job = makeExportJob (library, mix);
    EXPECT_EQ (job.mixName, "Night");
    // The job fills in a missing artist but leaves a missing title empty.
    EXPECT_EQ (job.items, (std::vector<TracklistItem> {{"One", "Ann"}, {"", "Unknown artist"}}));
    ASSERT_EQ (job.stems.size(), 2u);
    // A stem pair is the track's id, which finds its stem files, and its title, which names the
    // folder they are copied to.
    EXPECT_EQ (job.stems[1], std::make_pair (juce::String ("t3"), juce::String()));
    EXPECT_EQ (job.trackFiles.size(), 2u);
    EXPECT_EQ (job.trackFiles.at ("entry-t3"), juce::File ("/music/t3.wav"));
    EXPECT_EQ (job.timeline.placements.size(), 2u);

    // The same mix without the missing entry starts its items at the same times.
    const auto& withoutGap = addMix ("Night", {"t1", "t3"});
    EXPECT_EQ (job.timeline.entryStartSeconds(), makeExportJob (library, withoutGap).timeline.entryStartSeconds());
    // One start for each item, so the two lists can be matched by index even after an entry was
    // dropped.
    EXPECT_EQ (job.timeline.entryStartSeconds().size(), job.items.size());
}

TEST_F (ExportJobs, StemsOfTheFirstAndThirdTrackGoIntoNumberedFoldersNamedSafely)
{
    // The colon and the slash are dropped from the folder's name, giving "01 First ab"; the line
    // break in the third title becomes a space.
    addTrack ("t1", "First: a/b", "A");
    addTrack ("t2", "Second", "B");
    addTrack ("t3", juce::String ("Third\nline"), "C");
    writeStemFolder ("t1");
    writeStemFolder ("t3");
    // The second track has no stem files. It is skipped but keeps its number, so the third track's
    // folder starts with 03 while the copy counts 2.
    const auto job = makeExportJob (library, addMix ("Night", {"t1", "t2", "t3"}));
    const auto exportFile = folders.output().getChildFile ("Night.wav");
    const auto root = folders.output().getChildFile ("Night stems");

    // A file from an earlier export in the same folder is gone afterwards; other folders stay.
    root.getChildFile ("01 First ab").getChildFile ("stale.flac").create();
    // No track of this mix maps to this name, so the copy has to leave it alone.
    root.getChildFile ("07 Old").createDirectory();

    EXPECT_EQ (copyTrackStems (job.stems, exportFile), 2);
    EXPECT_EQ (ExportFolders::namesIn (root), juce::StringArray ({"01 First ab", "03 Third line", "07 Old"}));
    EXPECT_EQ (ExportFolders::namesIn (root.getChildFile ("01 First ab")),
               juce::StringArray ({"bass.flac", "drums.flac", "other.flac", "vocals.flac"}));
    EXPECT_EQ (root.getChildFile ("03 Third line").getChildFile ("vocals.flac").loadFileAsString(), "stem t3 0");

    // Asked to stop, it copies nothing more.
    root.deleteRecursively();
    EXPECT_EQ (copyTrackStems (job.stems, exportFile, [] { return true; }), 0);
    EXPECT_FALSE (root.exists());
}

TEST (ExportedStemsFolderName, IsLegalWithoutControlCharactersAndAtMost200Bytes)
{
    // The index counts from 0 and the name from 1, with at least two digits: 0 gives 01 and 99
    // gives 100.
    EXPECT_EQ (exportedStemsFolderName (0, "A \"b\" <c>?"), "01 A b c");
    EXPECT_EQ (exportedStemsFolderName (99, "Tab\there"), "100 Tab here");

    // The title alone is 254 bytes. After "05 " a limit of 200 leaves 197 bytes, which is 98 whole
    // letters and half of another, so a cut made by bytes alone would break the last letter; the
    // validity check below would catch that.
    const auto longTitle = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 127); // é: 2 bytes
    const auto name = exportedStemsFolderName (4, longTitle);
    EXPECT_LE (name.getNumBytesAsUTF8(), 200u);
    EXPECT_TRUE (name.startsWith ("05 "));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (name.toRawUTF8(), (int) name.getNumBytesAsUTF8()));
}

TEST_F (ExportJobs, TheBackgroundExportWritesEverythingAndPrintsOneReportLine)
{
    // Only the tone files are used here; the timeline comes from the library's own mix, built from
    // the 3 s lengths given below.
    const auto tones = makeToneMix (folders.output().getChildFile ("tracks"));
    addTrack ("ta", "Alpha", "Ann", tones.trackFiles.at ("entry-a"), 3.0);
    addTrack ("tb", "Beta", "", tones.trackFiles.at ("entry-b"), 3.0);
    // Stems for the second track only: the report has to say 1 of 2, and the folder is "02 Beta".
    writeStemFolder ("tb");
    const auto& mix = addMix ("Night", {"ta", "tb"});

    struct Case
    {
        const char* name;
        bool withStems;
    };
    // The case without stems comes first: it checks that no stems folder exists, and the second
    // case leaves one in the same output folder.
    for (const auto& c : {Case {"Night.flac", false}, Case {"Night.m4a", true}})
    {
        SCOPED_TRACE (c.name);
        const auto target = folders.output().getChildFile (c.name);
        const MixExporter::Options options {MixExporter::formatForExtension (target.getFileExtension()), 44100.0, true,
                                            -14.0};
        ReportLines report;
        {
            BackgroundExport exporter (report.printer());
            exporter.start (library, &mix, target, options, c.withStems);
            ASSERT_TRUE (exporter.waitUntilFinished (60000));
            EXPECT_FALSE (exporter.isBusy());
        }

        auto lines = report.taken();
        // The line about the stems comes before the export's own. It is taken off once checked, so
        // the report is at index 0 in both cases.
        ASSERT_EQ (lines.size(), c.withStems ? 2 : 1);
        if (c.withStems)
        {
            EXPECT_EQ (lines[0], "[export] stems of 1 of 2 tracks copied to " +
                                     folders.output().getChildFile ("Night stems").getFullPathName() + "\n");
            EXPECT_TRUE (folders.output().getChildFile ("Night stems").getChildFile ("02 Beta").isDirectory());
            lines.remove (0);
        }
        else
        {
            EXPECT_FALSE (folders.output().getChildFile ("Night stems").exists());
        }

        // The groups are the file, its duration, the timeline, the measured loudness, the gain and
        // the output loudness. The render time and speed differ from run to run, so they are
        // matched but not captured.
        const std::regex format (R"(\[export\] file=(.+) duration=([0-9.]+)s \(timeline ([0-9.]+)s \+ 2s tail\) )"
                                 R"(measured=(-?[0-9.]+) LUFS gain=([+-][0-9.]+) dB output=(-?[0-9.]+) LUFS )"
                                 R"(rendered in [0-9.]+s \([0-9.]+x real time\)\n)");
        std::smatch match;
        const auto line = lines[0].toStdString();
        ASSERT_TRUE (std::regex_match (line, match, format)) << line;
        EXPECT_EQ (match[1].str(), target.getFullPathName().toStdString());
        // The file is the timeline plus the 2 s tail. The tolerance leaves room for a last block
        // of 512 frames, 0.012 s at 44.1 kHz.
        EXPECT_NEAR (std::stod (match[2].str()), std::stod (match[3].str()) + 2.0, 0.02);
        EXPECT_NEAR (std::stod (match[6].str()), -14.0, 0.2); // measured again from the file, M4A too

        EXPECT_TRUE (target.withFileExtension ("cue").existsAsFile());
        EXPECT_TRUE (target.withFileExtension ("txt").existsAsFile());
        EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
    }
}

TEST_F (ExportJobs, WithoutAMixTheBackgroundExportOnlySaysSo)
{
    ReportLines report;
    {
        BackgroundExport exporter (report.printer());
        exporter.start (library, nullptr, folders.output().getChildFile ("x.wav"), {}, false);
        // Checked without waiting: with no mix, start leaves no export under way.
        EXPECT_FALSE (exporter.isBusy());
    }
    EXPECT_EQ (report.taken(), juce::StringArray ({"[export] no mix\n"}));
    EXPECT_TRUE (ExportFolders::namesIn (folders.output()).isEmpty());
}

TEST_F (ExportJobs, QuittingDuringABackgroundExportStopsItCleanly)
{
    const auto tones = makeToneMix (folders.output().getChildFile ("tracks"), 60.0);
    addTrack ("ta", "Alpha", "Ann", tones.trackFiles.at ("entry-a"), 60.0);
    addTrack ("tb", "Beta", "Bob", tones.trackFiles.at ("entry-b"), 60.0);
    const auto& mix = addMix ("Long", {"ta", "tb"});
    const auto target = folders.output().getChildFile ("Long.wav");

    ReportLines report;
    // Both outlive the exporter, whose callback refers to them. The second is reset by hand only,
    // so once signalled it lets each later progress call through at once.
    juce::WaitableEvent underWay, ownerLeaving {true};
    {
        BackgroundExport exporter (report.printer());
        // Holds the export inside its first progress call until the owner is about to leave. It
        // can't finish before the second start is refused, which also fixes the order of the two
        // report lines.
        exporter.onProgress = [&] (double)
        {
            underWay.signal();
            ownerLeaving.wait (10000);
        };
        exporter.start (library, &mix, target, {}, true);
        ASSERT_TRUE (underWay.wait (30000));
        exporter.start (library, &mix, folders.output().getChildFile ("Second.wav"), {}, false); // one at a time
        // Without this signal the destructor's join would sit out the callback's 10 s wait.
        ownerLeaving.signal();
    } // the destructor asks the export to stop and joins its thread

    EXPECT_EQ (report.taken(), juce::StringArray ("[export] FAILED: Another export is still running\n",
                                                  "[export] FAILED: Cancelled\n"));
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
    // Neither the refused second export nor the cancelled one left a file or a stems folder.
    EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray ({"tracks"}));
}

// A track on a drive that stops answering holds the export in its read for good: the owner's end waits for it no longer
// than its patience, and once the read returns the export leaves nothing behind.
TEST_F (ExportJobs, TheBackgroundExportsEndReturnsWhileATracksReadsNeverReturn)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the sanitizer's runtime owns the file reads";
    // The tracks get a folder of their own, so the fault holds only their reads and not those of
    // the export's own files.
    const auto share = folders.output().getChildFile ("share");
    const auto tones = makeToneMix (share);
    addTrack ("ta", "Alpha", "Ann", tones.trackFiles.at ("entry-a"), 3.0);
    addTrack ("tb", "Beta", "Bob", tones.trackFiles.at ("entry-b"), 3.0);
    const auto& mix = addMix ("Held", {"ta", "tb"});
    // Added after the tone files are written and before the export opens them.
    readfaults::add (readfaults::Fault::hangReads, share.getFullPathName().toRawUTF8());

    ReportLines report;
    // Held by pointer so that the test can end it inside the timed call below; the second argument
    // keeps its patience short.
    auto exporter = std::make_unique<BackgroundExport> (report.printer(), 1);
    exporter->start (library, &mix, folders.output().getChildFile ("Held.wav"), {}, false);
    // Ending the exporter before a read is held would prove nothing, so this waits until the
    // export is stuck in one.
    ASSERT_TRUE (readfaults::waitForHeldReads());
    EXPECT_TRUE (readfaults::returnsWhileReadsAreHeld ([&] { exporter.reset(); }));

    // Lets the held reads return. It has to come before the wait below, since the export's thread
    // can't end while its read is held.
    readfaults::clear();
    // That thread has outlived its exporter. Only once it has ended do the folders show what it
    // leaves, and only then may the report lines go.
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000));
    EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
    EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray ({"share"}));
}

TEST_F (ExportJobs, AMixOfMp3sWhoseStoredLengthsAreGuessesExportsWhatTheirFilesHold)
{
    const auto tracks = folders.output().getChildFile ("tracks");
    ASSERT_TRUE (tracks.createDirectory());
    const auto source = tracks.getChildFile ("source.wav");
    ASSERT_TRUE (writeAudioFile (source, mp3SourceSignal (6.0), 44100.0));
    const auto mpeg2 = tracks.getChildFile ("mpeg2.mp3");
    const auto cbr = tracks.getChildFile ("cbr.mp3");
    ASSERT_TRUE (writeMp3 (source, {"MPEG-2 22.05 kHz", 22050, 1, {"-b:a", "64k"}, true}, mpeg2));
    ASSERT_TRUE (writeMp3 (source, {"CBR 320 without Info", 44100, 2, {"-b:a", "320k"}, false}, cbr));
    // The length the opened reader gives, in seconds, or 0 for a file that doesn't open.
    const auto held = [] (const juce::File& file)
    {
        const auto opened = openAudioFile (file);
        return opened ? (double) opened.reader->lengthInSamples / opened.reader->sampleRate : 0.0;
    };

    // As an earlier version stored them: the MPEG-2 file twice as long as it is, the other a little longer.
    addTrack ("mpeg2", "Two", "", mpeg2, 2.0 * held (mpeg2));
    addTrack ("cbr", "Cbr", "", cbr, held (cbr) + 0.3);
    const auto& mix = addMix ("Guessed", {"mpeg2", "cbr"});
    // The length the export should reach: the library's own sources in the mix's order, with each
    // stored duration replaced by what its file holds, laid out at the same tempo settings.
    const auto expected = [&]
    {
        auto sources = library.timelineSources (mix);
        sources[0].duration = held (mpeg2);
        sources[1].duration = held (cbr);
        return MixTimeline (sources, mix.masterBPM, mix.followTempo).lengthSeconds();
    }();

    ReportLines report;
    {
        BackgroundExport exporter (report.printer());
        exporter.start (library, &mix, folders.output().getChildFile ("Guessed.wav"), {}, false);
        ASSERT_TRUE (exporter.waitUntilFinished (60000));
    }
    const auto lines = report.taken();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_FALSE (lines[0].contains ("FAILED")) << lines[0];
    const std::regex timeline (R"(.*\(timeline ([0-9.]+)s .*\n)");
    std::smatch match;
    const auto line = lines[0].toStdString();
    ASSERT_TRUE (std::regex_match (line, match, timeline)) << line;
    // The stored lengths are about 6 s and 0.3 s too long, so a layout made from them would miss
    // this tolerance.
    EXPECT_NEAR (std::stod (match[1].str()), expected, 0.01) << "laid out on what the files hold";
}

// An export stopped while it measures the files of a mix (a quit, a closed dialog) reads no further file: the
// measure looks for the stop before each one.
TEST_F (ExportJobs, AStopDuringTheMeasureOfAMixsFilesEndsItBeforeTheNextFile)
{
    const auto tracks = folders.output().getChildFile ("tracks");
    ASSERT_TRUE (tracks.createDirectory());
    const auto source = tracks.getChildFile ("source.wav");
    ASSERT_TRUE (writeAudioFile (source, mp3SourceSignal (3.0), 44100.0));
    juce::StringArray ids;
    for (int i = 0; i < 3; ++i)
    {
        const auto mp3 = tracks.getChildFile ("part" + juce::String (i) + ".mp3");
        ASSERT_TRUE (writeMp3 (source, {"CBR 128 without Info", 44100, 2, {"-b:a", "128k"}, false}, mp3));
        addTrack ("part" + juce::String (i), "Part", "", mp3, 100.0); // a stored guess far from the 3 s it holds
        ids.add ("part" + juce::String (i));
    }
    const auto& mix = addMix ("Parts", ids);

    for (const auto stopAtLook : {1, 2, 3})
    {
        SCOPED_TRACE (stopAtLook);
        // Measuring writes into the job's sources, so each pass needs a fresh job with the stored
        // lengths.
        auto job = makeExportJob (library, mix);
        ASSERT_EQ (job.entriesToMeasure.size(), 3u);
        const auto storedLength = job.timeline.lengthSeconds();
        int looks = 0;
        // Answers stop from the given look on. Stopping at look 2, the first file is measured, the
        // second look ends it, and entries 1 and 2 keep their 100 s.
        measureLengthsStillDue (job, [&looks, stopAtLook] { return ++looks >= stopAtLook; });
        EXPECT_EQ (looks, stopAtLook) << "measured on after the stop";
        // Ten seconds lies between the 3 s a file holds and the 100 s stored, so it tells measured
        // entries from the others.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (job.sources[(size_t) i].duration < 10.0, i < stopAtLook - 1) << "entry " << i;
        EXPECT_EQ (job.timeline.lengthSeconds(), storedLength) << "a stopped export lays nothing out again";
    }

    auto job = makeExportJob (library, mix);
    int looks = 0;
    measureLengthsStillDue (job,
                            [&looks]
                            {
                                ++looks;
                                return false;
                            });
    EXPECT_EQ (looks, 3);
    // Three files of about 3 s come to some 9 s even end to end, against 100 s stored for each.
    EXPECT_LT (job.timeline.lengthSeconds(), 10.0) << "without a stop every file is measured and the mix laid out anew";
}

// The export measures an MP3 whose stored length may be a guess before laying the mix out: reads of it that start
// failing give the frames up to there, which are not its length. The mix keeps the stored length, and the export
// fails naming the file instead of exporting the track cut where its reads failed.
TEST_F (ExportJobs, AnMp3WhoseReadsFailWhileItIsMeasuredKeepsItsStoredLengthAndFailsTheExportNamingIt)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the sanitizer's runtime owns the file reads";
    // The MP3 is alone in this folder and its source lies beside it, so the fault added later
    // reaches only the MP3.
    const auto failing = folders.output().getChildFile ("tracks").getChildFile ("failing");
    ASSERT_TRUE (failing.createDirectory());
    const auto source = failing.getSiblingFile ("source.wav");
    ASSERT_TRUE (writeAudioFile (source, mp3SourceSignal (6.0), 44100.0));
    const auto mp3 = failing.getChildFile ("six.mp3");
    ASSERT_TRUE (writeMp3 (source, {"CBR 128 without Info", 44100, 2, {"-b:a", "128k"}, false}, mp3));
    const auto opened = openAudioFile (mp3);
    ASSERT_TRUE (opened);
    const auto heldSeconds = (double) opened.reader->lengthInSamples / opened.reader->sampleRate;
    // Changed since: the frames this process walked then are not what the export walks.
    ASSERT_TRUE (mp3.setLastModificationTime (mp3.getLastModificationTime() + juce::RelativeTime::seconds (10)));
    addTrack ("six", "Six", "", mp3, heldSeconds);
    // Makes sure the export has a reason to walk this file; otherwise the stored length would stay
    // without a read having failed.
    ASSERT_TRUE (Library::lengthMeasureDue (library.tracks.back()));
    const auto& mix = addMix ("Failing", {"six"});
    const auto target = folders.output().getChildFile ("Failing.wav");

    // The first third stays readable, so the file can open and its reads fail later, at about 2 s
    // of 6.
    readfaults::add (readfaults::Fault::failReads, failing.getFullPathName().toRawUTF8(), mp3.getSize() / 3);
    auto job = makeExportJob (library, mix);
    measureLengthsStillDue (job);
    // Compared exactly, because the stored value has to stay untouched; the frames read before the
    // failure would give about 2 s.
    EXPECT_EQ (job.sources.at (0).duration, heldSeconds) << "what was read before the reads failed is no length";

    ReportLines report;
    {
        BackgroundExport exporter (report.printer());
        exporter.start (library, &mix, target, {}, false);
        ASSERT_TRUE (exporter.waitUntilFinished (60000));
    }
    // Cleared before the next ASSERT, which returns from the test when it fails and would leave
    // the fault in place.
    readfaults::clear();
    const auto lines = report.taken();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].startsWith ("[export] FAILED: ")) << lines[0];
    EXPECT_TRUE (lines[0].contains (mp3.getFullPathName())) << lines[0];
    EXPECT_TRUE (lines[0].contains ("couldn't be read")) << lines[0];
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
    EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray ("tracks"));
}
