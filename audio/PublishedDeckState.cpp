/*
 * The writer brackets its five stores between two counter increments, and a reader accepts its
 * loads only if the counter was even before them and unchanged after.
 */
#include "audio/PublishedDeckState.h"

namespace tarnwick
{
void PublishedDeckState::publish (const Values& values) noexcept
{
    // Every access is sequentially consistent, so the stores cannot move outside the odd window.
    sequence.fetch_add (1);
    position.store (values.positionSeconds);
    clock.store (values.sampleClock);
    rate.store (values.rate);
    playing.store (values.playing);
    waiting.store (values.waitsForFrames);
    sequence.fetch_add (1);
}

std::optional<PublishedDeckState::Values> PublishedDeckState::read (int maxAttempts) const noexcept
{
    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        const auto before = sequence.load();

        if ((before & 1u) != 0)
            continue;

        const Values values {position.load(), clock.load(), rate.load(), playing.load(), waiting.load()};

        // An equal, even count means no publish began or ended during the loads; a move from 6 to
        // 7 discards them and costs an attempt.
        if (sequence.load() == before)
            return values;
    }

    return std::nullopt;
}
} // namespace tarnwick
