// Play, seek, commit, rebuild and stop from the message thread while the device callback runs on another
// thread: run under ThreadSanitizer, this shows the controller and its player share nothing unguarded.
#include "ui/mixeditor/support/MixEditorRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tarnwick::test
{
TEST (MixEditorThreads, PlaySeekCommitAndStopWhileTheCallbackRunsOnAnotherThread)
{
    MixEditorRig rig;
    rig.addTrack ("t1", 120.0, 4.0);
    rig.addTrack ("t2", 124.0, 4.0);
    rig.addMix ("m1", "Mix 1", {{"e1", "t1"}, {"e2", "t2"}});
    auto& controller = rig.start();
    auto& device = rig.device();
    // The two threads of the test itself share just these atomics, so a reported race points at
    // the code under test.
    std::atomic<bool> keepRendering {true};
    std::atomic<int> callbacks {0};
    std::thread audio (
        [&]
        {
            while (keepRendering.load())
            {
                device.renderBlock (256);
                callbacks.fetch_add (1);
            }
        });

    // The fixed seed repeats the same sequence of actions in each run; only the interleaving with
    // the audio thread varies.
    juce::Random random (43);

    for (int step = 0; step < 40; ++step)
    {
        switch (random.nextInt (5))
        {
            case 0:
                controller.togglePlay();
                break;
            case 1:
                controller.seek (random.nextDouble() * 8.0);
                break;
            case 2:
                // The model is edited in place, with an offset of 0, 1 or 2 bars, and commit()
                // passes the change on.
                rig.mix ("m1").entries.front().offsetBars = random.nextInt (3);
                controller.commit();
                break;
            case 3:
                // Advancing by the full delay makes a rebuild left by an earlier commit fall due.
                rig.advanceAndTick (MixEditorController::rebuildDelayMs);
                break;
            default:
                if (controller.playing)
                    controller.stop();
                break;
        }

        controller.pollPlayback();
        (void) controller.playPosition();
    }

    if (controller.playing)
        controller.stop();

    // The thread must be joined before `rig` is destroyed, since it renders on the rig's device.
    keepRendering.store (false);
    audio.join();
    // Without one callback the test would have shown nothing.
    EXPECT_GT (callbacks.load(), 0);
    EXPECT_FALSE (controller.player.isPlaying());
}
} // namespace tarnwick::test
