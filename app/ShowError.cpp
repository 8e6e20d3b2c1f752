#include "app/ShowError.h"

#include "app/WarningBox.h"

void showError (const juce::String& message)
{
    showWarningBox ("Something went wrong", message);
}
