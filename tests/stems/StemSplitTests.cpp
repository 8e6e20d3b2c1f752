// Splitting one track end to end through the service's worker with the stand-in models: the stem
// files it writes, how it reports failures and cancellations, and that old stems are never lost.
#include "model/AudioFileTypes.h"
#include "model/Library.h"
#include "stems/StemFiles.h"
#include "tests/stems/ScopedFileSizeLimit.h"
#include "tests/stems/StemServiceHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using ::testing::HasSubstr;

namespace
{
// Runs whole splits on generated tracks and compares the outcome in several places: files on disk,
// the library's track, the error list, recorded analytics events and standard output. A test
// installs models and adds tracks through the harness, starts the service, requests a split and
// waits until the track settles, because the work happens on another thread and earlier reads
// would see it half done. The helpers here read stem files back as format facts and levels.
// Failures and cancellations run from tables of cases, each with one shared test body.
struct StemFileFacts
{
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    int channels = 0;
    juce::int64 lengthSamples = 0;
};

// A file that can't be opened gives all zeros, so the comparisons in a test fail with readable
// values instead of a null reader being used.
StemFileFacts factsOf (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (sharedFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return {};
    return {reader->sampleRate, (int) reader->bitsPerSample, (int) reader->numChannels, reader->lengthInSamples};
}

double rmsOf (const juce::File& file)
{
    const auto audio = readAudioFile (file);
    return audio ? rms (*audio, 0) : 0.0;
}

int intParameter (const RecordingAnalytics::Event& event, const char* name)
{
    return (int) event.parameters[name];
}

// A stem's marker: each stand-in network stem is the input times 0.75 * (its network index + 1).
double expectedGainOf (Stem stem)
{
    switch (stem)
    {
        case Stem::drums:
            return 0.75;
        case Stem::bass:
            return 1.5;
        case Stem::other:
            return 2.25;
        case Stem::vocals:
            return 3.0;
        case Stem::guitar:
            return 3.75;
        case Stem::piano:
            return 4.5;
    }
    return 0.0;
}

using StemSplit = ::testing::Test;
} // namespace

TEST_F (StemSplit, aFourStemSplitOfA48kHzFileWritesEachStemAsExact44kHz24BitStereoFlac)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    const auto id = harness.addTrack ("Sine", 10.0, 48000.0); // 480000 samples
    auto& service = harness.start();

    service.split ({id}, 4, false);
    ASSERT_TRUE (harness.waitUntilSettled (id));

    const auto& track = harness.track (id);
    EXPECT_EQ (track.stemStatus, StemStatus::ready);
    EXPECT_EQ (track.stemProgress, 1.0);
    EXPECT_EQ (track.stemCount, 4);
    EXPECT_TRUE (harness.errors.isEmpty()) << harness.errors.joinIntoString ("\n");
    EXPECT_FALSE (stemWorkFolder (id).exists());
    EXPECT_FALSE (stemFolder (id).getChildFile ("guitar.flac").exists());

    // The RMS of a sine with a peak of 0.1 is about 0.0707. At the largest gain here, 3.0, the
    // peak is 0.3, so no stem is clipped in the 24-bit file and the ratios stay true.
    const double inputRms = 0.1 / std::sqrt (2.0);
    // Each level may be off by three percent, for vocals 2.91 to 3.09. Neighbouring gains lie 0.75
    // apart, so two stems saved under each other's names would fail.
    for (auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
    {
        const auto file = stemFilePath (id, stem);
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto facts = factsOf (file);
        EXPECT_EQ (facts.sampleRate, 44100.0);
        EXPECT_EQ (facts.bitsPerSample, 24);
        EXPECT_EQ (facts.channels, 2);
        // 480000 samples × 44100 / 48000 = 441000; stems padded to whole segments would be longer.
        EXPECT_EQ (facts.lengthSamples, 441000);
        // The network's order (drums, bass, other, vocals) lands under the right names.
        EXPECT_NEAR (rmsOf (file) / inputRms, expectedGainOf (stem), 0.03 * expectedGainOf (stem));
    }

    const auto events = harness.analytics->recorded();
    // One event stands for the whole split, not one for each stem.
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].name, "stems_split");
    EXPECT_EQ (intParameter (events[0], "stems"), 4);
    EXPECT_GE (intParameter (events[0], "seconds"), 0);
    EXPECT_LT (intParameter (events[0], "seconds"), 120);
    // Saving may still be under way when the track settles, so the file check has to wait for it.
    harness.library.waitUntilSaved();
    EXPECT_TRUE (Library::libraryFile().existsAsFile()) << "the final state is saved";
}

TEST_F (StemSplit, aFourStemSplitAfterASixStemOneLeavesNoGuitarOrPianoFile)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    harness.installSixStemModel();
    const auto id = harness.addTrack ("Sine", 3.0, 44100.0);
    auto& service = harness.start();

    service.split ({id}, 6, false);
    ASSERT_TRUE (harness.waitUntilSettled (id));
    EXPECT_EQ (harness.track (id).stemCount, 6);
    EXPECT_EQ (factsOf (stemFilePath (id, Stem::piano)).lengthSamples, 3 * 44100);
    // Piano has gain 4.5 and drums 0.75, so their ratio is 6.0 whatever the level of the input.
    EXPECT_NEAR (rmsOf (stemFilePath (id, Stem::piano)) / rmsOf (stemFilePath (id, Stem::drums)), 6.0, 0.1);

    service.resplit ({id}, 4);
    ASSERT_TRUE (harness.waitUntilSettled (id));
    EXPECT_EQ (harness.track (id).stemStatus, StemStatus::ready);
    EXPECT_EQ (harness.track (id).stemCount, 4);
    EXPECT_FALSE (stemFilePath (id, Stem::guitar).exists());
    EXPECT_FALSE (stemFilePath (id, Stem::piano).exists());
    // The count comes from the stem files found on disk, so it confirms that the folder was
    // replaced as a whole and not merged with the six-stem one.
    EXPECT_EQ (presentStems (id).size(), 4u);
    EXPECT_TRUE (harness.errors.isEmpty()) << harness.errors.joinIntoString ("\n");
}

TEST_F (StemSplit, aMonoFileGivesStemsWithTwoEqualChannels)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    const auto id = harness.addTrack ("Mono", 2.0, 44100.0, 1);
    harness.start().split ({id}, 4, false);
    ASSERT_TRUE (harness.waitUntilSettled (id));

    const auto vocals = readAudioFile (stemFilePath (id, Stem::vocals));
    ASSERT_TRUE (vocals);
    ASSERT_EQ (vocals->getNumChannels(), 2);
    ASSERT_EQ (vocals->getNumSamples(), 2 * 44100);
    float largestDifference = 0.0f;
    for (int i = 0; i < vocals->getNumSamples(); ++i)
        largestDifference =
            std::max (largestDifference, std::abs (vocals->getSample (0, i) - vocals->getSample (1, i)));
    EXPECT_EQ (largestDifference, 0.0f);
    // Two silent channels would be equal as well, so this level check is what gives the comparison
    // above its meaning.
    EXPECT_GT (rms (*vocals, 0), 0.1);
}

TEST_F (StemSplit, aLeftoverWorkFolderIsClearedBeforeTheSplitWrites)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    const auto id = harness.addTrack ("Sine", 2.0, 44100.0);
    // Creating these files also creates the work folder, as if an earlier six-stem split had
    // stopped halfway. If it were not cleared, both files would move in with the new stems.
    stemWorkFolder (id).getChildFile ("guitar.flac").create();
    stemWorkFolder (id).getChildFile ("piano.flac").create();

    harness.start().split ({id}, 4, false);
    ASSERT_TRUE (harness.waitUntilSettled (id));
    EXPECT_EQ (harness.track (id).stemStatus, StemStatus::ready);
    EXPECT_EQ (harness.track (id).stemCount, 4) << "no stale six-stem files came along";
    EXPECT_FALSE (stemWorkFolder (id).exists());
}

//==================================================================================================
namespace
{
struct FailureCase
{
    const char* name;
    // The number of stems requested, which need not match what the installed model separates.
    int stems;
    // Prepares the failure for the track and returns the expected error text.
    std::function<juce::String (StemServiceHarness&, const juce::String& id)> arrange;
};

// GoogleTest finds this function through the parameter's namespace, so it must stay beside
// FailureCase. Without it a failing case would not be shown by its name.
void PrintTo (const FailureCase& failure, std::ostream* out)
{
    *out << failure.name;
}

class SplitFailure : public ::testing::TestWithParam<FailureCase>
{
};

} // namespace

TEST_P (SplitFailure, reportsItsErrorAsFailedWithEventAndOutputLineAndLeavesNoWorkFolder)
{
    const auto& failure = GetParam();
    StemServiceHarness harness;
    harness.installFourStemModel();
    const auto id = harness.addTrack ("Beat", 2.0, 44100.0);
    // Runs after the model and the track are in place, because some cases damage exactly those and
    // need the track's id.
    const auto expectedError = failure.arrange (harness, id);
    // The "move refused" case has already started the service to set its mover; starting it again
    // here could lose that setting.
    auto& service = harness.service != nullptr ? *harness.service : harness.start();

    std::optional<ScopedFileSizeLimit> fullDisk;
    // The limit is set this late so that it meets the split's own writes and not the setup. Two
    // seconds of 24-bit stereo are 529200 bytes before compression, against a limit of 65536.
    if (juce::String (failure.name) == "full disk")
        fullDisk.emplace (64 * 1024);

    ::testing::internal::CaptureStdout();
    service.split ({id}, failure.stems, false);
    // The result is kept and asserted further down, because returning here would leave the output
    // capture open and disturb the next test that captures.
    const bool settled = harness.waitUntilSettled (id);
    fullDisk.reset();
    harness.service.reset(); // the output line is printed before the worker ends
    const auto output = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE (settled);

    const auto& track = harness.track (id);
    EXPECT_EQ (track.stemStatus, StemStatus::failed);
    EXPECT_EQ (track.stemProgress, 0.0);
    EXPECT_FALSE (stemWorkFolder (id).exists());
    ASSERT_EQ (harness.errors.size(), 1);
    // The same reason appears in two texts. For unreadable audio the error list holds "Couldn't
    // split Beat: Couldn't read Beat.wav.", while the output line names the file: "Stem separation
    // failed for Beat.wav: Couldn't read Beat.wav."
    EXPECT_EQ (harness.errors[0], "Couldn't split Beat: " + expectedError);
    EXPECT_THAT (output, HasSubstr (("Stem separation failed for Beat.wav: " + expectedError + "\n").toStdString()));

    const auto events = harness.analytics->recorded();
    // A failed split records its error and no stems_split event besides.
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].name, "app_error");
    EXPECT_EQ (events[0].parameters["code"].toString(), "split_failed");
    // The event carries the requested count: 6 in the mismatch case, although that model separates
    // 4.
    EXPECT_EQ (intParameter (events[0], "stems"), failure.stems);
}

INSTANTIATE_TEST_SUITE_P (
    EveryCase, SplitFailure,
    ::testing::Values (
        FailureCase {"wrong export", 4,
                     [] (StemServiceHarness&, const juce::String&) -> juce::String
                     {
                         // The test body has already installed a working model under this name, so
                         // it is removed before the wrong one takes its place.
                         dataFolder().getChildFile ("Models/htdemucs.onnx").deleteFile();
                         StemServiceHarness::installModel ("three_inputs.onnx", "htdemucs.onnx");
                         return "The stem model file isn't the HTDemucs ONNX export Tarnwick expects.";
                     }},
        FailureCase {"stem count mismatch", 6,
                     [] (StemServiceHarness&, const juce::String&) -> juce::String
                     {
                         // A four-stem model goes under the six-stem file name, so a request for
                         // six finds a file and fails on its contents, not on its absence.
                         StemServiceHarness::installModel ("stems4.onnx", "htdemucs_6s.onnx");
                         return "htdemucs_6s.onnx separates 4 stems, not 6.";
                     }},
        FailureCase {"unreadable audio", 4,
                     [] (StemServiceHarness& harness, const juce::String& id) -> juce::String
                     {
                         // The track was added as real audio and is overwritten afterwards, so the
                         // library still lists it and the failure comes when the split reads it.
                         EXPECT_TRUE (juce::File (harness.track (id).path).replaceWithText ("not audio"));
                         return "Couldn't read Beat.wav.";
                     }},
        FailureCase {"work folder blocked", 4,
                     [] (StemServiceHarness&, const juce::String& id) -> juce::String
                     {
                         // With a plain file at this path no folder can be created below it.
                         EXPECT_TRUE (stemsRoot().replaceWithText ("a file where the stems folder goes"));
                         return "Couldn't create " + stemWorkFolder (id).getFullPathName() + ".";
                     }},
        FailureCase {"full disk", 4,
                     [] (StemServiceHarness&, const juce::String& id) -> juce::String
                     { return "Couldn't write stem files in " + stemWorkFolder (id).getFullPathName() + "."; }},
        FailureCase {"move refused", 4,
                     [] (StemServiceHarness& harness, const juce::String& id) -> juce::String
                     {
                         // The mover belongs to the service, so the service has to exist before
                         // the split is requested. Every move is refused, including the first.
                         harness.start().folderMover = [] (const juce::File&, const juce::File&) { return false; };
                         return "Couldn't move the stems to " + stemFolder (id).getFullPathName() + ".";
                     }}),
    [] (const auto& paramInfo)
    {
        // GoogleTest accepts letters, digits and underscores in parameter names, so "full disk"
        // becomes "full_disk". The names must also stay distinct.
        auto name = juce::String (paramInfo.param.name).replaceCharacter (' ', '_');
        return name.toStdString();
    });

TEST_F (StemSplit, aFailedMoveKeepsTheEarlierStems)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    harness.installSixStemModel();
    const auto id = harness.addTrack ("Beat", 2.0, 44100.0);
    auto& service = harness.start();
    service.split ({id}, 6, false);
    ASSERT_TRUE (harness.waitUntilSettled (id));
    ASSERT_EQ (harness.track (id).stemCount, 6);
    // The size serves as a mark of the earlier split, to be compared once the old folder has been
    // put back.
    const auto pianoBytes = stemFilePath (id, Stem::piano).getSize();

    // The old folder goes aside, the new one fails to come in, the old one must come back.
    int moves = 0;
    // Just the second move is refused; the third, which restores the old folder, really happens.
    service.folderMover = [&moves] (const juce::File& from, const juce::File& to)
    { return ++moves == 2 ? false : from.moveFileTo (to); };
    service.resplit ({id}, 4);
    ASSERT_TRUE (harness.waitUntilSettled (id));

    // Without the move back the count would stop at 2.
    EXPECT_EQ (moves, 3);
    EXPECT_EQ (harness.track (id).stemStatus, StemStatus::failed);
    EXPECT_EQ (presentStems (id).size(), 6u);
    EXPECT_EQ (stemFilePath (id, Stem::piano).getSize(), pianoBytes);
    // The status tells how the last attempt ended, while the count still describes the six stems
    // on disk.
    EXPECT_EQ (harness.track (id).stemCount, 6);
    EXPECT_FALSE (stemWorkFolder (id).exists());
    ASSERT_EQ (harness.errors.size(), 1);
    EXPECT_TRUE (harness.errors[0].endsWith ("Couldn't move the stems to " + stemFolder (id).getFullPathName() + "."));
}

TEST_F (StemSplit, statisticsThatAreOffReceiveNoEvents)
{
    StemServiceHarness harness;
    harness.analytics->active = false;
    harness.installFourStemModel();
    const auto good = harness.addTrack ("Good", 1.0, 44100.0);
    // No file is created at this path, so one request gives a success and a failure, and both
    // kinds of event are shown to stay away.
    const auto bad = harness.addTrackFor (dataFolder().getChildFile ("missing.wav"), "Bad");
    harness.start().split ({good, bad}, 4, false);
    ASSERT_TRUE (harness.waitUntilSettled (good));
    ASSERT_TRUE (harness.waitUntilSettled (bad));
    EXPECT_EQ (harness.track (bad).stemStatus, StemStatus::failed);
    EXPECT_TRUE (harness.analytics->recorded().empty());
}

//==================================================================================================
namespace
{
struct CancelCase
{
    bool withEarlierStems;
    // A cancelled track returns to what its folder holds: ready if stems are there, otherwise not
    // split.
    StemStatus expectedStatus;
    double expectedProgress;
    int expectedStemCount;
};

class CancelledSplit : public ::testing::TestWithParam<CancelCase>
{
};
} // namespace

TEST_P (CancelledSplit, endsInTheStateTheDiskShowsAndLeavesEarlierStemsAlone)
{
    const auto& cancelCase = GetParam();
    StemServiceHarness harness;
    harness.installFourStemModel();
    const auto id = harness.addTrack ("Long", 40.0, 44100.0); // seven segments
    auto& service = harness.start();

    juce::int64 earlierVocalsBytes = 0;
    if (cancelCase.withEarlierStems)
    {
        const auto shortId = harness.addTrack ("Short", 1.0, 44100.0);
        service.split ({shortId}, 4, false);
        ASSERT_TRUE (harness.waitUntilSettled (shortId));
        // Copying another track's finished stems gives this one an earlier set without the time a
        // full split of 40 seconds would take.
        ASSERT_TRUE (stemFolder (shortId).copyDirectoryTo (stemFolder (id)));
        earlierVocalsBytes = stemFilePath (id, Stem::vocals).getSize();
        // The copy went past the service, so the status is set by hand to match the disk.
        harness.library.findTrack (id)->stemStatus = StemStatus::ready;
    }

    ::testing::internal::CaptureStdout();
    // A fresh recorder leaves behind the event from splitting the short track, which would
    // otherwise break the check for no events at the end.
    harness.analytics = std::make_shared<RecordingAnalytics>();
    // The service reports to the global sink, so replacing the harness's pointer alone would leave
    // the new recorder empty whatever happened.
    Analytics::setSink (harness.analytics);
    service.split ({id}, 4, true);
    // Waiting for progress makes sure the cancellation meets a running split and not one still
    // queued. As above, both results are asserted after the capture has ended.
    const auto progressed = harness.waitForProgress (id);
    service.cancel ({id});
    const auto settled = harness.waitUntilSettled (id);
    const auto output = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE (progressed);
    ASSERT_TRUE (settled);

    const auto& track = harness.track (id);
    EXPECT_EQ (track.stemStatus, cancelCase.expectedStatus);
    EXPECT_EQ (track.stemProgress, cancelCase.expectedProgress);
    EXPECT_EQ (track.stemCount, cancelCase.expectedStemCount);
    EXPECT_FALSE (stemWorkFolder (id).exists());
    // Without earlier stems the expected size is 0, which is also what JUCE reports for a missing
    // file, so the same line then checks that no vocals were left behind.
    EXPECT_EQ (stemFilePath (id, Stem::vocals).getSize(), earlierVocalsBytes) << "earlier stems untouched";
    EXPECT_TRUE (harness.errors.isEmpty()) << harness.errors.joinIntoString ("\n");
    EXPECT_TRUE (harness.analytics->recorded().empty()) << "a cancellation is no error and no split";
    EXPECT_THAT (output, ::testing::Not (HasSubstr ("Stem separation failed")));
}

// Neither case expects a failed status: with earlier stems the track ends ready at full progress
// with 4 stems, without them it goes back to zero.
INSTANTIATE_TEST_SUITE_P (WithAndWithoutEarlierStems, CancelledSplit,
                          ::testing::Values (CancelCase {true, StemStatus::ready, 1.0, 4},
                                             CancelCase {false, StemStatus::notSplit, 0.0, 0}));
