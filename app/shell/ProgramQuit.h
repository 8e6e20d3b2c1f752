// How the program ends, whichever way it was asked to (the close button, a session ending, `kill`).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Saves what the program keeps (the settings, the library), then destroys the main window and with it every
    screen and service. From the save on, the quit has one patience: a background worker that cannot stop within
    it, or a thread of its own still held in a read at the end, ends the process with status 0 instead of holding
    the quit or being killed (platform/WorkerStop.h). */
void closeProgramWindow (std::unique_ptr<juce::DocumentWindow> mainWindow);
