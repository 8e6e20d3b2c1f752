// The one way into audio files from outside: hostile headers and files of other kinds are refused with a
// reason before a framework reader sees them, XML chunks never reach the framework's recursive parser, and
// what ffmpeg writes in every extension the library takes opens and decodes.
#include "HostileAudioFiles.h"
#include "LibraryTestSupport.h"
#include "LyingHeaderFiles.h"
#include "model/AudioFileGate.h"
#include "model/Library.h"
#include "model/TagReader.h"
#include "model/TrackAnalyser.h"
#include "model/analysis/MonoDecoder.h"
#include "support/AudioFixtures.h"
#include "support/ClosedFolder.h"
#include "support/MessagePump.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
constexpr int gateAnalysisTimeoutMs = 120000;

juce::File writeGateFixture (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = dataFile ("Files").getChildFile (name);
    (void) file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

const char* const libraryExtensions[] = {"mp3", "m4a", "aac", "wav", "aif", "aiff", "flac", "caf", "alac", "ogg"};

struct HostileCase
{
    juce::String name;
    juce::String fileName;
    juce::MemoryBlock bytes;
    juce::String reasonContains; // empty: any reason
};

juce::MemoryBlock rf64WithoutDs64()
{
    auto bytes = rf64ClaimingHours (0.001);
    std::memcpy (static_cast<char*> (bytes.getData()) + 12, "JUNK", 4);
    return bytes;
}

std::vector<HostileCase> hostileCases()
{
    std::vector<HostileCase> cases {
        // The framework's readers would ask for 0 frames at a time forever.
        {"a WAV of 3,000 16-bit channels", "channels.wav", rawWav (3000, 16, 44100, 3000 * 2 * 10), "3000 channels"},
        {"an AIFF of 3,000 16-bit channels", "channels.aiff", rawAiff (3000, 44100.0, 10), "3000 channels"},
        // Rates no recording has: the frames are really there, hours of them.
        {"a 1 MB WAV at 100 Hz", "slow.wav", rawWav (1, 8, 100, 1 << 20), "sample rate"},
        {"a 20 KB AIFF at 1 Hz", "slow.aiff", rawAiff (1, 1.0, 10000), "sample rate"},
        {"a WAV at 0 Hz", "zero.wav", rawWav (2, 16, 0, 4000), "sample rate"},
        // Lengths the file's bytes can't hold.
        {"an 84-byte RF64 claiming 3 hours", "hours.wav", rf64ClaimingHours (3.0), "more audio than"},
        // Without a ds64 chunk right after "WAVE" the framework's reader reads no chunk at all.
        {"an RF64 without its ds64 chunk first", "no ds64.wav", rf64WithoutDs64(), "damaged RF64"},
        {"a tiny FLAC claiming 2^31 frames", "long.flac",
         flacClaiming (makeSine (440.0, 0.005, 44100.0, 1), std::uint64_t {1} << 31, "Lying"), "more audio than"},
        // Other kinds of file named as audio.
        {"an archive named .mp3", "archive.mp3", zipArchive(), {}},
        {"a program named .mp3", "program.mp3", executableStart(), {}},
        {"a web page named .mp3", "page.mp3", webPage(), {}},
        {"a picture named .mp3", "picture.mp3", jpegPicture(), {}},
        {"an archive named .m4a", "archive.m4a", zipArchive(), {}},
        {"a picture named .aac", "picture.aac", jpegPicture(), {}},
        {"a web page named .flac", "page.flac", webPage(), {}},
        {"a program named .wav", "program.wav", executableStart(), {}},
    };
    for (const auto* extension : libraryExtensions)
        cases.push_back ({juce::String ("200 KB of random bytes named .") + extension,
                          juce::String ("random.") + extension,
                          randomBytes (200000),
                          {}});
    return cases;
}
} // namespace

TEST (AudioFileGate, refusesHostileFilesWithAReasonBeforeAnyReaderDecodesThem)
{
    for (const auto& c : hostileCases())
    {
        SCOPED_TRACE (c.name);
        const auto file = writeGateFixture (c.fileName, c.bytes);

        const auto opened = openAudioFile (file);
        const auto reason = whyNotAudio (file);
        EXPECT_FALSE (isReadableAudio (file));
        EXPECT_TRUE (reason.isNotEmpty());
        if (c.reasonContains.isNotEmpty())
        {
            EXPECT_FALSE (opened);
            EXPECT_TRUE (opened.problem.contains (c.reasonContains)) << opened.problem;
        }
        EXPECT_FALSE (analysis::decodeMono (file, 44100.0).has_value());
    }
}

TEST (AudioFileGate, hidesXmlChunksFromTheFrameworkAndKeepsTheSoundWhereverItsReaderWillFindThem)
{
    const auto sine = makeSine (1000.0, 0.5, 44100.0, 2);
    // 40,000 levels overflow the stack of the framework's recursive XML parser.
    const std::pair<juce::String, juce::MemoryBlock> files[] = {
        {"nested iXML.wav", wavWithNestedXml (sine, 44100.0, "iXML", 40000)},
        {"nested axml.wav", wavWithNestedXml (sine, 44100.0, "axml", 40000)},
        {"nested _PMX.wav", wavWithNestedXml (sine, 44100.0, "_PMX", 40000)},
        // The WAV reader also takes ".bwf".
        {"nested iXML.bwf", wavWithNestedXml (sine, 44100.0, "iXML", 40000)},
        // Its reader skips an RF64's data by the ds64 size, not by the data chunk's own.
        {"iXML past the ds64 data size.wav", rf64WithXmlAfterItsDs64DataSize (sine, 44100.0, 40000)},
    };
    for (const auto& [name, bytes] : files)
    {
        SCOPED_TRACE (name);
        const auto file = writeGateFixture (name, bytes);

        const auto opened = openAudioFile (file);
        ASSERT_TRUE (opened) << opened.problem;
        EXPECT_EQ (opened.reader->lengthInSamples, sine.getNumSamples());
        EXPECT_TRUE (isReadableAudio (file));

        const auto decoded = analysis::decodeMono (file, 44100.0);
        ASSERT_TRUE (decoded.has_value());
        ASSERT_EQ (decoded->samples.size(), (size_t) sine.getNumSamples());
        EXPECT_NEAR (decoded->samples[1000], sine.getSample (0, 1000), 1.0e-4);
    }
}

TEST (AudioFileGate, aProgramWhoseLinkageTableReadsAsMpegFramesIsNoAudio)
{
    // Its stubs chain into frames as an encoder's do, so the file passes for MPEG audio; its code decodes to
    // nothing, or to samples a million times beyond full scale: the open itself finds either.
    const auto program = writeGateFixture ("linked program.mp3", programWithALinkageTable());
    const auto problem = openAudioFile (program).problem;
    EXPECT_TRUE (problem == "decodes to samples far beyond full scale" || problem == "can't be decoded") << problem;
    EXPECT_EQ (whyNotAudio (program), problem);

    // A float recording well past full scale still is one.
    const auto source = dataFile ("Files").getChildFile ("loud source.wav");
    ASSERT_TRUE (writeAudioFile (source, makeSine (440.0, 1.0, 44100.0, 2), 44100.0));
    const auto loud = source.getSiblingFile ("loud float.wav");
    ASSERT_TRUE (convertWithFfmpeg (source, loud, {"-af", "volume=30dB", "-c:a", "pcm_f32le"}));
    EXPECT_EQ (whyNotAudio (loud), juce::String());
}

TEST (AudioFileGate, takesWhatFfmpegWritesInEveryExtensionTheLibraryImports)
{
    const auto source = dataFile ("Files").getChildFile ("source.wav");
    (void) source.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeAudioFile (source, makeSine (440.0, 2.0, 44100.0, 2), 44100.0));

    const std::pair<const char*, juce::StringArray> encodings[] = {
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"m4a", {"-c:a", "aac"}},
        {"aac", {"-c:a", "aac", "-f", "adts"}},
        {"wav", {"-c:a", "pcm_s24le"}},
        {"aif", {"-c:a", "pcm_s16be", "-f", "aiff"}},
        {"aiff", {"-c:a", "pcm_s16be"}},
        {"flac", {"-c:a", "flac"}},
        {"caf", {"-c:a", "alac"}},
        {"alac", {"-c:a", "alac", "-f", "mp4"}},
        {"ogg", {"-c:a", "vorbis", "-strict", "-2"}},
        {"ogg", {"-c:a", "libopus"}}, // Opus in Ogg: FFmpeg's reader decodes it, the framework's does not
    };
    for (const auto& [extension, arguments] : encodings)
    {
        SCOPED_TRACE (juce::String (extension) + " by " + arguments.joinIntoString (" "));
        const auto file = source.getSiblingFile (juce::String ("encoded.") + extension);
        ASSERT_TRUE (convertWithFfmpeg (source, file, arguments));

        EXPECT_EQ (whyNotAudio (file), juce::String());
        const auto decoded = analysis::decodeMono (file, 44100.0);
        ASSERT_TRUE (decoded.has_value());
        EXPECT_NEAR ((double) decoded->samples.size() / 44100.0, 2.0, 0.1);
    }
}

TEST (AudioFileGate, aTrackOfRandomBytesEndsUnreadableWhateverItsExtension)
{
    // What the library shows as "Can't read": the analysis ends the track failed, nothing measured.
    Library library;
    juce::StringArray paths;
    for (const auto* extension : libraryExtensions)
        paths.add (writeGateFixture (juce::String ("noise.") + extension, randomBytes (200000)).getFullPathName());
    ASSERT_EQ (library.importFiles (paths), paths.size());
    ASSERT_EQ (library.tracks.size(), (size_t) paths.size());
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }, gateAnalysisTimeoutMs));

    for (const auto& track : library.tracks)
    {
        SCOPED_TRACE (track.path);
        EXPECT_EQ (track.analysis, AnalysisStatus::failed);
        EXPECT_EQ (track.duration, 0.0);
        EXPECT_TRUE (track.key.isEmpty());
        EXPECT_FALSE (track.bpm.has_value());
    }
}

namespace
{
/** `flac` with its last `count` bytes gone, as a cut download ends. */
juce::MemoryBlock withoutLastBytes (const juce::MemoryBlock& flac, size_t count)
{
    return juce::MemoryBlock (flac.getData(), flac.getSize() - count);
}

juce::MemoryBlock withAppended (juce::MemoryBlock bytes, const juce::MemoryBlock& more)
{
    bytes.append (more.getData(), more.getSize());
    return bytes;
}

/** The frames the FLAC decoder gives of `flac` before it gives only silence (the fixtures are noise). */
juce::int64 framesAFlacDecoderDelivers (const juce::MemoryBlock& flac)
{
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (flac, false), true));
    if (reader == nullptr)
        return -1;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    juce::int64 delivered = 0;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = audio.getNumSamples(); --i >= (int) delivered;)
            if (audio.getSample (channel, i) != 0.0f)
            {
                delivered = i + 1;
                break;
            }
    return delivered;
}

constexpr juce::int64 largestFlacBlockFrames = 4608; // the framework's encoder writes blocks of 4096

juce::MemoryBlock id3v1Tag()
{
    juce::MemoryBlock tag (128, true);
    std::memcpy (tag.getData(), "TAGtitle", 8);
    return tag;
}
} // namespace

TEST (AudioFileGate, aFlacIsAsLongAsItsLastFrameWhateverItsHeaderClaims)
{
    // Two seconds of stereo noise: about 350 KB, enough bytes for 2^31 frames by the tightest packing.
    const auto noise = makeNoise (2.0, 44100.0, 2, 0.3f);
    const auto trueFrames = (juce::int64) noise.getNumSamples();
    const auto honest = flacClaiming (noise, (std::uint64_t) trueFrames, "Honest");
    const auto lying = flacClaiming (noise, std::uint64_t {1} << 31, "Lying");
    ASSERT_GT (lying.getSize(), (size_t) 262144);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        std::optional<juce::int64> frames; // empty: refused
    };
    const Case cases[] = {
        {"an honest FLAC", honest, trueFrames},
        {"an honest FLAC with an ID3v1 tag at its end", withAppended (honest, id3v1Tag()), trueFrames},
        {"a FLAC claiming 2^31 frames", lying, trueFrames},
        {"a FLAC claiming 2^31 frames with an ID3v1 tag", withAppended (lying, id3v1Tag()), trueFrames},
        // Without a last frame to go by the claim stands when recorded sound could fill the bytes...
        {"an honest FLAC cut short", withoutLastBytes (honest, 1000), trueFrames},
        // ...and is refused when it could not.
        {"a FLAC claiming 2^31 frames with a byte after its last frame", withAppended (lying, randomBytes (1)), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeGateFixture ("claim.flac", c.bytes);
        const auto opened = openAudioFile (file);
        ASSERT_EQ ((bool) opened, c.frames.has_value()) << opened.problem;
        if (c.frames.has_value())
            EXPECT_EQ (opened.reader->lengthInSamples, *c.frames);
        else
            EXPECT_TRUE (opened.problem.contains ("more audio than")) << opened.problem;
    }

    const auto decoded = analysis::decodeMono (writeGateFixture ("claim.flac", lying), 44100.0);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ ((juce::int64) decoded->samples.size(), trueFrames);

    // Cut inside a frame, as a download cut off ends: as long as the whole frames before the cut, with at most
    // the frame the cut falls in, not as long as its header claims.
    const auto cut = withoutLastBytes (honest, honest.getSize() * 2 / 3);
    const auto delivered = framesAFlacDecoderDelivers (cut);
    ASSERT_LT (delivered, trueFrames / 2);
    const auto opened = openAudioFile (writeGateFixture ("claim.flac", cut));
    ASSERT_TRUE (opened) << opened.problem;
    EXPECT_GE (opened.reader->lengthInSamples, delivered);
    EXPECT_LE (opened.reader->lengthInSamples, delivered + largestFlacBlockFrames);
}

TEST (AudioFileGate, takesOnlyRegularFilesSoAPipeNeverHoldsTheReader)
{
    const auto folder = dataFile ("Special");
    (void) folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const auto pipe = folder.getChildFile ("stuck.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto linkToPipe = folder.getChildFile ("link to pipe.mp3");
    ASSERT_TRUE (pipe.createSymbolicLink (linkToPipe, true));
    const auto linkToDevice = folder.getChildFile ("device.flac");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (linkToDevice, true));
    const auto aFolder = folder.getChildFile ("folder.wav");
    ASSERT_TRUE (aFolder.createDirectory());

    for (const auto& file : {pipe, linkToPipe, linkToDevice, aFolder})
    {
        SCOPED_TRACE (file.getFileName());

        // Someone writes a little to the pipe once a reader opens it, so that a reader that does open it
        // is caught instead of waiting forever; the test opens it itself at the end to free the writer.
        std::atomic<bool> freeingTheWriter {false};
        std::atomic<bool> openedByTheProgram {false};
        std::thread writer (
            [&]
            {
                while (!freeingTheWriter.load())
                {
                    const auto fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY);
                    if (!freeingTheWriter.load())
                        openedByTheProgram = true;
                    if (fd < 0)
                        break;
                    (void) ::write (fd, "not audio at all", 16);
                    ::close (fd);
                }
            });

        const auto reason = whyNotAudio (file);
        const auto tags = TagReader::read (file);

        freeingTheWriter = true;
        const auto freeing = ::open (pipe.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
        writer.join(); // its last open returns on the test's own
        if (freeing >= 0)
            ::close (freeing);

        EXPECT_FALSE (openedByTheProgram.load());
        EXPECT_TRUE (reason.contains (file == aFolder ? "folder" : "isn't a regular file")) << reason;
        EXPECT_TRUE (tags.title.isEmpty());
    }
}

TEST (AudioFileGate, anMp3WhoseFrameCountClaimsMoreThanItsBytesCanHoldIsAsLongAsItsFrames)
{
    const auto source = dataFile ("Files").getChildFile ("source.wav");
    (void) source.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeAudioFile (source, makeSine (440.0, 2.0, 44100.0, 2), 44100.0));
    const auto file = source.getSiblingFile ("counted.mp3");
    ASSERT_TRUE (convertWithFfmpeg (source, file, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    const auto whole = openAudioFile (file);
    ASSERT_TRUE (whole);
    const auto lengthOfItsFrames = whole.reader->lengthInSamples;

    // The encoder's frame count in its first frame, made to claim 1,000 samples for each byte of the file: no
    // length is taken from it, so nothing is sized by it either.
    auto bytes = fileBytes (file);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    size_t tag = 0;
    for (size_t at = 0; at + 12 < bytes.getSize() && tag == 0; ++at)
        if (std::memcmp (data + at, "Xing", 4) == 0 || std::memcmp (data + at, "Info", 4) == 0)
            tag = at;
    ASSERT_NE (tag, (size_t) 0);
    ASSERT_NE (data[tag + 7] & 1, 0); // the frame count is there
    const auto claimedFrames = (std::uint32_t) (bytes.getSize() * 1000 / 1152);
    for (int i = 0; i < 4; ++i)
        data[tag + 8 + (size_t) i] = (juce::uint8) (claimedFrames >> (8 * (3 - i)));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto opened = openAudioFile (file);
    ASSERT_TRUE (opened) << opened.problem;
    EXPECT_EQ (opened.reader->lengthInSamples, lengthOfItsFrames);
}

// Bytes of a program decode to samples no recording holds, and so do float files whose samples go NaN, infinite or
// far beyond full scale; where that shows, the file is no audio for any route that reads it: the gate refuses it
// when its first frames show it, and a decode stops where it shows later.
TEST (AudioFileGate, SystemProgramsNamedMp3AndFilesGoingBadLateAreNoAudioToTheAnalysis)
{
    const auto folder = dataFile ("Programs");
    const auto ls = systemProgramNamedMp3 (folder);
    ASSERT_TRUE (ls.existsAsFile()) << "no /usr/bin/ls to copy";
    const auto opened = openAudioFile (ls);
    EXPECT_FALSE (opened);
    EXPECT_EQ (opened.problem, "decodes to samples far beyond full scale");

    std::map<juce::File, juce::String> reasons {{ls, "decodes to samples far beyond full scale"}};
    for (const auto& late : filesGoingBadLate())
    {
        const auto file = writeGateFixture (late.fileName, late.bytes);
        ASSERT_TRUE (openAudioFile (file)) << late.bad.what << ": its first frames are a quiet sine";
        reasons[file] = late.bad.reason;
    }

    juce::Array<juce::File> files;
    for (const auto& [file, reason] : reasons)
        files.add (file);
    for (const auto* program : {"cp", "grep", "sed", "find", "cat", "mv", "rm", "chmod", "awk", "sort"})
        if (const auto copy = systemProgramNamedMp3 (folder, program); copy.existsAsFile())
            files.add (copy);

    const auto analyser = makeDefaultTrackAnalyser();
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_FALSE (analysis::decodeMono (file, 44100.0).has_value());

        testing::internal::CaptureStdout();
        const auto outcome = analyser->analyse (file, [] { return false; });
        const juce::String printed (testing::internal::GetCapturedStdout());
        EXPECT_FALSE (outcome.result.has_value());
        if (const auto reason = reasons.find (file); reason != reasons.end())
        {
            EXPECT_TRUE (printed.contains ("[library] can't read " + file.getFileName() + ": " + reason->second))
                << printed;
        }
    }
}

// A sample that no recording holds in a file's first frames: the file is refused as it opens, saying why.
TEST (AudioFileGate, AFloatFileWhoseFirstFramesGoBadIsRefusedAsItOpens)
{
    for (const auto& bad : badSampleKinds())
    {
        SCOPED_TRACE (bad.what);
        const auto file = writeGateFixture ("early.wav", floatWavGoingBadFrom (0.02, bad.level));
        const auto opened = openAudioFile (file);
        EXPECT_FALSE (opened);
        EXPECT_EQ (opened.problem, juce::String (bad.reason));
        EXPECT_EQ (whyNotAudio (file), juce::String (bad.reason));
    }
}

// Quiet and full-scale float audio is what recordings hold: it opens, and decodes whole and as it is.
TEST (AudioFileGate, FloatAudioAtTheEdgesOfRecordingsOpensAndDecodesAsItIs)
{
    for (const auto& ordinary : ordinaryFloatAudio())
    {
        SCOPED_TRACE (ordinary.what);
        const auto file = writeGateFixture ("ordinary.wav", floatWav (ordinary.audio, 44100.0));
        EXPECT_EQ (whyNotAudio (file), juce::String());

        const auto decoded = analysis::decodeMono (file, 44100.0);
        ASSERT_TRUE (decoded.has_value());
        ASSERT_EQ (decoded->samples.size(), (size_t) ordinary.audio.getNumSamples());
        for (size_t i = 0; i < decoded->samples.size(); ++i)
            ASSERT_EQ (decoded->samples[i], ordinary.audio.getSample (0, (int) i)) << i;
    }

    // A codec overshoots a full-scale square wave at each edge.
    const auto square = dataFile ("Files").getChildFile ("square.wav");
    ASSERT_TRUE (writeAudioFile (square, ordinaryFloatAudio().back().audio, 44100.0)); // the square wave
    const std::pair<const char*, juce::StringArray> encodings[] = {
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}}, {"ogg", {"-c:a", "libvorbis"}}, {"m4a", {"-c:a", "aac"}}};
    for (const auto& [extension, arguments] : encodings)
    {
        SCOPED_TRACE (extension);
        const auto encoded = square.getSiblingFile (juce::String ("square.") + extension);
        ASSERT_TRUE (convertWithFfmpeg (square, encoded, arguments));
        EXPECT_EQ (whyNotAudio (encoded), juce::String());
        const auto decoded = analysis::decodeMono (encoded, 44100.0);
        ASSERT_TRUE (decoded.has_value());
        EXPECT_NEAR ((double) decoded->samples.size() / 44100.0, 3.0, 0.1);
    }
}

namespace
{
/** Where the samples of a WAV's "data" or an AIFF's "SSND" chunk start (an SSND holds an offset and a block size
    before them). */
juce::int64 samplesStartIn (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t at = 12; at + 8 <= bytes.getSize(); ++at)
    {
        if (std::memcmp (data + at, "data", 4) == 0)
            return (juce::int64) at + 8;
        if (std::memcmp (data + at, "SSND", 4) == 0)
            return (juce::int64) at + 16;
    }
    return -1;
}

juce::AudioBuffer<float> readWhole (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
    EXPECT_TRUE (reader.read (&audio, 0, audio.getNumSamples(), 0, true, true));
    return audio;
}
} // namespace

// A WAV or AIFF cut short (a download cut off, a copy that stopped) keeps a header that claims its whole length: it
// opens as long as the whole frames its bytes hold and decodes them as they are, as a cut FLAC or MP3 does. A file
// that holds not one whole frame is refused, saying it is cut short.
TEST (AudioFileGate, AWavOrAiffCutShortOpensAsLongAsTheWholeFramesItHolds)
{
    struct Case
    {
        const char* what;
        const char* fileName;
        FixtureFormat format;
        int channels;
        int bits;
        bool metadataAfterTheSound;  // a chunk of tags after the sound, cut off with it
        juce::int64 keptSampleBytes; // of the sound, after the header; -1: a third of the file
    };
    const Case cases[] = {
        {"a 16-bit stereo WAV cut to a third", "cut.wav", FixtureFormat::wav, 2, 16, false, -1},
        {"a 24-bit mono WAV cut inside a frame", "cut.wav", FixtureFormat::wav, 1, 24, false, 3 * 1000 + 2},
        {"a WAV with tags after its sound, cut inside the sound", "cut.wav", FixtureFormat::wav, 2, 16, true, -1},
        {"a 16-bit stereo AIFF cut to a third", "cut.aiff", FixtureFormat::aiff, 2, 16, false, -1},
        {"a 24-bit stereo AIFF cut inside a frame", "cut.aif", FixtureFormat::aiff, 2, 24, false, 6 * 700 + 5},
        {"a WAV cut inside its first frame", "cut.wav", FixtureFormat::wav, 2, 16, false, 3},
        {"an AIFF cut right after its sound's header", "cut.aiff", FixtureFormat::aiff, 2, 16, false, 0},
    };
    constexpr double seconds = 3.0, sampleRate = 44100.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = dataFile ("Files").getChildFile (c.fileName);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (
            writeAudioFile (file, makeNoise (seconds, sampleRate, c.channels, 0.3f), sampleRate, c.format, c.bits));
        if (c.metadataAfterTheSound)
        {
            ASSERT_TRUE (file.appendData ("LIST\x0e\0\0\0INFOINAM\x06\0\0\0Ember\0", 22));
        }
        const auto whole = openAudioFile (file);
        ASSERT_TRUE (whole) << whole.problem;
        const auto wholeAudio = readWhole (*whole.reader);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto samplesStart = samplesStartIn (bytes);
        ASSERT_GT (samplesStart, 0);
        const auto kept = c.keptSampleBytes >= 0 ? samplesStart + c.keptSampleBytes : (juce::int64) bytes.getSize() / 3;
        bytes.setSize ((size_t) kept);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto bytesPerFrame = c.channels * c.bits / 8;
        const auto heldFrames = (kept - samplesStart) / bytesPerFrame;

        const auto opened = openAudioFile (file);
        if (heldFrames == 0)
        {
            EXPECT_FALSE (opened);
            EXPECT_TRUE (opened.problem.contains ("is cut short")) << opened.problem;
            continue;
        }
        ASSERT_TRUE (opened) << opened.problem;
        EXPECT_EQ (opened.reader->lengthInSamples, heldFrames);
        EXPECT_EQ (whyNotAudio (file), juce::String());
        const auto cutAudio = readWhole (*opened.reader);
        for (int channel = 0; channel < c.channels; ++channel)
            for (int frame = 0; frame < cutAudio.getNumSamples(); ++frame)
                ASSERT_EQ (cutAudio.getSample (channel, frame), wholeAudio.getSample (channel, frame))
                    << "channel " << channel << ", frame " << frame;

        const auto decoded = analysis::decodeMono (file, sampleRate);
        ASSERT_TRUE (decoded.has_value());
        EXPECT_EQ ((juce::int64) decoded->samples.size(), heldFrames);
    }
}

namespace
{
/** `audio` as a WAV of 64-bit float samples with the plain format tag 3 (FFmpeg writes the extensible one). */
juce::MemoryBlock plainFloat64Wav (const juce::AudioBuffer<float>& audio, std::uint32_t sampleRate)
{
    const auto channels = (std::uint32_t) audio.getNumChannels();
    const auto dataBytes = (std::uint32_t) audio.getNumSamples() * channels * 8;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    appendLE (out, 4 + 8 + 16 + 8 + dataBytes, 4);
    out.write ("WAVEfmt ", 8);
    appendLE (out, 16, 4);
    appendLE (out, 3, 2);
    appendLE (out, channels, 2);
    appendLE (out, sampleRate, 4);
    appendLE (out, sampleRate * channels * 8, 4);
    appendLE (out, channels * 8, 2);
    appendLE (out, 64, 2);
    out.write ("data", 4);
    appendLE (out, dataBytes, 4);
    for (int frame = 0; frame < audio.getNumSamples(); ++frame)
        for (int channel = 0; channel < (int) channels; ++channel)
            appendLE (out, std::bit_cast<std::uint64_t> ((double) audio.getSample (channel, frame)), 8);
    return out.getMemoryBlock();
}
} // namespace

// 64-bit float samples, which the framework's WAV and AIFF readers stop short of: a clean file opens and decodes as
// it is, whatever container holds it, and one whose samples go bad partway is watched as any float file is.
TEST (AudioFileGate, SixtyFourBitFloatWavAndAiffOpenAndDecodeAsTheyAre)
{
    const auto tone = toneGoingBadFrom (10.0, 1.0f, 3.0); // clean: it would go bad after its end
    const auto source = writeGateFixture ("float64 source.wav", floatWav (tone, 44100.0));
    struct Case
    {
        const char* what;
        const char* fileName;
        juce::StringArray encoding;
    };
    const Case cases[] = {
        {"a WAV", "float64.wav", {"-c:a", "pcm_f64le"}},
        {"a WAV with the plain format tag", "float64 plain.wav", {}},
        {"an AIFF", "float64.aiff", {"-c:a", "pcm_f64be"}},
        {"a CAF", "float64.caf", {"-c:a", "pcm_f64le"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = source.getSiblingFile (c.fileName);
        if (c.encoding.isEmpty())
            writeGateFixture (c.fileName, plainFloat64Wav (tone, 44100));
        else
            ASSERT_TRUE (convertWithFfmpeg (source, file, c.encoding));
        const auto opened = openAudioFile (file);
        ASSERT_TRUE (opened) << opened.problem;
        EXPECT_EQ (opened.reader->lengthInSamples, (juce::int64) tone.getNumSamples());
        EXPECT_EQ (opened.reader->numChannels, 2u);
        juce::AudioBuffer<float> decoded (2, tone.getNumSamples());
        ASSERT_TRUE (opened.reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true));
        for (int channel = 0; channel < 2; ++channel)
            for (int frame = 0; frame < tone.getNumSamples(); ++frame)
                ASSERT_EQ (decoded.getSample (channel, frame), tone.getSample (channel, frame))
                    << "channel " << channel << ", frame " << frame;
        const auto mono = analysis::decodeMono (file, 44100.0);
        ASSERT_TRUE (mono.has_value());
        EXPECT_EQ ((int) mono->samples.size(), tone.getNumSamples());
    }

    for (const auto& late : filesGoingBadLate())
    {
        SCOPED_TRACE (late.bad.what);
        const auto bad32 = writeGateFixture ("float64 " + late.fileName, late.bytes);
        for (const auto* extension : {"wav", "aiff"})
        {
            SCOPED_TRACE (extension);
            const auto file = bad32.getSiblingFile (juce::String ("bad float64.") + extension);
            ASSERT_TRUE (convertWithFfmpeg (bad32, file,
                                            {"-c:a", juce::String (extension) == "wav" ? "pcm_f64le" : "pcm_f64be"}));
            const auto opened = openAudioFile (file);
            ASSERT_TRUE (opened) << opened.problem; // its first frames are clean
            juce::AudioBuffer<float> decoded (2, (int) opened.reader->lengthInSamples);
            EXPECT_FALSE (opened.reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true));
            EXPECT_EQ (problemWhileDecoding (*opened.reader), juce::String (late.bad.reason));
            EXPECT_FALSE (analysis::decodeMono (file, 44100.0).has_value());
        }
    }
}

// "The system wouldn't let the program read the file" and "the program read it and it is bad" are two findings, and
// "missing" is a third: a file in a folder the program may not enter, one it may not open, one whose open meets an I/O
// error (no matter of permission) and one whose reads fail
// are said to be unreadable, and why, wherever the gate says why (as it opens them, and at a glance); an MP3 whose
// reads fail partway is no shorter MP3; only a file that isn't there is missing; a file read in whole that holds no
// audio keeps its own reason.
TEST (AudioFileGate, aFileTheSystemWontLetItReadIsSaidToBeUnreadableAndWhyNeitherMissingNorBad)
{
    using readfaults::Fault;
    const auto folders = dataFile ("Refusals");
    (void) folders.deleteRecursively();
    const auto source = dataFile ("refusal source.wav");
    ASSERT_TRUE (writeAudioFile (source, makeClicks (120.0, 4.0, 44100.0), 44100.0));

    enum class Way
    {
        closedFolder,
        refusedOpen,
        failingOpen,
        failingReads,
        missing,
        notAudio
    };
    struct Case
    {
        const char* name;
        Way way;
        const char* extension;
        std::int64_t bytesBeforeFailing;
        juce::String reason; // as the gate opens it, and at a glance
    };
    const juce::String folderRefused = "couldn't be read, as the system doesn't let the program into its folder";
    const juce::String openRefused = "couldn't be read, as the system doesn't let the program open it";
    const juce::String openFailed = "couldn't be read, as the system reported an error while opening it";
    const juce::String readFailed = "couldn't be read, as the system reported an error while reading it";
    const std::vector<Case> cases {
        {"an MP3 in a folder the program may not enter", Way::closedFolder, "mp3", 0, folderRefused},
        {"a WAV in a folder the program may not enter", Way::closedFolder, "wav", 0, folderRefused},
        {"an MP3 the program may not open", Way::refusedOpen, "mp3", 0, openRefused},
        {"a WAV the program may not open", Way::refusedOpen, "wav", 0, openRefused},
        {"an MP3 whose open meets an I/O error", Way::failingOpen, "mp3", 0, openFailed},
        {"a WAV whose open meets an I/O error", Way::failingOpen, "wav", 0, openFailed},
        {"an MP3 whose every read fails", Way::failingReads, "mp3", 0, readFailed},
        {"an MP3 whose reads fail after its first 20 KB", Way::failingReads, "mp3", 20000, readFailed},
        {"a WAV whose every read fails", Way::failingReads, "wav", 0, readFailed},
        {"a FLAC whose every read fails", Way::failingReads, "flac", 0, readFailed},
        {"an MP3 that isn't there", Way::missing, "mp3", 0, "is missing"},
        {"text named .mp3, read in whole", Way::notAudio, "mp3", 0, "holds no MPEG audio frames"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto usesReadFaults =
            c.way == Way::refusedOpen || c.way == Way::failingOpen || c.way == Way::failingReads;
        if (usesReadFaults && !readfaults::available())
            continue;
        const auto folder = folders.getChildFile (c.name);
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile (juce::String ("track.") + c.extension);
        if (c.way == Way::notAudio)
            ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("not audio at all ", 20000)));
        else if (c.way != Way::missing)
            ASSERT_TRUE (convertWithFfmpeg (source, file,
                                            juce::String (c.extension) == "mp3"
                                                ? juce::StringArray {"-c:a", "libmp3lame", "-b:a", "128k"}
                                                : juce::StringArray {}));

        std::optional<ClosedFolder> closed;
        if (c.way == Way::closedFolder)
        {
            closed.emplace (folder);
            ASSERT_TRUE (closed->isClosed());
        }
        if (usesReadFaults)
            readfaults::add (c.way == Way::refusedOpen   ? Fault::refuseOpen
                             : c.way == Way::failingOpen ? Fault::failOpens
                                                         : Fault::failReads,
                             folder.getFullPathName().toRawUTF8(), c.bytesBeforeFailing);
        const auto opened = openAudioFile (file);
        const auto atAGlance = whyNotAudioAtAGlance (file);
        readfaults::clear();
        closed.reset();

        EXPECT_FALSE (opened);
        EXPECT_EQ (opened.problem, c.reason);
        // A glance at the first bytes doesn't tell that an MP3's frames aren't further on, nor meets reads that fail
        // only further on.
        if (c.way != Way::notAudio && c.bytesBeforeFailing == 0)
        {
            EXPECT_EQ (atAGlance, c.reason);
        }
        if (c.way != Way::missing && c.way != Way::notAudio)
        {
            EXPECT_TRUE (openAudioFile (file)) << "it reads once the system lets it";
        }
    }
}
