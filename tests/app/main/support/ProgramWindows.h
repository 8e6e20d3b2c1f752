// Looks at the windows another process shows on the test's X display, as a window manager would: finds
// them by the process id they carry, reads their size, size limits and pixels, and asks them to close.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace tarnwick::test
{
struct ProgramWindow
{
    unsigned long id = 0;
    juce::String title;
    juce::Rectangle<int> bounds;
    bool mapped = false;
};

/** The mapped top-level windows of a process, in stacking order. */
std::vector<ProgramWindow> mappedWindowsOf (int processId);

/** Waits until the process shows a window whose title is `title` (any title when empty) and that is at
    least `minimumWidth` wide. */
std::optional<ProgramWindow> waitForWindow (int processId, const juce::String& title, int timeoutMs,
                                            int minimumWidth = 0);

/** The main window (titled "Tarnwick", at least 900 px wide) once it shows the program's red backdrop. */
std::optional<ProgramWindow> waitForMainWindow (int processId, int timeoutMs);

/** The smallest and largest size the window tells a window manager to allow. */
struct WindowSizeLimits
{
    juce::Point<int> smallest, largest;
};
std::optional<WindowSizeLimits> sizeLimitsOf (unsigned long window);

/** One pixel of the window's content, as on screen once the window is raised above the others. */
std::optional<juce::Colour> pixelOf (unsigned long window, int x, int y);

/** Sends the window manager's close request (the title bar's close button). */
bool askToClose (unsigned long window);

/** Sends a press and release of the key with the X keysym (XK_f …) to the window, as the keyboard would to the
    window holding the input focus; with a modifier (XK_Control_L, XK_Shift_L), that key is held around it. */
bool typeKey (unsigned long window, unsigned long keysym, unsigned long heldModifier = 0);

/** Waits until the window's top-left corner shows the dark veil of a sheet over the window (`veiled`), or the
    program's red backdrop without one. */
bool waitForVeil (unsigned long window, bool veiled, int timeoutMs);

/** Whether the window holds the display's input focus. */
bool hasInputFocus (unsigned long window);
/** Waits until it does: a DJ's keys and clicks reach a window that is already active, and events sent before it
    is would race its activation. */
bool waitForInputFocus (unsigned long window, int timeoutMs);

/** Sends a press and release of the left mouse button at (x, y) of the window's content, as the mouse would. */
bool clickAt (unsigned long window, int x, int y);
} // namespace tarnwick::test
