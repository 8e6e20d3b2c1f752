// The asynchronous warning box of the settings pages and other parts of the shell, behind one
// function so that a test can record the boxes instead of showing them. Message thread.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Shows an asynchronous warning box with the title, the message and one default button, and returns
    at once (or hands both to the recorder a test installed). */
void showWarningBox (const juce::String& title, const juce::String& message);

/** Replaces the box for its lifetime; the previous handler comes back when it is destroyed. */
class ScopedWarningBoxHandler final
{
public:
    using Handler = std::function<void (const juce::String& title, const juce::String& message)>;

    explicit ScopedWarningBoxHandler (Handler handler);
    ~ScopedWarningBoxHandler();

    ScopedWarningBoxHandler (const ScopedWarningBoxHandler&) = delete;
    ScopedWarningBoxHandler& operator= (const ScopedWarningBoxHandler&) = delete;

private:
    Handler previous;
};
