#include "app/WarningBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
ScopedWarningBoxHandler::Handler& currentHandler()
{
    static ScopedWarningBoxHandler::Handler handler = [] (const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message); };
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
