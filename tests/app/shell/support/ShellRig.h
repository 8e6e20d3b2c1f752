// A root component on the virtual audio device in a fresh data folder, with every start-up, update and
// statistics switch cleared unless a test sets it, for the frame's component tests.
#pragma once

#include "app/shell/RootComponent.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/ScopedEnvironment.h"
#include "support/TestDataFolder.h"

#include <memory>

namespace tarnwick::test
{
class ShellRig
{
public:
    ShellRig()
    {
        for (const char* name : {"TARNWICK_SCREEN", "TARNWICK_IMPORT", "TARNWICK_STEM_MODEL", "TARNWICK_STEM_MODEL_6S",
                                 "TARNWICK_DEMO_SPLIT", "TARNWICK_DOWNLOADS", "TARNWICK_DEMO_SETTINGS",
                                 "TARNWICK_UPDATE_URL", "TARNWICK_ANALYTICS", "TARNWICK_ANALYTICS_DEBUG"})
            environment.clear (name);
    }

    ~ShellRig() { root.reset(); }

    RootComponent& create()
    {
        root = std::make_unique<RootComponent> (std::make_unique<VirtualAudioDeviceType>());
        return *root;
    }

    ScopedEnvironment environment;
    TestDataFolder data;
    std::unique_ptr<RootComponent> root;
};
} // namespace tarnwick::test
