// Keeps a deck's command queue from filling while the user drags across the waveform or a controller
// streams jog ticks to a paused deck. LiveDecks holds one per deck and sends every scrub and paused-jog
// step through it; all other commands go to the deck directly, after sendNow(). Message thread only.
#pragma once

#include "audio/Deck.h"

#include <optional>

namespace tarnwick
{
class DeckMoveCoalescer final
{
public:
    explicit DeckMoveCoalescer (Deck& deckToMove)
        : deck (deckToMove)
    {
    }

    /** Moves to a time. Goes to the deck at once unless an earlier move of ours still waits in its queue;
        then it is held, replacing any held move (the latest target wins). */
    void seek (double seconds);
    /** Moves by a signed offset; held like seek, adding up with the held move (onto its target when it has
        one, never below 0). */
    void jump (double offsetSeconds);

    /** Sends the held move once the deck has applied the one waiting in its queue; for the tick. */
    void sendWhenReady();
    /** Sends the held move now, so that a command posted next reaches the deck after it. False when the queue
        refused it; the move then stays held. True when nothing was held. */
    bool sendNow();
    /** Forgets the held move, for a load, which places the deck anew. */
    void discard() noexcept;

    bool isHolding() const noexcept { return holding; }
    /** Where the deck will be once the held move is applied; the deck's own position when none is held. */
    double expectedPosition() const;

private:
    bool moveWaitingInQueue() const noexcept;
    bool send (std::optional<double> target, double offsetSeconds);

    Deck& deck;

    bool holding = false;
    std::optional<double> heldTarget; // seconds; none when the held move is a plain jump
    double heldOffsetSeconds = 0.0;   // added to the target, or the deck's position without one

    bool hasQueuedMove = false;
    juce::uint32 queuedMoveSequence = 0; // the deck's posted-command count just after our last move

    JUCE_DECLARE_NON_COPYABLE (DeckMoveCoalescer)
};
} // namespace tarnwick
