/*
 * Asks JUCE on each call; unset and empty variables look alike.
 */
#include "app/EnvironmentVariable.h"

juce::String environmentVariable (const juce::String& name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}
