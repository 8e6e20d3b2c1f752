// The program's entry point: a JUCE application with one main window.
#include "app/ApplicationVersion.h"
#include "midi/pages/MidiSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class MainWindow final : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& name)
        : DocumentWindow (name, juce::Colour (0xff141416), DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        auto message = std::make_unique<juce::Label>();
        message->setText ("Tarnwick is being built: the library, decks and mix editor screens come next.",
                          juce::dontSendNotification);
        message->setJustificationType (juce::Justification::centred);
        message->setColour (juce::Label::textColourId, juce::Colours::white);
        message->setSize (1440, 900);
        setContentOwned (message.release(), true);
        setResizable (true, false);
        setResizeLimits (980, 600, 4000, 3000);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class TarnwickApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tarnwick"; }
    const juce::String getApplicationVersion() override { return applicationVersion; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String&) override
    {
        // The MIDI tab's pages are in the registry from the start; they find the live decks' controller
        // whenever they are built.
        MidiSettings::registerSections();
        window = std::make_unique<MainWindow> (getApplicationName());
    }
    void shutdown() override { window.reset(); }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<MainWindow> window;
};
} // namespace

START_JUCE_APPLICATION (TarnwickApplication)
