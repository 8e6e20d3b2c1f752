/*
 * Lets one move at a time wait in the deck's command queue and folds whatever arrives meanwhile
 * into a single held move. seek() and jump() also hold when the queue refuses them, so a drag
 * doesn't lose its end point. sendWhenReady() or sendNow() passes the held move on later, and
 * expectedPosition() answers as if it had already been applied.
 */
#include "ui/decks/DeckMoveCoalescer.h"

namespace tarnwick
{
void DeckMoveCoalescer::seek (double seconds)
{
    if (!std::isfinite (seconds))
        return;

    if (!holding && !moveWaitingInQueue() && send (seconds, 0.0))
        return;

    holding = true;
    heldTarget = seconds;
    heldOffsetSeconds = 0.0;
}

void DeckMoveCoalescer::jump (double offsetSeconds)
{
    if (!std::isfinite (offsetSeconds))
        return;

    if (!holding && !moveWaitingInQueue() && send (std::nullopt, offsetSeconds))
        return;

    // A target of 2.0 s with jumps of -3.0 and +1.0 becomes 0.0 and then 1.0, not 0.0.
    if (holding && heldTarget.has_value())
    {
        // Each jump stops at 0 on the deck, so a held target does too.
        heldTarget = juce::jmax (0.0, *heldTarget + offsetSeconds);
        return;
    }

    holding = true;
    heldOffsetSeconds += offsetSeconds;
}

void DeckMoveCoalescer::sendWhenReady()
{
    if (holding && !moveWaitingInQueue())
        sendNow();
}

bool DeckMoveCoalescer::sendNow()
{
    if (!holding)
        return true;

    if (!send (heldTarget, heldOffsetSeconds))
        return false;

    // Cleared once the queue has accepted the move; a refused one stays for the next try.
    discard();
    return true;
}

void DeckMoveCoalescer::discard() noexcept
{
    holding = false;
    heldTarget.reset();
    heldOffsetSeconds = 0.0;
}

double DeckMoveCoalescer::expectedPosition() const
{
    if (!holding)
        return deck.position();

    if (heldTarget.has_value())
    {
        auto target = juce::jmax (0.0, *heldTarget);

        // A duration of 0 sets no upper limit.
        if (const auto length = deck.duration(); length > 0.0)
            target = juce::jmin (target, length);

        return target;
    }

    return juce::jmax (0.0, deck.position() + heldOffsetSeconds);
}

bool DeckMoveCoalescer::moveWaitingInQueue() const noexcept
{
    // Counters wrap; compared by difference like the deck's own.
    return hasQueuedMove && (juce::int32) (deck.appliedCommandCount() - queuedMoveSequence) < 0;
}

bool DeckMoveCoalescer::send (std::optional<double> target, double offsetSeconds)
{
    const auto queued = target.has_value() ? deck.seek (*target) : deck.jump (offsetSeconds);

    if (queued)
    {
        hasQueuedMove = true;
        queuedMoveSequence = deck.postedCommandCount();
    }

    return queued;
}
} // namespace tarnwick
