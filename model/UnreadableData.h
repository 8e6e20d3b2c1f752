// Stored data the program could not read (the settings file, the library, a stored value): the copy kept
// aside where the DJ can find it, and one sentence each, gathered from every layer, that the program's
// frame shows on screen once its window is up.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** Any thread: adds a sentence for the DJ. */
void reportUnreadableData (const juce::String& sentence);

/** The sentences reported so far; they are forgotten once taken. */
juce::StringArray takeUnreadableDataReports();

/** The free name "<file's name>.bad-<date>-<time>" beside `file` ("-2", "-3"… appended when taken). */
juce::File asideFileFor (const juce::File& file);

/** Copies `file` aside (asideFileFor) into `copy`; the file itself stays. */
juce::Result copyAside (const juce::File& file, juce::File& copy);

/** Moves `file` aside (asideFileFor) into `keptAs`, so that nothing reads it again. */
juce::Result moveAside (const juce::File& file, juce::File& keptAs);
} // namespace tarnwick
