// What an audio file says about itself: the descriptive texts, the year and one embedded cover picture.
// Read on the analysis pool and merged into the track on the message thread (the picture is stored as
// the track's artwork file first and never travels with the tags).
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
struct TrackTags
{
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String albumArtist;
    juce::String label;
    juce::String isrc;
    juce::String genre;
    juce::String composer;
    juce::String comment;
    int year = 0;              // 0 when absent
    juce::MemoryBlock artwork; // one JPEG or PNG picture, empty when none
};
} // namespace tarnwick
