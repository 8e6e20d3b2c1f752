// The built-in effects on the audio thread: processBlock allocates nothing, whatever the block sizes and
// however the parameters move between blocks, and the output stays finite.
#include "BuiltinEffectFixtures.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"

namespace tarnwick::test
{
TEST (BuiltinEffectRealTime, ProcessBlockAllocatesNothingOverRandomBlocksWhileEveryParameterMoves)
{
    // The malloc family counts too: JUCE's buffers allocate through it, not through operator new.
    if (!ScopedAllocationCounter::seesMallocFamily())
        std::cout << "[ note ] this build counts operator new only\n";

    constexpr int maximumBlockSize = 512;
    juce::Random random (3301);

    for (const auto kind : allKinds)
    {
        const auto effect = makeEffect (kind);
        effect->prepareToPlay (48000.0, maximumBlockSize);
        auto signal = makeNoise ((double) maximumBlockSize / 48000.0, 48000.0, 2, 0.8f);
        const auto parameters = effect->getParameters();
        juce::MidiBuffer midi;
        std::int64_t allocations = 0;
        bool finite = true;

        for (int block = 0; block < 4000; ++block)
        {
            for (auto* p : parameters)
                if (random.nextInt (4) == 0)
                    p->setValue (random.nextFloat());

            const auto frames = random.nextInt (maximumBlockSize + 1); // 0 included
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, frames);
            {
                const ScopedAllocationCounter counter;
                effect->processBlock (view, midi);
                allocations += counter.allAllocations();
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                {
                    finite = finite && std::isfinite (view.getSample (c, i));
                    view.setSample (c, i, random.nextFloat() * 1.6f - 0.8f); // fresh input for the next block
                }
        }

        EXPECT_EQ (allocations, 0) << builtin::nameFor (kind);
        EXPECT_TRUE (finite) << builtin::nameFor (kind);
    }
}
} // namespace tarnwick::test
