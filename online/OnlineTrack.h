// One result of an online catalogue search or of an Internet Archive item's expansion, the catalogues
// themselves, and the one error every catalogue operation throws. The find-music view, the import and the
// sound pads pass these records around by value.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tarnwick
{
namespace online
{
enum class Source
{
    internetArchive = 0,
    jamendo = 1,
    appleMusic = 2,
    bbcSoundEffects = 3,
    deezer = 4
};

/** "Internet Archive", "Jamendo", "Apple Music", "BBC Sound Effects", "Deezer"; empty for other values.
    Also the names of the per-catalogue download folders. Any thread. */
juce::String sourceName (Source source);

/** Asked by a blocking operation on its own thread while it waits; true stops it. May be empty. */
using CancelCheck = std::function<bool()>;
} // namespace online

struct OnlineTrack
{
    juce::String id; // "bbc:", "deezer:" or "apple:" and the catalogue's id; Jamendo's bare id; an archive
                     // item's identifier, or identifier "/" file name for one of its tracks
    online::Source source = online::Source::internetArchive;
    juce::String title;
    juce::String artist;
    juce::String album;
    std::optional<double> duration; // seconds
    int year = 0;                   // 0: unknown
    juce::String genre;
    juce::String license;
    juce::String licenseUrl;
    juce::String pageUrl;
    juce::String previewUrl;
    juce::String downloadUrl; // empty: the catalogue offers no download
    juce::String artworkUrl;
    bool isItem = false;         // an archive item, to be expanded into tracks first
    juce::String format = "mp3"; // lower-case extension of the downloaded file, without the dot
    juce::String price;          // shown on store results only
};

/** The error of every catalogue operation; what() is a finished sentence for the user, in UTF-8. */
class OnlineMusicError : public std::runtime_error
{
public:
    explicit OnlineMusicError (const juce::String& message)
        : std::runtime_error (message.toStdString())
    {
    }

    juce::String message() const { return juce::String::fromUTF8 (what()); }
};
} // namespace tarnwick
