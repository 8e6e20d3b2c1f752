// The export on short tone mixes: every format at both rates checked with ffprobe and our own meter, the
// progress it reports, and what is left on disk after success, cancels and failures.
#include "ExportFixtures.h"
#include "audio/StemFileLookup.h"
#include "export/LoudnessMeter.h"
#include "export/MixExporter.h"
#include "model/HostileAudioFiles.h"
#include "model/MixEnums.h"
#include "model/analysis/MonoDecoder.h"
#include "stems/ScopedFileSizeLimit.h"
#include "support/AudioFixtures.h"
#include "support/ClosedFolder.h"
#include "support/EndedProcess.h"
#include "support/Mp3Fixtures.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
struct Outcome
{
    std::optional<MixExporter::Result> result;
    juce::String error;
    std::vector<double> progress;
};

Outcome exportMix (const ToneMix& mix, const juce::File& target, MixExporter::Options options,
                   std::function<bool (const std::vector<double>&)> cancelWhen = {})
{
    Outcome outcome;
    outcome.result = MixExporter::run (
        mix.timeline, mix.trackFiles, target, options, [&] (double value) { outcome.progress.push_back (value); },
        [&] { return cancelWhen && cancelWhen (outcome.progress); }, outcome.error);
    return outcome;
}

float largestMagnitude (const juce::AudioBuffer<float>& audio)
{
    return std::max (audio.getMagnitude (0, 0, audio.getNumSamples()),
                     audio.getMagnitude (1, 0, audio.getNumSamples()));
}
} // namespace

TEST (MixExport, EveryFormatAtBothRatesIsNormalisedUnderTheCeilingWithTheTailAndTheRightProgress)
{
    const ExportFolders folders;
    const auto mix = makeToneMix (folders.output().getChildFile ("tracks"));
    const double expectedSeconds = mix.timeline.lengthSeconds() + MixExporter::tailSeconds;
    ASSERT_GT (mix.timeline.lengthSeconds(), 3.0);

    struct Case
    {
        int format;
        const char* containerName;
        const char* codecName;
        double loudnessTolerance;
    };
    for (const auto& c : {Case {0, "wav", "pcm_s24le", 0.02}, Case {1, "aiff", "pcm_s24be", 0.02},
                          Case {2, "flac", "flac", 0.02}, Case {3, "mov,mp4,m4a,3gp,3g2,mj2", "aac", 0.15}})
    {
        for (const double rate : {44100.0, 48000.0})
        {
            SCOPED_TRACE (testing::Message() << "format " << c.format << " at " << rate);
            const auto target = folders.output().getChildFile ("mix." + MixExporter::extensionFor (c.format));
            const auto outcome = exportMix (mix, target, {c.format, rate, true, -14.0});
            ASSERT_TRUE (outcome.result.has_value()) << outcome.error;

            // What we say we wrote.
            EXPECT_EQ (outcome.result->file, target);
            const double chunkSeconds = 512.0 / rate;
            EXPECT_NEAR (outcome.result->seconds, expectedSeconds, chunkSeconds);
            EXPECT_TRUE (std::isfinite (outcome.result->measuredLufs));
            EXPECT_NEAR (outcome.result->gainDb, -14.0 - outcome.result->measuredLufs, 1e-9);

            // What ffprobe finds.
            const auto probed = probe (target);
            ASSERT_TRUE (probed.has_value());
            EXPECT_EQ (probed->formatName, c.containerName);
            EXPECT_EQ (probed->codecName, c.codecName);
            EXPECT_EQ (probed->sampleRate, (int) rate);
            EXPECT_EQ (probed->channels, 2);
            EXPECT_NEAR (probed->durationSeconds, expectedSeconds,
                         chunkSeconds + (c.format == 3 ? 2048.0 / rate : 0.0));

            // What the samples say.
            double fileRate = 0.0;
            const auto audio = readThroughSharedManager (target, fileRate);
            ASSERT_TRUE (audio.has_value());
            EXPECT_EQ (fileRate, rate);
            if (c.format != 3)
            {
                EXPECT_EQ (audio->getNumSamples(), (int) std::lround (outcome.result->seconds * rate));
                EXPECT_LE (largestMagnitude (*audio), 0.8913f);
            }
            EXPECT_NEAR (loudnessOf (*audio, rate), -14.0, c.loudnessTolerance);

            // Progress: rising, at most 0.8 while rendering, 0.88 before the AAC encoding, 1.0 last.
            ASSERT_FALSE (outcome.progress.empty());
            EXPECT_TRUE (std::is_sorted (outcome.progress.begin(), outcome.progress.end()));
            const auto firstCopy =
                std::find_if (outcome.progress.begin(), outcome.progress.end(), [] (double p) { return p > 0.8; });
            EXPECT_GT (firstCopy - outcome.progress.begin(), 1); // the render stage reported its blocks
            EXPECT_EQ (std::count (outcome.progress.begin(), outcome.progress.end(), 0.88), c.format == 3 ? 1 : 0);
            EXPECT_EQ (outcome.progress.back(), 1.0);

            // Nothing else was left anywhere.
            EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
            EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray (target.getFileName(), "tracks"));
            target.deleteFile();
        }
    }
}

TEST (MixExport, WithoutNormalisingALoudMixIsOnlyTurnedDownToTheCeiling)
{
    const ExportFolders folders;
    const auto mix = makeToneMix (folders.output().getChildFile ("tracks"), 3.0, 0.6f); // peaks near +1.6 dBFS
    const auto target = folders.output().getChildFile ("loud.wav");
    const auto outcome = exportMix (mix, target, {0, 44100.0, false, -14.0});
    ASSERT_TRUE (outcome.result.has_value()) << outcome.error;

    const auto audio = readAudioFile (target);
    ASSERT_TRUE (audio.has_value());
    EXPECT_LT (outcome.result->gainDb, -1.0);
    EXPECT_NEAR (largestMagnitude (*audio), 0.8913f, 0.0005f);
}

TEST (MixExport, ASilentMixIsCopiedUnchangedAndMeasuresMinusInfinity)
{
    const ExportFolders folders;
    ToneMix mix = makeToneMix (folders.output().getChildFile ("tracks"));
    for (auto& [key, file] : mix.trackFiles)
        writeAudioFile (file, makeSilence (3.0, 44100.0), 44100.0, FixtureFormat::wav, 24);

    const auto outcome = exportMix (mix, folders.output().getChildFile ("quiet.flac"), {2, 44100.0, true, -14.0});
    ASSERT_TRUE (outcome.result.has_value()) << outcome.error;
    EXPECT_EQ (outcome.result->measuredLufs, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (outcome.result->gainDb, 0.0);
}

TEST (MixExport, CancelsAndFailuresLeaveNoTemporaryAndTheOldTargetAsItWas)
{
    const ExportFolders folders;
    const auto mix = makeToneMix (folders.output().getChildFile ("tracks"));
    const auto target = folders.output().getChildFile ("x.flac");
    const auto aacTarget = folders.output().getChildFile ("x.m4a");
    const juce::String oldContent ("the export before this one");

    const auto inRender = [] (const std::vector<double>& p) { return !p.empty(); };
    const auto inCopy = [] (const std::vector<double>& p) { return !p.empty() && p.back() > 0.8; };
    const auto inEncoding = [] (const std::vector<double>& p) { return !p.empty() && p.back() > 0.88; };
    const auto beforeStart = [] (const std::vector<double>&) { return true; };

    struct Case
    {
        const char* name;
        juce::File target;
        int format;
        std::function<bool (const std::vector<double>&)> cancelWhen;
        const char* error;
    };
    for (const auto& c : {Case {"cancel before the first block", target, 2, beforeStart, "Cancelled"},
                          Case {"cancel while rendering", target, 2, inRender, "Cancelled"},
                          Case {"cancel while writing", target, 2, inCopy, "Cancelled"},
                          Case {"cancel while writing the AAC intermediate", aacTarget, 3, inCopy, "Cancelled"},
                          Case {"cancel while encoding", aacTarget, 3, inEncoding, "Cancelled"}})
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.target.replaceWithText (oldContent));
        const auto outcome = exportMix (mix, c.target, {c.format, 44100.0, true, -14.0}, c.cancelWhen);
        EXPECT_FALSE (outcome.result.has_value());
        EXPECT_EQ (outcome.error, c.error);
        EXPECT_EQ (c.target.loadFileAsString(), oldContent);
        EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
        EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray ("tracks", c.target.getFileName()));
        c.target.deleteFile();
    }
}

// A file the export claimed is written through the handle it was claimed with: a link put in its place while
// the mix renders (in a shared temporary folder, or the export folder) gets nothing, and the export fails.
TEST (MixExport, ALinkPutInPlaceOfAClaimedFileGetsNoAudio)
{
    const ExportFolders folders;
    const auto mix = makeToneMix (folders.output().getChildFile ("tracks"));
    const auto target = folders.output().getChildFile ("x.wav");
    const auto victim = folders.temporary().getParentDirectory().getChildFile ("someone else's file");
    const juce::String oldContent ("the export before this one"), victimContent ("not for the export");

    struct Case
    {
        const char* what;
        juce::File folder;
        const char* pattern;
    };
    for (const auto& c : {Case {"the hidden target", folders.output(), ".tarnwick-export-*"},
                          Case {"the render file", folders.temporary(), "tarnwick-render-*"}})
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (target.replaceWithText (oldContent));
        ASSERT_TRUE (victim.replaceWithText (victimContent));
        bool linked = false;
        const auto outcome =
            exportMix (mix, target, {0, 44100.0, true, -14.0},
                       [&] (const std::vector<double>& progress)
                       {
                           if (linked || progress.empty())
                               return false;
                           for (const auto& claimed : c.folder.findChildFiles (juce::File::findFiles, false, c.pattern))
                               linked = claimed.deleteFile() && victim.createSymbolicLink (claimed, false);
                           return false;
                       });
        ASSERT_TRUE (linked);
        EXPECT_EQ (victim.loadFileAsString(), victimContent);
        EXPECT_FALSE (outcome.result.has_value());
        EXPECT_EQ (target.loadFileAsString(), oldContent);
        EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
        EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray ({"tracks", "x.wav"}));
    }
}

TEST (MixExport, AnUnwritableFolderNamesTheTarget)
{
    const ExportFolders folders;
    const auto mix = makeToneMix (folders.output().getChildFile ("tracks"));
    const auto notAFolder = folders.output().getChildFile ("file");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file where the folder should be"));

    for (const auto* name : {"x.flac", "x.m4a"})
    {
        const auto target = notAFolder.getChildFile (name);
        const auto outcome = exportMix (
            mix, target, {MixExporter::formatForExtension (target.getFileExtension()), 44100.0, true, -14.0});
        EXPECT_FALSE (outcome.result.has_value());
        EXPECT_EQ (outcome.error, juce::String ("Couldn't create ") + name);
        EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
    }
}

TEST (MixExport, AFullDiskFailsTheRenderAndKeepsTheOldTarget)
{
    const ExportFolders folders;
    const auto mix = makeToneMix (folders.output().getChildFile ("tracks"));
    const auto target = folders.output().getChildFile ("x.wav");
    const juce::String oldContent ("the export before this one");
    ASSERT_TRUE (target.replaceWithText (oldContent));

    Outcome outcome;
    {
        const ScopedFileSizeLimit limit (200 * 1024); // far less than the float render of a few seconds
        outcome = exportMix (mix, target, {0, 44100.0, true, -14.0});
    }
    EXPECT_FALSE (outcome.result.has_value());
    EXPECT_EQ (outcome.error, "Couldn't write the temporary file (disk full?)");
    EXPECT_EQ (target.loadFileAsString(), oldContent);
    EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
    EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray ({"tracks", "x.wav"}));
}

TEST (MixExport, ARenderSourceThatNeverEndsStopsOneBlockAfterTheTimelineAndTail)
{
    const ExportFolders folders;
    const double rate = 44100.0;
    double renderedSeconds = 0.0;
    const MixExporter::RenderSource endless {[&] (juce::AudioBuffer<float>& buffer, int frames)
                                             {
                                                 buffer.clear();
                                                 renderedSeconds += frames / rate;
                                                 return frames;
                                             },
                                             [&] { return renderedSeconds; }};

    const auto target = folders.output().getChildFile ("endless.wav");
    juce::String error;
    const auto result = MixExporter::runWithSource (endless, 1.0, target, {0, rate, true, -14.0}, {}, {}, error);
    ASSERT_TRUE (result.has_value()) << error;
    const auto expectedFrames = (juce::int64) std::ceil (3.0 * rate) + MixExporter::blockFrames;
    EXPECT_EQ (std::lround (result->seconds * rate), expectedFrames);
    const auto audio = readAudioFile (target);
    ASSERT_TRUE (audio.has_value());
    EXPECT_EQ (audio->getNumSamples(), expectedFrames);
}

// --- Refused before rendering ---------------------------------------------------------------------------

namespace
{
/** The 44 bytes of a plain 16-bit stereo WAV header claiming `seconds` at 44.1 kHz, and no samples after them. */
void writeHeaderOnlyWav (const juce::File& file, double seconds)
{
    const auto dataBytes = (int) std::lround (seconds * 44100.0) * 4;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (2);
    out.writeInt (44100);
    out.writeInt (44100 * 4);
    out.writeShort (4);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    file.replaceWithData (out.getData(), out.getDataSize());
}

/** Keeps the file's first `bytes` bytes, as a copy or a download cut off would. */
void cutTo (const juce::File& file, juce::int64 bytes)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    content.setSize ((size_t) std::min<juce::int64> (bytes, (juce::int64) content.getSize()));
    file.replaceWithData (content.getData(), content.getSize());
}

/** The export failed with an error that holds `named`, and left nothing behind: no target, no temporary file,
    only the tracks' folder in the output folder. */
void expectAFailureLeavingNothing (const Outcome& outcome, const juce::String& named, const juce::File& target,
                                   const ExportFolders& folders)
{
    EXPECT_FALSE (outcome.result.has_value());
    EXPECT_TRUE (outcome.error.contains (named)) << outcome.error;
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
    EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray ("tracks"));
}

// The stems a test gives its track files: the stem lookup the export asks while the test runs.
std::map<juce::String, std::vector<StemFile>> stemsOfFile;

std::optional<std::vector<StemFile>> stemsOfFileInTheTest (const juce::File& audioFile)
{
    const auto found = stemsOfFile.find (audioFile.getFullPathName());
    return found != stemsOfFile.end() ? std::optional (found->second) : std::nullopt;
}
} // namespace

// A track in a folder the program may not enter is there: the export says it couldn't be read, not that it is missing.
TEST (MixExport, ATrackInAFolderTheProgramMayNotEnterCouldntBeRead)
{
    const ExportFolders folders;
    const auto tracks = folders.output().getChildFile ("tracks");
    const auto target = folders.output().getChildFile ("x.flac");
    const auto mix = makeToneMix (tracks);
    Outcome outcome;
    {
        const ClosedFolder closed (tracks);
        ASSERT_TRUE (closed.isClosed());
        outcome = exportMix (mix, target, {2, 44100.0, true, -14.0});
    }
    EXPECT_TRUE (outcome.error.contains ("couldn't be read")) << outcome.error;
    expectAFailureLeavingNothing (outcome, "a.wav", target, folders);
}

// A track file that is missing, isn't audio, or holds less audio than the mix plays of it would render as
// silence and be reported as a success.
TEST (MixExport, ATrackThatCantPlayFailsBeforeRenderingNamingItsFile)
{
    const ExportFolders folders;
    const auto tracks = folders.output().getChildFile ("tracks");
    const auto target = folders.output().getChildFile ("x.flac");

    struct Case
    {
        const char* what;
        std::function<void (ToneMix&)> spoil;
        const char* named;
    };
    const Case cases[] = {
        {"the second file deleted", [] (ToneMix& m) { m.trackFiles.rbegin()->second.deleteFile(); }, "b.wav"},
        {"every file deleted",
         [] (ToneMix& m)
         {
             for (auto& [key, file] : m.trackFiles)
                 file.deleteFile();
         },
         "a.wav"},
        {"a file that isn't audio", [] (ToneMix& m) { m.trackFiles.begin()->second.replaceWithText ("no audio here"); },
         "a.wav"},
        {"an entry without a file", [] (ToneMix& m) { m.trackFiles.erase (m.trackFiles.begin()); }, "no audio file"},
        // The library lays the tracks out as 3 s long; the files hold less than that.
        {"a file shorter than the library says",
         [] (ToneMix& m) { writeAudioFile (m.trackFiles.rbegin()->second, makeSine (550.0, 1.0, 44100.0), 44100.0); },
         "b.wav"},
        {"a file cut to its header, which still claims the whole length",
         [] (ToneMix& m) { writeHeaderOnlyWav (m.trackFiles.begin()->second, 3.0); }, "a.wav"},
        {"a file cut a third of the way, its header unchanged",
         [] (ToneMix& m) { cutTo (m.trackFiles.rbegin()->second, m.trackFiles.rbegin()->second.getSize() / 3); },
         "b.wav"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tracks.deleteRecursively();
        auto mix = makeToneMix (tracks);
        c.spoil (mix);
        const auto outcome = exportMix (mix, target, {2, 44100.0, true, -14.0});
        expectAFailureLeavingNothing (outcome, c.named, target, folders);
        EXPECT_TRUE (outcome.progress.empty());
    }
}

// The stems of a track play in its place: one that is missing from its folder, isn't audio, holds no frames or
// holds less than the mix plays of the track would leave its part silent, and the export would say it went well.
TEST (MixExport, StemsThatCantPlayAllOfTheTrackFailBeforeRenderingNamingTheStem)
{
    const ExportFolders folders;
    const auto tracks = folders.output().getChildFile ("tracks");
    const auto target = folders.output().getChildFile ("x.wav");
    stemsOfFile.clear();
    installStemFileLookup (stemsOfFileInTheTest);

    const auto writeStem = [] (const juce::File& file, double seconds)
    { return writeAudioFile (file, makeSine (330.0, seconds, 44100.0, 2, 0.1f), 44100.0, FixtureFormat::flac, 24); };
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File&)> spoil; // the drums stem; the others hold the whole track
        bool exports;
    };
    const Case cases[] = {
        {"every stem whole", [&] (const juce::File& file) { return writeStem (file, 3.0); }, true},
        {"a stem that isn't there", [] (const juce::File& file) { return file.deleteFile(); }, false},
        {"a stem that isn't audio", [] (const juce::File& file) { return file.replaceWithText ("not audio"); }, false},
        {"a stem with no frames", [&] (const juce::File& file) { return writeStem (file, 0.0); }, false},
        {"a whole stem a third as long", [&] (const juce::File& file) { return writeStem (file, 1.0); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tracks.deleteRecursively();
        const auto mix = makeToneMix (tracks);
        const auto& trackFile = mix.trackFiles.at ("entry-a");
        std::vector<StemFile> stems;
        for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
        {
            const auto file = tracks.getChildFile ("stems").getChildFile (stemKey (stem) + ".flac");
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (writeStem (file, 3.0));
            stems.push_back ({stem, file});
        }
        const auto drums = stems[1].file;
        ASSERT_TRUE (c.spoil (drums));
        stemsOfFile = {{trackFile.getFullPathName(), stems}};

        const auto outcome = exportMix (mix, target, {0, 44100.0, false, -14.0});
        if (c.exports)
        {
            EXPECT_TRUE (outcome.result.has_value()) << outcome.error;
            target.deleteFile();
            continue;
        }
        expectAFailureLeavingNothing (outcome, drums.getFullPathName(), target, folders);
        EXPECT_TRUE (outcome.progress.empty());
    }
    installStemFileLookup (nullptr);
}

// A compressed file cut short may keep a header that claims its whole length, and a WAV reader given one gives
// up on it: whatever the header says, a track that gives less than the mix plays of it fails the export.
TEST (MixExport, ATrackFileCutToAThirdFailsNamingItAndWholeItExports)
{
    const ExportFolders folders;
    const auto tracks = folders.output().getChildFile ("tracks");
    const auto target = folders.output().getChildFile ("x.flac");

    struct Case
    {
        const char* what;
        const char* extension;
        juce::StringArray encoding;
        const char* alsoSays; // besides the file's name
    };
    const Case cases[] = {
        {"a FLAC cut inside a frame", "flac", {"-c:a", "flac"}, ""},
        {"an MP3 whose Xing header counts its frames", "mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, ""},
        {"an MP3 without one", "mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}, ""},
        {"a WAV", "wav", {"-c:a", "pcm_s16le"}, "holds 1.0 s"},
        {"an Ogg Vorbis", "ogg", {"-c:a", "libvorbis"}, ""},
        {"an M4A with its index in front", "m4a", {"-c:a", "aac", "-movflags", "+faststart"}, ""},
        {"an M4A with its index at its end", "m4a", {"-c:a", "aac"}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tracks.deleteRecursively();
        auto mix = makeToneMix (tracks);
        const auto encoded = tracks.getChildFile (juce::String ("first.") + c.extension);
        ASSERT_TRUE (convertWithFfmpeg (mix.trackFiles["entry-a"], encoded, c.encoding));
        mix.trackFiles["entry-a"] = encoded;

        const auto whole = exportMix (mix, target, {2, 44100.0, true, -14.0});
        EXPECT_TRUE (whole.result.has_value()) << whole.error;
        target.deleteFile();

        cutTo (encoded, encoded.getSize() / 3);
        const auto cut = exportMix (mix, target, {2, 44100.0, true, -14.0});
        expectAFailureLeavingNothing (cut, encoded.getFullPathName(), target, folders);
        EXPECT_TRUE (cut.error.contains (c.alsoSays)) << cut.error;
    }
}

// MP3s as people get them (no frame count, frames of 576 samples, two files joined, a long file without an Info
// frame): the library's length is what their frames hold, so a mix that plays one whole exports.
TEST (MixExport, AMixPlayingAnMp3WholeExportsWhateverItsHeaderSays)
{
    const ExportFolders folders;
    const auto tracks = folders.output().getChildFile ("tracks");
    const auto target = folders.output().getChildFile ("x.wav");
    ASSERT_TRUE (tracks.createDirectory());

    struct Case
    {
        Mp3Kind kind;
        double seconds;
    };
    std::vector<Case> cases;
    for (const auto& kind : everyMp3Kind())
        cases.push_back ({kind, 4.0});
    cases.push_back ({{"a 3-minute CBR 192 without Info", 44100, 2, {"-b:a", "192k"}, false}, 180.0});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind.name) + (c.kind.withInfoFrame ? " with Info" : " without Info"));
        const auto source = tracks.getChildFile ("source.wav");
        ASSERT_TRUE (writeAudioFile (source, mp3SourceSignal (c.seconds), 44100.0));
        const auto mp3 = tracks.getChildFile ("first.mp3");
        ASSERT_TRUE (writeMp3 (source, c.kind, mp3));

        // The two entries as the library measured their tracks.
        auto mix = makeToneMix (tracks);
        const auto analysed = analysis::decodeMono (mp3, analysis::analysisSampleRate);
        ASSERT_TRUE (analysed.has_value());
        std::vector<MixTimeline::Source> sources;
        for (const auto* key : {"entry-a", "entry-b"})
        {
            MixTimeline::Source entry;
            entry.trackId = key;
            entry.duration =
                key == std::string ("entry-a") ? (double) analysed->samples.size() / analysed->sampleRate : 3.0;
            entry.bpm = 120.0;
            entry.transition = TransitionSpec (TransitionPreset::blend, 1);
            sources.push_back (entry);
        }
        mix.timeline = MixTimeline (sources, 120.0, false);
        mix.trackFiles["entry-a"] = mp3;

        const auto outcome = exportMix (mix, target, {0, 44100.0, false, -14.0});
        EXPECT_TRUE (outcome.result.has_value()) << outcome.error;
        target.deleteFile();
    }
}

// Bytes that are no audio decode to samples no recording holds: a program named ".mp3" is refused by the check every
// reader opens through, and a float file whose samples go far beyond full scale, NaN or infinite only later fails
// where the render meets them; either way nothing is written and the error names the file and why.
TEST (MixExport, ATrackThatDecodesToSamplesNoRecordingHoldsFailsTheExportNamingItsFile)
{
    const ExportFolders folders;
    const auto tracks = folders.output().getChildFile ("tracks");
    const auto target = folders.output().getChildFile ("x.wav");

    struct Case
    {
        juce::String what;
        std::function<juce::File (const juce::File&)> write;
        juce::String reason;
    };
    std::vector<Case> cases {{"a copy of ls named .mp3",
                              [] (const juce::File& folder) { return systemProgramNamedMp3 (folder); },
                              "decodes to samples far beyond full scale"}};
    for (const auto& late : filesGoingBadLate())
        cases.push_back ({"a float WAV going " + juce::String (late.bad.what) + " after its first second",
                          [late] (const juce::File& folder)
                          {
                              const auto file = folder.getChildFile (late.fileName);
                              file.replaceWithData (late.bytes.getData(), late.bytes.getSize());
                              return file;
                          },
                          late.bad.reason});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tracks.deleteRecursively();
        auto mix = makeToneMix (tracks);
        const auto file = c.write (tracks);
        ASSERT_TRUE (file.existsAsFile());
        mix.trackFiles["entry-b"] = file;

        const auto outcome = exportMix (mix, target, {0, 44100.0, true, -14.0});
        expectAFailureLeavingNothing (outcome, file.getFullPathName(), target, folders);
        EXPECT_TRUE (outcome.error.contains (c.reason)) << outcome.error;
    }
}

namespace
{
/** Reads of every file in `folder` fail past their first `bytes` bytes while it lives: a drive giving I/O errors
    part-way through a file. */
struct ReadsFailingPast final
{
    ReadsFailingPast (const juce::File& folder, juce::int64 bytes)
    {
        readfaults::add (readfaults::Fault::failReads, folder.getFullPathName().toRawUTF8(), bytes);
    }
    ~ReadsFailingPast() { readfaults::clear(); }
};

/** Where the exported mix is silent in its first `seconds`, by tenths of a second: "1.2 1.3 …". */
juce::String silentTenthsOfASecond (const juce::File& exported, double seconds)
{
    double rate = 0.0;
    const auto audio = readThroughSharedManager (exported, rate);
    if (!audio.has_value())
        return "no audio";
    constexpr int tenth = 4410;
    juce::String silent;
    for (int start = 0; start + tenth <= std::min ((int) (seconds * 44100.0), audio->getNumSamples()); start += tenth)
        if (rms (*audio, 0, start, tenth) < 1.0e-4f)
            silent << juce::String (start / 44100.0, 1) << " ";
    return silent;
}
} // namespace

// A file whose reads start failing while the mix renders gave silence from there, and the export passed it off as
// the mix. Whatever reads it (a track's reader, an MP3's frame walk, a stem's reader or its opening once its track
// starts, the render read back, the AAC encoder), the export fails naming what couldn't be read and leaves nothing
// behind, as an export that fails at its start does.
TEST (MixExport, AFileWhoseReadsFailPartWayFailsTheExportNamingItAndLeavesNothing)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the sanitizer's runtime owns the file reads";
    const ExportFolders folders;
    const auto tracks = folders.output().getChildFile ("tracks");
    const auto failing = tracks.getChildFile ("failing");
    const auto target = folders.output().getChildFile ("x.wav");
    stemsOfFile.clear();
    installStemFileLookup (stemsOfFileInTheTest);

    // Each puts the file that is to fail into `failing` and gives it. The second track starts 2 s into the mix.
    using Placing = std::function<juce::File (ToneMix&)>;
    const Placing secondTrackAsWav = [&] (ToneMix& m)
    {
        const auto moved = failing.getChildFile ("b.wav");
        m.trackFiles["entry-b"].moveFileTo (moved);
        return m.trackFiles["entry-b"] = moved;
    };
    const Placing secondTrackAsMp3 = [&] (ToneMix& m)
    {
        const auto mp3 = failing.getChildFile ("b.mp3");
        convertWithFfmpeg (m.trackFiles["entry-b"], mp3, {"-c:a", "libmp3lame", "-b:a", "128k"});
        return m.trackFiles["entry-b"] = mp3;
    };
    const auto drumsStemOfTheSecondTrack = [&] (const char* extension) -> Placing
    {
        return [&, extension] (ToneMix& m)
        {
            std::vector<StemFile> stems;
            for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
            {
                const auto file = (stem == Stem::drums ? failing : tracks).getChildFile (stemKey (stem) + extension);
                writeAudioFile (file, makeSine (330.0, 3.0, 44100.0, 2, 0.1f), 44100.0,
                                file.hasFileExtension ("flac") ? FixtureFormat::flac : FixtureFormat::wav, 24);
                stems.push_back ({stem, file});
            }
            stemsOfFile = {{m.trackFiles["entry-b"].getFullPathName(), stems}};
            return stems[1].file;
        };
    };

    // From when the reads of files opened after it fail (progress: up to 0.8 rendering, then copying).
    using Moment = std::function<bool (const std::vector<double>& progress)>;
    const Moment fromTheStart = [] (const std::vector<double>&) { return true; };
    const Moment inRender = [] (const std::vector<double>& p) { return !p.empty(); };
    const Moment inCopy = [] (const std::vector<double>& p) { return !p.empty() && p.back() > 0.8; };

    struct Case
    {
        const char* what;
        Placing place;
        juce::String failingFolder; // empty: no read fails
        Moment from;
        int format = 0;
        juce::int64 bytesBeforeFailing = 0; // 0: a third of the file
    };
    const auto temporary = folders.temporary().getFullPathName(), failingTracks = failing.getFullPathName();
    const Case cases[] = {
        {"no read fails", secondTrackAsWav, {}, fromTheStart},
        {"a WAV track", secondTrackAsWav, failingTracks, fromTheStart},
        {"an MP3 track", secondTrackAsMp3, failingTracks, fromTheStart},
        {"a WAV stem", drumsStemOfTheSecondTrack (".wav"), failingTracks, fromTheStart},
        // Opening a FLAC reads its end.
        {"a FLAC stem opened once the render is under way", drumsStemOfTheSecondTrack (".flac"), failingTracks,
         inRender},
        // The float render of the 4 s mix and its tail holds 2.1 MB, AAC's 24-bit intermediate 1.6 MB.
        {"the render read back", secondTrackAsWav, temporary, fromTheStart, 0, 1000000},
        {"the AAC intermediate", secondTrackAsWav, temporary, inCopy, 3, 1000000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tracks.deleteRecursively();
        stemsOfFile.clear();
        auto mix = makeToneMix (tracks);
        ASSERT_TRUE (failing.createDirectory());
        const auto file = c.place (mix);
        ASSERT_TRUE (file.existsAsFile());

        const auto exported = target.withFileExtension (MixExporter::extensionFor (c.format));
        std::optional<ReadsFailingPast> faults;
        const auto failFromNowOnWhen = [&] (const std::vector<double>& progress)
        {
            if (c.failingFolder.isNotEmpty() && !faults.has_value() && c.from (progress))
                faults.emplace (c.failingFolder, c.bytesBeforeFailing > 0 ? c.bytesBeforeFailing : file.getSize() / 3);
            return false;
        };
        failFromNowOnWhen ({});
        const auto outcome = exportMix (mix, exported, {c.format, 44100.0, false, -14.0}, failFromNowOnWhen);
        faults.reset();

        if (c.failingFolder.isEmpty())
        {
            ASSERT_TRUE (outcome.result.has_value()) << outcome.error;
            EXPECT_EQ (silentTenthsOfASecond (exported, mix.timeline.lengthSeconds()), "");
            exported.deleteFile();
            continue;
        }
        if (outcome.result.has_value())
        {
            ADD_FAILURE() << "exported as the mix, silent at (s): "
                          << silentTenthsOfASecond (exported, mix.timeline.lengthSeconds());
            exported.deleteFile();
            continue;
        }
        if (c.failingFolder == temporary)
        {
            expectAFailureLeavingNothing (outcome, "Couldn't read the rendered audio", exported, folders);
            continue;
        }
        expectAFailureLeavingNothing (outcome, file.getFullPathName(), exported, folders);
        EXPECT_TRUE (outcome.error.contains ("couldn't be read")) << outcome.error;
    }
    installStemFileLookup (nullptr);
}

// Quiet and full-scale float audio is what recordings hold: a mix holding it exports.
TEST (MixExport, ATrackOfFloatAudioAtTheEdgesOfRecordingsExports)
{
    const ExportFolders folders;
    const auto tracks = folders.output().getChildFile ("tracks");
    const auto target = folders.output().getChildFile ("x.wav");
    for (const auto& ordinary : ordinaryFloatAudio())
    {
        SCOPED_TRACE (ordinary.what);
        tracks.deleteRecursively();
        auto mix = makeToneMix (tracks);
        const auto file = tracks.getChildFile ("ordinary.wav");
        const auto bytes = floatWav (ordinary.audio, 44100.0);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        mix.trackFiles["entry-b"] = file;

        const auto outcome = exportMix (mix, target, {0, 44100.0, false, -14.0});
        ASSERT_TRUE (outcome.result.has_value()) << outcome.error;
        EXPECT_TRUE (target.existsAsFile());
        target.deleteFile();
    }
}

TEST (MixExport, ALoudnessNoRecordingReachesFailsInsteadOfBeingTurnedDown)
{
    const ExportFolders folders;
    double renderedSeconds = 0.0;
    // A square wave a million times beyond full scale: what bytes of a program decode to.
    const MixExporter::RenderSource noise {[&] (juce::AudioBuffer<float>& buffer, int frames)
                                           {
                                               if (renderedSeconds >= 3.0)
                                                   return 0;
                                               for (int c = 0; c < 2; ++c)
                                                   for (int i = 0; i < frames; ++i)
                                                       buffer.setSample (c, i, (i / 50) % 2 == 0 ? 1.0e6f : -1.0e6f);
                                               renderedSeconds += frames / 44100.0;
                                               return frames;
                                           },
                                           [&] { return renderedSeconds; }};
    const auto target = folders.output().getChildFile ("loud.wav");
    juce::String error;
    const auto result = MixExporter::runWithSource (noise, 1.0, target, {0, 44100.0, true, -14.0}, {}, {}, error);
    EXPECT_FALSE (result.has_value());
    EXPECT_TRUE (error.startsWith ("Couldn't export")) << error;
    EXPECT_TRUE (error.contains ("LUFS")) << error;
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
}

TEST (MixExport, ANameHeldByAFolderWithFilesInItFailsBeforeRendering)
{
    const ExportFolders folders;
    const auto mix = makeToneMix (folders.output().getChildFile ("tracks"));
    const auto target = folders.output().getChildFile ("x.wav");
    ASSERT_TRUE (target.createDirectory());
    ASSERT_TRUE (target.getChildFile ("keep.txt").replaceWithText ("the user's"));

    const auto outcome = exportMix (mix, target, {0, 44100.0, true, -14.0});
    EXPECT_FALSE (outcome.result.has_value());
    EXPECT_TRUE (outcome.error.startsWith ("Couldn't write x.wav")) << outcome.error;
    EXPECT_TRUE (outcome.progress.empty()) << "nothing was rendered";
    EXPECT_EQ (target.getChildFile ("keep.txt").loadFileAsString(), "the user's");
    EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
    EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray ("tracks", "x.wav"));
}

TEST (MixExport, TargetsItCantWriteFailBeforeRenderingAndNamesItCanWriteSucceed)
{
    const ExportFolders folders;
    const auto mix = makeToneMix (folders.output().getChildFile ("tracks"));
    const auto nameOf = [] (int bytes, const char* extension)
    { return juce::String::repeatedString ("n", bytes - (int) std::strlen (extension)) + extension; };

    struct Case
    {
        const char* what;
        juce::String name;
        MixExporter::Options options;
        const char* error; // empty: it is written
    };
    const Case cases[] = {
        {"a name of 255 bytes", nameOf (255, ".flac"), {2, 44100.0, true, -14.0}, ""},
        {"a name of 245 bytes in AAC", nameOf (245, ".m4a"), {3, 44100.0, true, -14.0}, ""},
        {"a name of 256 bytes", nameOf (256, ".flac"), {2, 44100.0, true, -14.0}, "is too long for a file"},
        {"a double quote with side files", "Say \"Hi\".wav", {0, 44100.0, true, -14.0, true}, "rename"},
        {"a double quote without them", "Say \"Hi\".wav", {0, 44100.0, true, -14.0, false}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = folders.output().getChildFile (c.name);
        const auto outcome = exportMix (mix, target, c.options);
        if (juce::String (c.error).isEmpty())
        {
            EXPECT_TRUE (outcome.result.has_value()) << outcome.error;
            EXPECT_TRUE (target.existsAsFile());
        }
        else
        {
            EXPECT_FALSE (outcome.result.has_value());
            EXPECT_TRUE (outcome.error.contains (c.error)) << outcome.error;
            EXPECT_TRUE (outcome.progress.empty());
        }
        target.deleteFile();
        EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
        EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray ("tracks"));
    }
}

TEST (MixExport, AnAiffPastFourGibibytesIsRefusedBeforeRenderingWithTheReason)
{
    const ExportFolders folders;
    int blocksRendered = 0;
    const MixExporter::RenderSource silence {[&] (juce::AudioBuffer<float>& buffer, int frames)
                                             {
                                                 ++blocksRendered;
                                                 buffer.clear();
                                                 return frames;
                                             },
                                             [] { return 0.0; }};
    const auto target = folders.output().getChildFile ("long.aiff");
    juce::String error;
    // Seven hours at 48 kHz: 7.3 GB of 24-bit stereo.
    const auto result =
        MixExporter::runWithSource (silence, 7.0 * 3600.0, target, {1, 48000.0, true, -14.0}, {}, {}, error);
    EXPECT_FALSE (result.has_value());
    EXPECT_TRUE (error.contains ("AIFF")) << error;
    EXPECT_TRUE (error.contains ("WAV or FLAC")) << error;
    EXPECT_EQ (blocksRendered, 0);
    EXPECT_FALSE (target.exists());

    // The framework's AIFF writer stops 1 MiB short of 4 GiB of samples, at 16,225.2 s of mix at 44.1 kHz (its
    // tail and one block of rendering added): just past that, a length would fail only after the whole render.
    for (const auto& [lengthSeconds, refused] :
         {std::pair {16000.0, false}, std::pair {16225.0, false}, std::pair {16226.0, true}, std::pair {16300.0, true}})
        EXPECT_EQ (MixExporter::problemWithTarget (target, {1, 44100.0, true, -14.0}, lengthSeconds).isNotEmpty(),
                   refused)
            << lengthSeconds << " s";
}

// --- What an export leaves behind ------------------------------------------------------------------------

TEST (MixExport, TheRenderFileIsGoneOnceCopiedAndLeftoversOfKilledExportsAreSwept)
{
    const ExportFolders folders;
    const auto mix = makeToneMix (folders.output().getChildFile ("tracks"));

    // What a killed export left, what a running one holds, and a hidden file of the user's.
    const auto dead = juce::String (endedProcessId());
    const auto deadPartial = folders.output().getChildFile (".tarnwick-export-" + dead + "-1.part");
    const auto deadRender = folders.temporary().getChildFile ("tarnwick-render-" + dead + "-1.wav");
    const auto deadAac = folders.temporary().getChildFile ("tarnwick-aac-" + dead + "-1.wav");
    const auto runningPartial = folders.output().getChildFile (".tarnwick-export-1-1.part");
    const auto usersFile = folders.output().getChildFile (".tarnwick-export-notes");
    for (const auto& file : {deadPartial, deadRender, deadAac, runningPartial, usersFile})
        ASSERT_TRUE (file.replaceWithText ("left"));
    // One of another user's in a shared folder: their process may run on another machine.
    const auto othersPartial = folders.output().getChildFile (".tarnwick-export-" + dead + "-2.part");
    ASSERT_TRUE (othersPartial.replaceWithText ("theirs"));
    const bool othersFileMade = ::chown (othersPartial.getFullPathName().toRawUTF8(), 65534, 65534) == 0;

    // While the AAC is encoded, the render file is already gone.
    bool renderFileDuringEncoding = true;
    const auto target = folders.output().getChildFile ("x.m4a");
    const auto outcome = exportMix (
        mix, target, {3, 44100.0, true, -14.0},
        [&] (const std::vector<double>& progress)
        {
            if (!progress.empty() && progress.back() > 0.88)
                renderFileDuringEncoding =
                    !folders.temporary().findChildFiles (juce::File::findFiles, false, "tarnwick-render-*").isEmpty();
            return false;
        });
    ASSERT_TRUE (outcome.result.has_value()) << outcome.error;
    EXPECT_FALSE (renderFileDuringEncoding);

    EXPECT_FALSE (deadPartial.exists());
    EXPECT_FALSE (deadRender.exists());
    EXPECT_FALSE (deadAac.exists());
    EXPECT_TRUE (runningPartial.exists());
    EXPECT_TRUE (usersFile.exists());
    if (othersFileMade)
        EXPECT_TRUE (othersPartial.exists()) << "another user's file stays";
    EXPECT_TRUE (ExportFolders::namesIn (folders.temporary()).isEmpty());
}

// A track file cut short in place while the mix renders (a tagger or a sync tool rewriting it): its reader gave
// silence from where the file now ends, and the export passed that off as the mix, whatever the format written. It
// fails naming the file, as a read that fails does, and leaves nothing.
TEST (MixExport, ATrackFileCutShortWhileTheMixRendersFailsTheExportNamingItInEveryFormat)
{
    const ExportFolders folders;
    const auto tracks = folders.output().getChildFile ("tracks");
    for (const auto format : {0, 2, 3})
    {
        SCOPED_TRACE (MixExporter::formatLabel (format));
        tracks.deleteRecursively();
        const auto mix = makeToneMix (tracks, 20.0);
        const auto playingFirst = mix.trackFiles.at ("entry-a");
        const auto target = folders.output().getChildFile ("x." + MixExporter::extensionFor (format));
        bool cut = false;
        const auto outcome = exportMix (mix, target, {format, 44100.0, true, -14.0},
                                        [&] (const std::vector<double>& progress)
                                        {
                                            // Once the render is under way, the file loses its last two thirds.
                                            if (!cut && !progress.empty())
                                                cut = ::truncate (playingFirst.getFullPathName().toRawUTF8(),
                                                                  playingFirst.getSize() / 3) == 0;
                                            return false;
                                        });
        ASSERT_TRUE (cut);
        expectAFailureLeavingNothing (outcome, playingFirst.getFullPathName(), target, folders);
    }
}
