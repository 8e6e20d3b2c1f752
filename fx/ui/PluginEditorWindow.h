// The editor window of a deck's insert: the plug-in's own editor when it has a usable one, else the framework's
// generic parameter editor. The plug-in host owns the windows; this user-interface layer builds them through the
// factory it installs in the host. Message thread only.
#pragma once

#include "fx/host/PluginHost.h"

namespace tarnwick
{
class PluginHost::Window final : public juce::DocumentWindow
{
public:
    static constexpr juce::uint32 backgroundColour = 0xFF292929;
    static constexpr int smallestUsableEditor = 50;
    static constexpr int genericMinWidth = 520, genericMinHeight = 380, genericMaxHeight = 600;

    Window (const juce::String& title, juce::Colour background, int buttons, bool addToDesktop);
    ~Window() override;

    /** Posted, not run inside the click, so the host can destroy the window. */
    void closeButtonPressed() override;

    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
};

/** The plug-in's editor when it has one of at least 50 × 50 pixels, else the generic parameter editor sized to
    at least 520 wide and 380 to 600 high. */
std::unique_ptr<juce::AudioProcessorEditor> createInsertEditor (juce::AudioPluginInstance& plugin);

/** What the host calls to open a deck's editor window. */
PluginHost::EditorWindowFactory editorWindowFactory();
} // namespace tarnwick
