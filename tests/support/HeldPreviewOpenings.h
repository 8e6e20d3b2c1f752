// Waits for the preview player's openings (every file opens on the player's own threads), or holds them until the
// test lets them through, so that clicks land while a file opens however quickly the machine would open it; then
// delivers what the openings post. Header only: for the suites that link the audio layer.
#pragma once

#include "audio/PreviewPlayer.h"
#include "support/MessagePump.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tarnwick::test
{
/** Runs the message loop until the player opens nothing any more and what its openings posted has been delivered:
    the preview asked for is open, or known to be unreadable. False when it still opens after the guard time. */
inline bool settlePreviewOpenings (PreviewPlayer& player)
{
    const auto settled = pumpUntil ([&player] { return !player.isOpening(); });
    pumpPending();
    return settled;
}

class HeldPreviewOpenings final
{
public:
    /** Declare it after the player: the player waits for its opening thread, which must not be held then. */
    explicit HeldPreviewOpenings (PreviewPlayer& playerToHold)
        : player (playerToHold)
    {
        player.openingHold = [gate = gate] { gate->wait (-1); };
    }

    ~HeldPreviewOpenings()
    {
        gate->signal();
        player.openingHold = nullptr;
    }

    /** Lets every opening through, then settles them as settlePreviewOpenings does. */
    bool releaseAndSettle()
    {
        gate->signal();
        return settlePreviewOpenings (player);
    }

private:
    PreviewPlayer& player;
    const std::shared_ptr<juce::WaitableEvent> gate = std::make_shared<juce::WaitableEvent> (true);

    JUCE_DECLARE_NON_COPYABLE (HeldPreviewOpenings)
};
} // namespace tarnwick::test
