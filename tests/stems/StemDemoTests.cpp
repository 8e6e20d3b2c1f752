// The stem-splitting demonstration on a real library and stem service: which tracks it picks and
// into how many stems, when it starts, the removal step, and the measurements it prints; and a
// "Clear stem cache" that a running split outlives.
#include "model/MixEnums.h"
#include "stems/StemDemoOutput.h"
#include "stems/StemFiles.h"
#include "tests/stems/StemServiceHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
/** Collects the demonstration's lines from any thread. */
class DemoLines
{
public:
    // Every line the demonstration prints comes through this callback, on whichever thread printed
    // it, so add() has to lock.
    DemoLines()
        : recorder ([this] (const juce::String& line) { add (line); })
    {
    }

    // Returns a copy made under the lock, so a test can walk through the lines while another
    // thread is still adding to them.
    juce::StringArray all() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return lines;
    }

    // Counts lines, not occurrences: a line holding the text twice counts once. all() takes the
    // lock and std::mutex can't be locked twice by one thread, so don't call this with the lock
    // held.
    int countContaining (const juce::String& text) const
    {
        int count = 0;
        for (const auto& line : all())
            count += line.contains (text) ? 1 : 0;
        return count;
    }

    // Waits until at least this many lines contain the text, so lines printed beyond that number
    // do no harm. The default limit of 240000 ms is four minutes.
    bool waitFor (const juce::String& text, int count = 1, int timeoutMs = 240000) const
    {
        return pumpUntil ([&] { return countContaining (text) >= count; }, timeoutMs);
    }

    /** Called on the message thread for lines printed there, so a test can look at its state. */
    std::function<void (const juce::String&)> onLine;

private:
    void add (const juce::String& line)
    {
        // The callback runs before the lock is taken, so it may call all() or countContaining()
        // without a deadlock. It also runs before the line is stored: once waitFor() sees a line,
        // the callback for it has already finished. Lines from other threads skip it, which lets
        // it read message-thread state without a lock.
        if (onLine && juce::MessageManager::getInstance()->isThisTheMessageThread())
            onLine (line);
        const std::lock_guard<std::mutex> guard (lock);
        lines.add (line);
    }

    mutable std::mutex lock;
    juce::StringArray lines;
    // Declared last so that it is built after the mutex and the list its callback uses, and
    // destroyed before them.
    stemDemo::ScopedRecorder recorder;
};

/** Holds the demonstration's delayed steps until the test runs them, in the order they were asked for. */
class DemoSteps
{
public:
    // Takes over the scheduling of delayed steps: nothing here watches the clock, a step is only
    // stored with its delay. A test can therefore check the delay and then run the step at a
    // moment it has made certain.
    DemoSteps()
        : scheduler (
              [this] (int delayMs, std::function<void()> step) {
                  pending.push_back ({delayMs, std::move (step)});
              })
    {
    }

    /** The delays of the steps waiting to run. */
    std::vector<int> delays() const
    {
        std::vector<int> result;
        for (const auto& step : pending)
            result.push_back (step.delayMs);
        return result;
    }

    void runNext()
    {
        // A failed assertion returns from this function only, not from the calling test, but it
        // does keep front() from being called on an empty deque.
        ASSERT_FALSE (pending.empty());
        // The step is taken out of the queue before it runs because it may ask for another one.
        // The removal step does so: running it appends the 3000 ms report step to this same deque.
        auto step = std::move (pending.front().step);
        pending.pop_front();
        step();
    }

private:
    struct Step
    {
        int delayMs;
        std::function<void()> step;
    };
    std::deque<Step> pending;
    // Declared after the queue, so the callback can't reach a queue that isn't built yet or is
    // already destroyed.
    stemDemo::ScopedScheduler scheduler;
};

// Clears the demonstration's three variables before each test, so values set in the shell that
// runs the tests can't change which tracks are split, into how many stems, or whether one is
// removed. Each test then sets just what it needs.
class StemDemo : public ::testing::Test
{
protected:
    StemDemo()
    {
        for (const char* name : {"TARNWICK_DEMO_SPLIT", "TARNWICK_DEMO_SPLIT_STEMS", "TARNWICK_DEMO_SPLIT_REMOVE"})
            environment.clear (name);
    }

    ScopedEnvironment environment;
};
} // namespace

TEST_F (StemDemo, splitsTheFirstTracksNotYetSplitAndPrintsTheirMeasurementsInOrder)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    harness.installSixStemModel();
    juce::StringArray ids;
    for (int i = 1; i <= 5; ++i)
        ids.add (harness.addTrack ("Track " + juce::String (i), 1.0, 44100.0));
    // Track 1 already has its six stems, so a demonstration of two tracks must pass over it and
    // take Tracks 2 and 3, which are ids[1] and ids[2].
    writeFakeStems (ids[0], 6);
    environment.set ("TARNWICK_DEMO_SPLIT", "2");

    DemoLines lines;
    harness.start();
    // This text is in the last line printed for a track, so two of them mean that both tracks have
    // been measured.
    ASSERT_TRUE (lines.waitFor ("stems sum to the original", 2));
    ASSERT_TRUE (harness.waitUntilSettled (ids[2]));

    const auto printed = lines.all();
    // One heading, then eight lines for each of the two tracks: six stems, a summary of the levels
    // and a summary of the time. That makes 17.
    ASSERT_EQ (printed.size(), 1 + 2 * (6 + 2)) << printed.joinIntoString ("");
    // The stem count variable is unset here, so the 6 is the default count.
    EXPECT_EQ (printed[0], "TARNWICK_DEMO_SPLIT: splitting 2 track(s) into 6 stems on CPU\n");
    const char* stemOrder[] = {"vocals", "drums", "bass", "guitar", "piano", "other"};
    for (int track = 0; track < 2; ++track)
    {
        SCOPED_TRACE (track);
        // The loop's track 0 is "Track 2.wav", since Track 1 was passed over.
        const auto fileName = "Track " + juce::String (track + 2) + ".wav";
        const int first = 1 + track * 8;
        for (int stem = 0; stem < 6; ++stem)
            EXPECT_THAT (
                printed[first + stem].toStdString(),
                StartsWith (
                    ("TARNWICK_DEMO_SPLIT: " + fileName + ": " + stemOrder[stem] + ".flac 1.0 s, RMS ").toStdString()));
        // A sine with a peak of 0.1 has an RMS of 0.1 / sqrt(2) = 0.0707, and 20 * log10(0.0707)
        // is -23.0 dBFS.
        EXPECT_THAT (
            printed[first + 6].toStdString(),
            StartsWith (("TARNWICK_DEMO_SPLIT: " + fileName +
                         ": 6 stems (vocals, drums, bass, guitar, piano, other); original RMS 0.0707 (-23.0 dBFS)")
                            .toStdString()));
        EXPECT_THAT (printed[first + 7].toStdString(),
                     StartsWith (("TARNWICK_DEMO_SPLIT: " + fileName + ": 1.0 s of audio split in ").toStdString()));
        EXPECT_THAT (printed[first + 7].toStdString(), HasSubstr (" on CPU; stems sum to the original with SNR "));
    }

    EXPECT_EQ (harness.track (ids[1]).stemStatus, StemStatus::ready);
    EXPECT_EQ (harness.track (ids[2]).stemStatus, StemStatus::ready);
    // Tracks 4 and 5 could have been split too; they stay as they were because the variable asked
    // for two tracks.
    EXPECT_EQ (harness.track (ids[3]).stemStatus, StemStatus::notSplit);
    EXPECT_EQ (harness.track (ids[4]).stemStatus, StemStatus::notSplit);
    EXPECT_TRUE (harness.errors.isEmpty()) << harness.errors.joinIntoString ("\n");
}

TEST_F (StemDemo, theStemCountComesFromItsVariableOrTheDefault)
{
    struct Case
    {
        const char* variable; // nullptr: unset
        int expectedStems;
    };
    // The default is set to 4 below, so the "8" that gives 6 shows that an unsupported number
    // isn't simply replaced by the default. The "6" comes just before the unset case, so a value
    // left over from it would show up as 6 instead of 4.
    for (const auto& c : {Case {"5", 4}, Case {"8", 6}, Case {"4", 4}, Case {"6", 6}, Case {nullptr, 4}})
    {
        SCOPED_TRACE (c.variable != nullptr ? c.variable : "unset");
        // Each case needs its own service, whose demonstration hasn't started, and a track without
        // stems.
        StemServiceHarness harness;
        harness.installFourStemModel();
        harness.installSixStemModel();
        harness.addTrack ("Track", 1.0, 44100.0);
        environment.set ("TARNWICK_DEMO_SPLIT", "1");
        // An empty optional removes the variable, which matters for the last case because the
        // earlier ones have set it.
        environment.setOrClear ("TARNWICK_DEMO_SPLIT_STEMS",
                                c.variable != nullptr ? std::optional<juce::String> (c.variable) : std::nullopt);

        DemoLines lines;
        harness.start().setDefaultStemCount (4); // before the posted start runs
        // The heading already holds the stem count, so the case doesn't wait for the split itself.
        ASSERT_TRUE (lines.waitFor ("TARNWICK_DEMO_SPLIT: splitting"));
        EXPECT_EQ (lines.all()[0], "TARNWICK_DEMO_SPLIT: splitting 1 track(s) into " + juce::String (c.expectedStems) +
                                       " stems on CPU\n");
    }
}

TEST_F (StemDemo, anEmptyLibraryWaitsUntilAnImportedTrackIsAnalysed)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    environment.set ("TARNWICK_DEMO_SPLIT", "1").set ("TARNWICK_DEMO_SPLIT_STEMS", "4");

    DemoLines lines;
    // -1 means that the heading hasn't been seen, so the 0 expected below can only have come from
    // the callback.
    int analysesRunningAtStart = -1;
    // Set before start(), because add() reads onLine without the lock. The count has to be read at
    // the moment the heading is printed; after waitFor() returns it would no longer show what the
    // start had waited for.
    lines.onLine = [&] (const juce::String& line)
    {
        if (line.startsWith ("TARNWICK_DEMO_SPLIT: splitting"))
            analysesRunningAtStart = harness.library.analysesRunning;
    };
    auto& service = harness.start();
    harness.pumpMessages();
    // Starting the service with no tracks must not use up the demonstration, or the import below
    // would never set it off.
    EXPECT_FALSE (service.demoHasStarted()) << "no tracks yet";
    EXPECT_TRUE (lines.all().isEmpty());

    const auto file = dataFolder().getChildFile ("Imported.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (440.0, 1.0, 44100.0, 2, 0.1f), 44100.0));
    ASSERT_EQ (harness.library.importFiles ({file.getFullPathName()}), 1);
    // The analysis must still be running when importFiles() returns; otherwise the test wouldn't
    // show that the demonstration waits for it.
    EXPECT_GT (harness.library.analysesRunning, 0);

    ASSERT_TRUE (lines.waitFor ("TARNWICK_DEMO_SPLIT: splitting 1 track(s) into 4 stems on CPU\n"));
    EXPECT_EQ (analysesRunningAtStart, 0) << "the demonstration started only once the analysis was done";
    ASSERT_TRUE (lines.waitFor ("stems sum to the original"));
}

TEST_F (StemDemo, theRemovalStepRemovesTheTrackBeingSplitAndReportsBothFoldersDeleted)
{
    StemServiceHarness harness;
    // The network that never ends is installed under the four-stem model's file name, so the split
    // can't finish before the removal step is run.
    harness.installModel ("endless4.onnx", "htdemucs.onnx");
    const auto id = harness.addTrack ("Slow", 1.0, 44100.0);
    environment.set ("TARNWICK_DEMO_SPLIT", "1").set ("TARNWICK_DEMO_SPLIT_STEMS", "4");
    environment.set ("TARNWICK_DEMO_SPLIT_REMOVE", "2.5");

    DemoLines lines;
    // Must exist before start(), so that the removal step lands in this queue and runs when the
    // test says so.
    DemoSteps steps;
    auto& service = harness.start();
    ASSERT_TRUE (lines.waitFor ("TARNWICK_DEMO_SPLIT: splitting"));
    // The variable is in seconds and the delay in milliseconds: 2.5 becomes 2500.
    ASSERT_EQ (steps.delays(), std::vector<int> {2500});

    // The removal step's time comes once the stand-in network is surely running.
    ASSERT_TRUE (pumpUntil ([&] { return service.currentTrack() == id && stemWorkFolder (id).exists(); }, 120000));
    steps.runNext();
    // The track leaves the library within the step itself, without waiting for the split to stop.
    EXPECT_EQ (harness.library.findTrack (id), nullptr);
    // This is the report step, asked for by the removal step, and its 3000 ms are the "3 s later"
    // in the line it prints.
    ASSERT_EQ (steps.delays(), std::vector<int> {3000});

    // The report's time comes once the cancelled split has stopped.
    ASSERT_TRUE (pumpUntil ([&] { return service.currentTrack().isEmpty(); }, 120000));
    steps.runNext();

    const auto printed = lines.all();
    // Exactly three lines: a cancelled split prints no stem lines and no summary. The check of the
    // errors below shows that it isn't reported as a failure either.
    ASSERT_EQ (printed.size(), 3) << printed.joinIntoString ("");
    EXPECT_EQ (printed[0], "TARNWICK_DEMO_SPLIT: splitting 1 track(s) into 4 stems on CPU\n");
    EXPECT_EQ (printed[1], "[stems] removing " + id + " from the library while it's being split\n");
    EXPECT_EQ (printed[2], "[stems] 3 s later: stem folder deleted, partial folder deleted\n");
    EXPECT_TRUE (harness.errors.isEmpty()) << harness.errors.joinIntoString ("\n");
}

TEST_F (StemDemo, theRemovalStepOnlyReportsWhenNothingIsBeingSplit)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    const auto id = harness.addTrack ("Split already", 1.0, 44100.0);
    // The only track already has its four stems, so the demonstration finds 0 tracks to split and
    // the removal step has nothing to act on.
    writeFakeStems (id, 4);
    environment.set ("TARNWICK_DEMO_SPLIT", "1").set ("TARNWICK_DEMO_SPLIT_STEMS", "4");
    // No DemoSteps here: the step runs after its real delay, which is why it is only 200 ms.
    environment.set ("TARNWICK_DEMO_SPLIT_REMOVE", "0.2");

    DemoLines lines;
    harness.start();
    ASSERT_TRUE (lines.waitFor ("[stems] nothing is being split\n"));
    EXPECT_EQ (lines.all(), juce::StringArray ({"TARNWICK_DEMO_SPLIT: splitting 0 track(s) into 4 stems on CPU\n",
                                                "[stems] nothing is being split\n"}));
    EXPECT_NE (harness.library.findTrack (id), nullptr);
}

TEST_F (StemDemo, stemsThatAddUpToTheInputGiveAHighSignalToNoiseRatio)
{
    StemServiceHarness harness;
    harness.installModel ("sum4.onnx", "htdemucs.onnx");
    harness.addTrack ("Sum", 2.0, 44100.0);
    environment.set ("TARNWICK_DEMO_SPLIT", "1").set ("TARNWICK_DEMO_SPLIT_STEMS", "4");

    DemoLines lines;
    harness.start();
    ASSERT_TRUE (lines.waitFor ("stems sum to the original"));
    const auto summary = lines.all()[lines.all().size() - 1];
    // getDoubleValue() reads the number at the start and ignores what follows it. If the text were
    // missing, the string would be empty, the value 0, and the check below would fail.
    const auto snr = summary.fromFirstOccurrenceOf ("with SNR ", false, false).getDoubleValue();
    // 60 dB means that the difference between the summed stems and the original has at most a
    // thousandth of the original's level: 10^(-60 / 20) = 0.001.
    EXPECT_GT (snr, 60.0) << summary;
}

//==================================================================================================
TEST_F (StemDemo, aSplitThatOutlivesTheClearOfTheCacheLeavesNoStemsAndReportsNothing)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    const auto id = harness.addTrack ("Outlives the clear", 1.0, 44100.0);
    auto& service = harness.start();

    // The split moves its stems into place and then stalls until the clear has deleted the cache,
    // as a split on a slow disk would, long after the clear stopped waiting for it.
    std::atomic<bool> moved {false};
    // Set before split(), so that the split is sure to use it.
    service.folderMover = [&moved] (const juce::File& from, const juce::File& to)
    {
        // The real move comes first, so the finished stems are already in their final folder when
        // the clear begins.
        const bool ok = moveFolder (from, to);
        moved = true;
        // Ends as soon as the clear has deleted the Stems folder. The limit of about 30 s keeps
        // the test from hanging if the folder is never deleted.
        for (int waitedMs = 0; stemsRoot().exists() && waitedMs < 30000; waitedMs += 5)
            juce::Thread::sleep (5);
        // Passes on the move's own result, so to the service the split has succeeded. That late
        // success is what must not mark the track as ready.
        return ok;
    };

    service.split ({id}, 4, false);
    ASSERT_TRUE (pumpUntil ([&] { return moved.load(); }, 60000));
    service.clearStemCache();
    // The clear resets the status itself, before the split has been waited for.
    EXPECT_EQ (harness.track (id).stemStatus, StemStatus::notSplit);

    ASSERT_TRUE (harness.waitUntilSettled (id));
    // Handles whatever the ending split may still have posted, so the second look at the status
    // would catch a late change back to ready.
    harness.pumpMessages();
    EXPECT_EQ (harness.track (id).stemStatus, StemStatus::notSplit);
    EXPECT_EQ (harness.track (id).stemCount, 0);
    EXPECT_FALSE (stemFolder (id).exists());
    EXPECT_EQ (stemCacheSize(), 0);
    EXPECT_TRUE (harness.errors.isEmpty()) << harness.errors.joinIntoString ("\n");
}
