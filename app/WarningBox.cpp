#include "app/WarningBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
ScopedWarningBoxHandler::Handler& currentHandler()
{
    static ScopedWarningBoxHandler::Handler handler = [] (const juce::String& title, const juce::String& message)
    {
        // Always with a callback: without one, the framework runs the box in a nested modal loop when modal
        // loops are permitted, and timers and posted messages then run inside it.
        juce::AlertWindow::showAsync (
            juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon, title, message),
            [] (int) {});
    };
    return handler;
}
} // namespace

void showWarningBox (const juce::String& title, const juce::String& message)
{
    if (auto& handler = currentHandler())
        handler (title, message);
}

ScopedWarningBoxHandler::ScopedWarningBoxHandler (Handler handler)
    : previous (std::exchange (currentHandler(), std::move (handler)))
{
}

ScopedWarningBoxHandler::~ScopedWarningBoxHandler()
{
    currentHandler() = std::move (previous);
}
