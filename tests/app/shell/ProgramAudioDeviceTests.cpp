// Without a sound card the program plays on the virtual device at real-time pace, also after the device
// was reopened with other settings.
#include "app/shell/ProgramAudioDevice.h"
#include "app/support/AppStateRig.h"
#include "support/MessagePump.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

using tarnwick::test::pumpUntil;

namespace
{
// Null when no device is open or when it is of another type. The tests look the device up for each
// use, because reopening may replace the object and leave a kept pointer dangling.
tarnwick::VirtualAudioDevice* currentVirtualDevice (AppState& state)
{
    return dynamic_cast<tarnwick::VirtualAudioDevice*> (state.engine.getDeviceManager().getCurrentAudioDevice());
}

// The virtual device renders no blocks by itself. The number of rendered blocks shows whether the
// keeper drives it: before the keeper exists, during its life, after a reopening, and once it is
// gone.
TEST (ProgramAudioDevice, TheVirtualDeviceKeepsItsClockAcrossReopening)
{
    tarnwick::test::AppStateRig rig;
    tarnwick::test::TestDataFolder data;
    auto& state = rig.create();
    ASSERT_NE (currentVirtualDevice (state), nullptr);
    EXPECT_EQ (currentVirtualDevice (state)->blocksRendered(), 0) << "nobody drives it yet";

    {
        VirtualDeviceClockKeeper keeper (state.engine);
        ASSERT_TRUE (pumpUntil ([&] { return currentVirtualDevice (state)->blocksRendered() > 2; }));

        auto setup = state.engine.getDeviceManager().getAudioDeviceSetup();
        // Another buffer size makes the device manager reopen the device. setAudioDeviceSetup
        // returns an error text, so an empty string means success.
        setup.bufferSize = 256;
        ASSERT_TRUE (state.engine.getDeviceManager().setAudioDeviceSetup (setup, true).isEmpty());
        ASSERT_NE (currentVirtualDevice (state), nullptr);
        // Counted after the reopening, so that blocks from before it can't satisfy the wait.
        const auto afterReopening = currentVirtualDevice (state)->blocksRendered();
        EXPECT_TRUE (pumpUntil ([&] { return currentVirtualDevice (state)->blocksRendered() > afterReopening + 2; }))
            << "the reopened device runs too";
    }
    // Gone with the keeper: a device opened afterwards is nobody's to start.
    auto setup = state.engine.getDeviceManager().getAudioDeviceSetup();
    setup.bufferSize = 512;
    ASSERT_TRUE (state.engine.getDeviceManager().setAudioDeviceSetup (setup, true).isEmpty());
    const auto afterLastReopening = currentVirtualDevice (state)->blocksRendered();
    // At 44.1 kHz a block of 512 samples lasts under 12 ms, so a device that was still driven
    // would render several in this time.
    tarnwick::test::pumpFor (50);
    EXPECT_EQ (currentVirtualDevice (state)->blocksRendered(), afterLastReopening);
}
} // namespace
