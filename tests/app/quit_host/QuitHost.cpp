// The program's window and everything in it, as the program builds them, with the tests' audio format and a
// scripted analyser, quitting as the program does while a worker can't stop. What stalls is the first argument:
// - "decode" (or none): a long file on deck A whose decode stalls after its first read (a sleeping network drive);
// - "lone-analysis": the analysis of a file the library analyses alone, which ignores the request to stop;
// - "lone-analysis-and-decode": the decode as above while a file is analysed alone, held until the process ends.
// The test names the file analysed alone in the data folder's library and marks it as in flight when the program
// last ended. Prints "analysis held" once that analysis runs, "decode held" once the read waits and "quit done" if
// the quit returns; its exit status is the quit's.
#include "app/shell/ProgramAudioDevice.h"
#include "app/shell/ProgramQuit.h"
#include "app/shell/RootComponent.h"
#include "audio/support/ControlledAudioFormat.h"
#include "model/DataFolder.h"
#include "model/ScriptedTrackAnalyser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
constexpr int guardMs = 60000;

template <typename Condition>
bool waitUntil (Condition condition)
{
    for (const auto start = juce::Time::getMillisecondCounter(); !condition();)
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) guardMs)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    using tarnwick::test::ControlledAudioFormat;

    const juce::String stalls = argc > 1 ? argv[1] : "decode";
    const auto analysesAlone = stalls.startsWith ("lone-analysis");
    const auto decodeStalls = stalls.endsWith ("decode");

    juce::ScopedJuceInitialiser_GUI framework;
    ControlledAudioFormat::registerOnce();

    const auto analyser = std::make_shared<tarnwick::test::ScriptedTrackAnalyser>();
    analyser->holdJobs = true;
    analyser->honourStopRequest = decodeStalls;

    auto window = std::make_unique<juce::DocumentWindow> ("Tarnwick", juce::Colours::black,
                                                          juce::DocumentWindow::allButtons, true);
    window->setUsingNativeTitleBar (true);
    auto* root = new RootComponent (virtualDeviceTypeWhenNoOutput(), analyser);
    window->setContentOwned (root, true);
    window->setVisible (true);

    if (analysesAlone)
    {
        if (!waitUntil ([&] { return analyser->running.load() == 1; }))
        {
            std::cout << "no analysis started" << std::endl;
            return 1;
        }
        std::cout << "analysis held" << std::endl;
    }

    if (decodeStalls)
    {
        tarnwick::test::TestTone tone;
        tone.lengthFrames = 600 * 44100;
        const auto file = ControlledAudioFormat::write (
            tarnwick::dataFolder().getChildFile (juce::String ("held") + ControlledAudioFormat::extension), tone);
        ControlledAudioFormat::holdReadingAfter (1);
        if (!root->getAppState().engine.getDeck (0).load (file) ||
            !ControlledAudioFormat::waitUntilAReadIsHeld (guardMs))
        {
            std::cout << "the decode never reached the hold" << std::endl;
            return 1;
        }
        std::cout << "decode held" << std::endl;
    }

    closeProgramWindow (std::move (window));
    std::cout << "quit done" << std::endl;
    return 0;
}
