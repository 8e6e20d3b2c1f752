// Reads the start-up, test and demonstration switches ("TARNWICK_…") from the process environment.
// Every switch of the application goes through this one function.
#pragma once

#include <juce_core/juce_core.h>

/** The value of an environment variable, empty when it is not set. */
juce::String environmentVariable (const juce::String& name);
