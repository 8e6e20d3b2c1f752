// Identifiers: the shape of a version-4 UUID in upper case, and no repeats.
#include "model/Identifiers.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace tarnwick;

namespace
{
// Only ASCII digits and the capitals A to F pass, so an id written in lower case fails the test.
bool isUpperHex (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}
} // namespace

TEST (Identifiers, NewIdIsAnUpperCaseVersionFourUuid)
{
    for (int i = 0; i < 1000; ++i)
    {
        const auto id = newId();
        ASSERT_EQ (id.length(), 36) << id;
        // Positions count from one, indexes from zero: the 8-4-4-4-12 grouping puts hyphens at
        // positions 9, 14, 19 and 24, which are indexes 8, 13, 18 and 23.
        for (int position = 1; position <= 36; ++position)
        {
            const auto c = id[position - 1];
            if (position == 9 || position == 14 || position == 19 || position == 24)
                ASSERT_EQ (c, '-') << id;
            else
                ASSERT_TRUE (isUpperHex (c)) << id << " at " << position;
        }
        ASSERT_EQ (id[14], '4') << id;
        // The variant digit opens the fourth group. Its top two bits are 10, which leaves 1000 to
        // 1011, the digits 8, 9, A and B.
        ASSERT_TRUE (juce::String ("89AB").containsChar (id[19])) << id;
    }
}

TEST (Identifiers, EveryRandomBitVaries)
{
    // Each of the 122 random bits must take both values over a thousand ids; a stuck or short source fails.
    std::vector<int> ones (128, 0);
    const int count = 1000;
    for (int i = 0; i < count; ++i)
    {
        const auto hex = newId().removeCharacters ("-");
        for (int digit = 0; digit < 32; ++digit)
        {
            const auto value = juce::CharacterFunctions::getHexDigitValue (hex[digit]);
            for (int bit = 0; bit < 4; ++bit)
                ones[(size_t) (digit * 4 + bit)] += (value >> (3 - bit)) & 1;
        }
    }
    // Without hyphens the version is digit 12, so bits 48 to 51, and the variant starts digit 16,
    // so bits 64 and 65. Bits are numbered from the most significant one of each digit.
    const std::set<int> fixedBits {48, 49, 50, 51, 64, 65}; // version nibble and variant bits
    for (int bit = 0; bit < 128; ++bit)
    {
        if (fixedBits.count (bit) > 0)
            continue;
        // A fair bit is set about 500 times in 1000 with a deviation near 16, so the limits 250
        // and 750 are practically never crossed by chance.
        EXPECT_GT (ones[(size_t) bit], count / 4) << "bit " << bit;
        EXPECT_LT (ones[(size_t) bit], count * 3 / 4) << "bit " << bit;
    }
    EXPECT_EQ (ones[48] + ones[49] + ones[50] + ones[51], count); // 0100
    EXPECT_EQ (ones[49], count);
    EXPECT_EQ (ones[64], count); // 10
    EXPECT_EQ (ones[65], 0);
}

TEST (Identifiers, IdsDoNotRepeatAcrossThreads)
{
    constexpr int threads = 4, perThread = 5000;
    std::vector<std::vector<juce::String>> made (threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [&made, t]
            {
                // Each worker appends only to its own inner vector, and the outer one has its full
                // size before any thread starts, so no lock is needed.
                for (int i = 0; i < perThread; ++i)
                    made[(size_t) t].push_back (newId());
            });
    for (auto& worker : workers)
        worker.join();

    std::set<juce::String> unique;
    for (const auto& ids : made)
        unique.insert (ids.begin(), ids.end());
    EXPECT_EQ (unique.size(), (size_t) (threads * perThread));
}
