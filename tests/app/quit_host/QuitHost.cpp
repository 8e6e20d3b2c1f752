// The program's window and everything in it, as the program builds them, with the tests' generated audio
// format: loads a long file on deck A whose decode stalls after its first read (a sleeping network drive),
// then quits as the program does. Prints "decode held" once the read waits and "quit done" if the quit
// returns; its exit status is the quit's.
#include "app/shell/ProgramAudioDevice.h"
#include "app/shell/ProgramQuit.h"
#include "app/shell/RootComponent.h"
#include "audio/support/ControlledAudioFormat.h"
#include "model/DataFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main()
{
    using tarnwick::test::ControlledAudioFormat;

    juce::ScopedJuceInitialiser_GUI framework;
    ControlledAudioFormat::registerOnce();

    auto window = std::make_unique<juce::DocumentWindow> ("Tarnwick", juce::Colours::black,
                                                          juce::DocumentWindow::allButtons, true);
    window->setUsingNativeTitleBar (true);
    auto* root = new RootComponent (virtualDeviceTypeWhenNoOutput());
    window->setContentOwned (root, true);
    window->setVisible (true);

    tarnwick::test::TestTone tone;
    tone.lengthFrames = 600 * 44100;
    const auto file = ControlledAudioFormat::write (
        tarnwick::dataFolder().getChildFile (juce::String ("held") + ControlledAudioFormat::extension), tone);
    ControlledAudioFormat::holdReadingAfter (1);
    if (!root->getAppState().engine.getDeck (0).load (file) || !ControlledAudioFormat::waitUntilAReadIsHeld (60000))
    {
        std::cout << "the decode never reached the hold" << std::endl;
        return 1;
    }
    std::cout << "decode held" << std::endl;

    closeProgramWindow (std::move (window));
    std::cout << "quit done" << std::endl;
    return 0;
}
