// An application state on a virtual audio device for tests of screens and settings pages, with the
// start-up switches and the model variables cleared unless a test sets them.
#pragma once

#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/ScopedEnvironment.h"

#include <memory>

namespace tarnwick::test
{
class AppStateRig
{
public:
    AppStateRig()
    {
        for (const char* name : {"TARNWICK_SCREEN", "TARNWICK_IMPORT", "TARNWICK_STEM_MODEL", "TARNWICK_STEM_MODEL_6S",
                                 "TARNWICK_DEMO_SPLIT", "TARNWICK_DOWNLOADS"})
            environment.clear (name);
    }

    ~AppStateRig() { state.reset(); }

    AppState& create()
    {
        state = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType>());
        // Split errors are recorded instead of shown in a box.
        state->stems.onError = [this] (const juce::String& message) { stemErrors.add (message); };
        return *state;
    }

    ScopedEnvironment environment;
    std::unique_ptr<AppState> state;
    juce::StringArray stemErrors;
};
} // namespace tarnwick::test
