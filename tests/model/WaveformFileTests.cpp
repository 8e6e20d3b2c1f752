// The waveform file: what is written reads back bit for bit, and every short, long, negative or huge
// count loads or is refused without overflow.
#include "model/WaveformFile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

using namespace tarnwick;

namespace
{
// Builds the 12 bytes in front of the bands: an 8-byte double, then a 4-byte signed count. The
// count is not checked against anything, so tests can announce points that don't follow.
juce::MemoryBlock header (double pointsPerSecond, juce::int32 count)
{
    juce::MemoryOutputStream out;
    out.writeDouble (pointsPerSecond);
    out.writeInt (count);
    return out.getMemoryBlock();
}

juce::MemoryBlock withFloats (juce::MemoryBlock block, size_t floatCount, float value = 0.25f)
{
    juce::MemoryOutputStream out (block, true);
    for (size_t i = 0; i < floatCount; ++i)
        out.writeFloat (value);
    // The stream may have grown the block beyond what was written; flush() trims it to the real
    // size. It has to happen before the return, because the stream's destructor runs only after
    // the result has been made, and the size is what the tests are about.
    out.flush();
    return block;
}

Waveform parse (const juce::MemoryBlock& block)
{
    return parseWaveformFile (block.getData(), block.getSize());
}

// Compares bits, since == would call -0.0 and 0.0 equal. The sizes are compared first, so memcmp
// never reads past the shorter vector.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

class WaveformFileTest : public ::testing::Test
{
protected:
    juce::TemporaryFile folder;
    // Depends on folder, which is declared above and therefore initialised first. The path lies
    // two levels down in a place that doesn't exist yet, so writing has to create the parents.
    juce::File file = folder.getFile().getChildFile ("Waveforms").getChildFile ("TRACK.bin");

    // The temporary path is used as a folder, so it is removed with all its contents.
    void TearDown() override { folder.getFile().deleteRecursively(); }
};
} // namespace

TEST_F (WaveformFileTest, readsBackExactlyTheBitsThatWereWritten)
{
    Waveform written;
    written.pointsPerSecond = 50.0;
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    juce::Random random (11);
    for (int i = 0; i < 1000; ++i)
    {
        written.low.push_back (random.nextFloat());
        written.mid.push_back (random.nextFloat());
        written.high.push_back (random.nextFloat());
    }
    written.low[0] = std::nextafter (0.0f, 1.0f); // a denormal
    written.mid[1] = 1.0f;
    written.high[2] = -0.0f;

    ASSERT_TRUE (writeWaveformFile (file, written)); // creates the "Waveforms" folder
    // The header takes 12 bytes, and each point takes 4 bytes in each of the three bands.
    EXPECT_EQ (file.getSize(), 12 + 12 * 1000);

    const auto read = readWaveformFile (file);
    EXPECT_EQ (std::bit_cast<juce::uint64> (read.pointsPerSecond), std::bit_cast<juce::uint64> (50.0));
    EXPECT_TRUE (sameBits (read.low, written.low));
    EXPECT_TRUE (sameBits (read.mid, written.mid));
    EXPECT_TRUE (sameBits (read.high, written.high));
}

// Reads the bytes at fixed offsets without the parser, so a writer and a reader that changed in
// the same way would still be noticed. The rate is at 0, the count at 8, and with one point the
// bands are at 12, 16 and 20.
TEST_F (WaveformFileTest, writesTheLayoutLittleEndianWithNoMagicNumber)
{
    Waveform written;
    written.pointsPerSecond = 25.5;
    written.low = {0.5f};
    written.mid = {0.25f};
    written.high = {1.0f};
    ASSERT_TRUE (writeWaveformFile (file, written));

    juce::MemoryBlock content;
    ASSERT_TRUE (file.loadFileAsData (content));
    ASSERT_EQ (content.getSize(), 24u);
    const auto* b = static_cast<const juce::uint8*> (content.getData());
    EXPECT_EQ (std::bit_cast<double> (juce::ByteOrder::littleEndianInt64 (b)), 25.5);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (b + 8), 1u);
    EXPECT_EQ (std::bit_cast<float> (juce::ByteOrder::littleEndianInt (b + 12)), 0.5f);
    EXPECT_EQ (std::bit_cast<float> (juce::ByteOrder::littleEndianInt (b + 16)), 0.25f);
    EXPECT_EQ (std::bit_cast<float> (juce::ByteOrder::littleEndianInt (b + 20)), 1.0f);

    Waveform empty;
    empty.pointsPerSecond = 40.0;
    ASSERT_TRUE (writeWaveformFile (file, empty));
    // A waveform without points is still a valid file: just the header.
    EXPECT_EQ (file.getSize(), 12);
}

// Three rules are covered. Fewer than 12 bytes give the defaults. A count that is negative or
// needs more bytes than there are gives no points but keeps the rate. A rate that is not finite or
// not above 0 becomes 50, while the points still load.
TEST (WaveformFileParse, loadsOrRefusesEveryCountAsItsBytesAllow)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
        double expectedPointsPerSecond;
        size_t expectedPoints;
    };
    // A count of 1000 needs 12 + 12 * 1000 = 12012 bytes, so 12011 load nothing instead of 999
    // points. A count of 0x20000000 needs over 6 * 10^9 bytes, which wraps in 32 bits and could
    // then look small enough to fit. Bytes beyond the announced bands are ignored: two points use
    // 6 of the 11 floats.
    const Case cases[] = {
        {"empty", {}, 50.0, 0},
        {"eleven bytes", juce::MemoryBlock (header (30.0, 0).getData(), 11), 50.0, 0},
        {"exactly twelve bytes, no points", header (30.0, 0), 30.0, 0},
        {"one point", withFloats (header (30.0, 1), 3), 30.0, 1},
        {"1000 points but only 11,000 bytes", withFloats (header (30.0, 1000), (11000 - 12) / 4), 30.0, 0},
        {"1000 points one byte short", juce::MemoryBlock (withFloats (header (30.0, 1000), 3000).getData(), 12011),
         30.0, 0},
        {"1000 points exactly", withFloats (header (30.0, 1000), 3000), 30.0, 1000},
        {"trailing bytes after the bands", withFloats (header (30.0, 2), 6 + 5), 30.0, 2},
        {"negative count", withFloats (header (30.0, -1), 30), 30.0, 0},
        {"most negative count", withFloats (header (30.0, std::numeric_limits<juce::int32>::min()), 30), 30.0, 0},
        {"count whose byte size overflows 32 bits", withFloats (header (30.0, 0x20000000), 30), 30.0, 0},
        {"largest count", withFloats (header (30.0, std::numeric_limits<juce::int32>::max()), 30), 30.0, 0},
        {"points per second not a number", withFloats (header (std::nan (""), 1), 3), 50.0, 1},
        {"points per second infinite", withFloats (header (HUGE_VAL, 1), 3), 50.0, 1},
        {"points per second zero", withFloats (header (0.0, 1), 3), 50.0, 1},
        {"points per second negative", withFloats (header (-50.0, 1), 3), 50.0, 1},
    };

    for (const auto& c : cases)
    {
        const auto waveform = parse (c.content);
        EXPECT_EQ (waveform.pointsPerSecond, c.expectedPointsPerSecond) << c.name;
        EXPECT_EQ (waveform.low.size(), c.expectedPoints) << c.name;
        EXPECT_EQ (waveform.mid.size(), c.expectedPoints) << c.name;
        EXPECT_EQ (waveform.high.size(), c.expectedPoints) << c.name;
    }
}

// The bands are stored one after the other, not interleaved per point: with a count of 2 the first
// two floats are both low.
TEST (WaveformFileParse, readsTheBandsInOrderLowMidHigh)
{
    juce::MemoryOutputStream out;
    out.writeDouble (50.0);
    out.writeInt (2);
    for (float v : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f})
        out.writeFloat (v);
    const auto waveform = parse (out.getMemoryBlock());
    EXPECT_EQ (waveform.low, (std::vector<float> {0.1f, 0.2f}));
    EXPECT_EQ (waveform.mid, (std::vector<float> {0.3f, 0.4f}));
    EXPECT_EQ (waveform.high, (std::vector<float> {0.5f, 0.6f}));
}

// Nothing readable is not an error for the caller: a missing file, a folder, an empty path and a
// null pointer all give a default waveform. The null pointer comes with a size of 100, so the size
// alone must not lead to a read.
TEST (WaveformFileParse, givesADefaultWaveformForMissingFilesAndFolders)
{
    const auto missing =
        readWaveformFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("nope.bin"));
    EXPECT_EQ (missing, Waveform {});
    EXPECT_EQ (readWaveformFile (juce::File::getSpecialLocation (juce::File::tempDirectory)), Waveform {});
    EXPECT_EQ (readWaveformFile (juce::File()), Waveform {});
    EXPECT_EQ (parseWaveformFile (nullptr, 100), Waveform {});
}
