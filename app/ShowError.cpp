#include "app/ShowError.h"

#include <juce_gui_basics/juce_gui_basics.h>

void showError (const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Something went wrong", message);
}
