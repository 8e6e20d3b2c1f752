#include "app/ShowError.h"

#include <juce_gui_basics/juce_gui_basics.h>

void showError (const juce::String& message)
{
    // With a callback: without one, the framework runs the box in a nested modal loop when modal loops are
    // permitted, and timers and posted messages then run inside it.
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon, "Something went wrong", message),
        [] (int) {});
}
