// "library.json" written straight into a data folder, as the library stores it, for tests, screenshot programs and
// benchmarks that start an application state or the program on a library of their own. Header only: the
// screenshot programs and benchmarks do not link the test support library.
#pragma once

#include "model/MixJson.h"
#include "model/TrackJson.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarnwick::test
{
/** Writes "library.json" into `folder` with the tracks and mixes given as their stored objects; false when the file
    could not be written. */
inline bool writeStoredLibraryObjects (const juce::File& folder, const juce::Array<juce::var>& tracks,
                                       const juce::Array<juce::var>& mixes = {})
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("tracks", tracks);
    root->setProperty ("mixes", mixes);
    return folder.getChildFile ("library.json").replaceWithText (juce::JSON::toString (juce::var (root)));
}

/** Writes "library.json" into `folder` with the tracks and mixes; false when the file could not be written. */
inline bool writeStoredLibrary (const juce::File& folder, const std::vector<Track>& tracks,
                                const std::vector<Mix>& mixes = {})
{
    juce::Array<juce::var> trackObjects, mixObjects;
    for (const auto& track : tracks)
        trackObjects.add (trackToJson (track));
    for (const auto& mix : mixes)
        mixObjects.add (mixToJson (mix));
    return writeStoredLibraryObjects (folder, trackObjects, mixObjects);
}
} // namespace tarnwick::test
