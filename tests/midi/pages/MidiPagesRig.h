// A controller on fake devices that the MIDI pages find as the running one, with helpers to click their
// buttons and wait for the controller's broadcasts. Message thread (the test's thread).
#pragma once

#include "midi/ControllerRig.h"
#include "midi/pages/ActionSection.h"
#include "midi/pages/MidiSettings.h"

#include <memory>
#include <stdexcept>

namespace tarnwick::test
{
/** What a page shows for "nothing yet". */
inline const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");

class MidiPagesRig
{
public:
    /** Without a call to start, the pages find no controller. */
    MidiPagesRig() = default;

    ~MidiPagesRig()
    {
        lookup.reset();
        controllerRig.destroy();
    }

    MidiController& start()
    {
        auto& controller = controllerRig.create();
        ControllerRig::drain(); // the opening broadcast
        return controller;
    }

    /** A click as the user makes it, then every broadcast it caused. */
    static void click (juce::Button& button)
    {
        button.triggerClick();
        ControllerRig::drain();
    }

    /** Binds a control change to the action through learning, as the user would. */
    void learnCc (const midi::Action& action, const juce::String& input, int channelIndex, int number)
    {
        controllerRig.controller->toggleLearn (action);
        controllerRig.deliver (input, {controlChange (channelIndex, number, 100)});
    }

    ControllerRig controllerRig;
    std::unique_ptr<MidiSettings::ScopedControllerLookup> lookup =
        std::make_unique<MidiSettings::ScopedControllerLookup> ([this] { return controllerRig.controller.get(); });
};

/** The page's row for the action; throws when the page has none. */
inline MappingRow& rowFor (const ActionSection& page, const midi::Action& action)
{
    for (auto* row : page.getMappingRows())
        if (row->getAction() == action)
            return *row;
    throw std::runtime_error ("no row for the action");
}
} // namespace tarnwick::test
