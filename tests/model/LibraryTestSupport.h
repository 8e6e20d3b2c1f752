// Shared helpers for the library tests: fully populated tracks and mixes, the test's data folder, reading
// and writing files, counting change messages, and switching the process's time zone for one scope.
#pragma once

#include "model/DataFolder.h"
#include "model/Mix.h"
#include "model/Track.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace juce
{
inline void PrintTo (const String& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo (const Time& time, std::ostream* out)
{
    *out << time.toMilliseconds() << " ms";
}
} // namespace juce

namespace tarnwick::test
{
/** Imports the paths and waits until the folders among them are searched; how many tracks they added in all. */
template <typename LibraryType>
int importAndWait (LibraryType& library, const juce::StringArray& paths)
{
    const auto before = library.tracks.size();
    library.importFiles (paths);
    EXPECT_TRUE (pumpUntil ([&library] { return !library.searchingFolders(); }));
    return (int) (library.tracks.size() - before);
}

/** Counts the change messages a broadcaster delivers while it is registered with one. */
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** Milliseconds that move only when the test says so, for the library's clock: it reads them on its pool's threads
    too. */
struct SharedClock
{
    double now() const noexcept { return milliseconds.load(); }
    void advance (double ms) noexcept { milliseconds.store (milliseconds.load() + ms); }
    std::function<double()> forTheLibrary()
    {
        return [this] { return now(); };
    }
    std::atomic<double> milliseconds {100000.0};
};

/** Standard output, captured from here until text() is first asked for; a failed assertion before ends the capture
    with the scope and prints what it held, its own message included. */
class CapturedOutput final
{
public:
    CapturedOutput() { testing::internal::CaptureStdout(); }
    ~CapturedOutput()
    {
        if (capturing)
            std::cout << text() << std::flush;
    }
    juce::String text()
    {
        if (std::exchange (capturing, false))
            captured = testing::internal::GetCapturedStdout();
        return captured;
    }

private:
    bool capturing = true;
    juce::String captured;
};

/** Sets TZ for the lifetime of the object and puts the previous value back. */
class ScopedTimeZone final
{
public:
    explicit ScopedTimeZone (const char* zone)
    {
        zoneVariable.emplace ("TZ", juce::String (zone));
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        zoneVariable.reset(); // the previous TZ is back before the C library reads it again
        ::tzset();
    }

private:
    std::optional<ScopedEnvironment> zoneVariable;
};

inline juce::File dataFile (const juce::String& relativePath)
{
    return dataFolder().getChildFile (relativePath);
}

inline juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    (void) file.loadFileAsData (bytes);
    return bytes;
}

inline void writeBytes (const juce::File& file, const juce::String& text)
{
    (void) file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

inline juce::File touch (const juce::File& file)
{
    (void) file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText ("x"));
    return file;
}

/** A track with every stored field set, values that need all their digits included. */
inline Track fullTrack (int number)
{
    Track track;
    track.id = "TRACK-" + juce::String (number);
    track.title = juce::String (juce::CharPointer_UTF8 ("Ça plane pour moi \xe2\x80\x93 ")) + juce::String (number);
    track.artist = juce::String (juce::CharPointer_UTF8 ("Bj\xc3\xb6rk & \"Friends\"\n"));
    track.artistFromFileName = true; // not what the path below gives, so only the stored value says so
    track.path = juce::String (juce::CharPointer_UTF8 ("/music/\xc3\xa9t\xc3\xa9/")) + juce::String (number) + ".flac";
    track.duration = 245.123456789012 + number;
    track.bpm = 127.99999999999999;
    track.firstBeat = 0.1 + 0.2; // 0.30000000000000004
    track.detectedFirstBeat = 0.299;
    track.cuePoint = 12.000000000000002;
    track.key = "11B";
    track.energy = 0.7312345678901234;
    track.analysis = AnalysisStatus::done;
    track.stemStatus = StemStatus::ready;
    track.addedAt = juce::Time (1719835696789 + number); // a summer time, with milliseconds
    track.album = "Album";
    track.albumArtist = "Album Artist";
    track.label = "Label";
    track.isrc = "GBAYE0000351";
    track.genre = "Deep House";
    track.composer = "Composer";
    track.comment = "A comment\twith a tab";
    track.year = 1999;
    track.license = "CC BY-SA 4.0";
    track.sourceURL = "https://example.org/track/" + juce::String (number);
    for (size_t i = 0; i < track.hotCues.size(); ++i)
    {
        track.hotCues[i] = 1.5 * static_cast<double> (i) + 0.001;
        track.hotCueNames[i] = "Cue " + juce::String (static_cast<int> (i) + 1);
    }
    track.analysedFileStamp = "8123456:1719835696789";
    return track;
}

/** A mix with custom transition curves, stem gains and stem and lane automation. */
inline Mix fullMix (const juce::String& mixId, const juce::StringArray& trackIds)
{
    Mix mix;
    mix.id = mixId;
    mix.name = juce::String (juce::CharPointer_UTF8 ("Sunday \xe2\x98\x80 set"));
    mix.masterBPM = 123.456;
    mix.followTempo = true;
    mix.createdAt = juce::Time (1705321234567); // a winter time
    for (int i = 0; i < trackIds.size(); ++i)
    {
        MixEntry entry;
        entry.id = "ENTRY-" + juce::String (i);
        entry.trackId = trackIds[i];
        entry.transition = TransitionSpec (TransitionPreset::echoOut, 12, TempoMode::hold);
        entry.transition.outgoing[Stem::vocals] = GainCurve ({{0.0, 1.0}, {0.33, 0.5}, {0.33, 0.25}, {1.0, 0.0}});
        entry.transition.incoming[Stem::guitar] = GainCurve ({{0.0, 0.0}, {1.0, 1.0}});
        entry.transition.isCustom = true;
        entry.offsetBars = -2 + i;
        entry.stemGains[Stem::drums] = 0.75;
        entry.stemGains[Stem::piano] = 0.0;
        entry.stemAutomation[Stem::bass] = GainCurve ({{0.0, 0.5}, {4.5, 1.0}, {32.0, 0.0}});
        entry.automation[AutomationLane::filter] = GainCurve ({{2.0, 0.5}, {6.0, 0.9}});
        entry.automation[AutomationLane::crush] = GainCurve ({{0.0, 0.1}});
        mix.entries.push_back (entry);
    }
    return mix;
}

inline void expectSameTrack (const Track& actual, const Track& expected)
{
    EXPECT_EQ (actual.id, expected.id);
    EXPECT_EQ (actual.title, expected.title);
    EXPECT_EQ (actual.artist, expected.artist);
    EXPECT_EQ (actual.artistFromFileName, expected.artistFromFileName);
    EXPECT_EQ (actual.path, expected.path);
    EXPECT_EQ (actual.duration, expected.duration);
    EXPECT_EQ (actual.bpm, expected.bpm);
    EXPECT_EQ (actual.firstBeat, expected.firstBeat);
    EXPECT_EQ (actual.detectedFirstBeat, expected.detectedFirstBeat);
    EXPECT_EQ (actual.cuePoint, expected.cuePoint);
    EXPECT_EQ (actual.key, expected.key);
    EXPECT_EQ (actual.energy, expected.energy);
    EXPECT_EQ (actual.analysis, expected.analysis);
    EXPECT_EQ (actual.stemStatus, expected.stemStatus);
    EXPECT_EQ (actual.stemProgress, 0.0);
    EXPECT_EQ (actual.stemCount, 0);
    EXPECT_EQ (actual.addedAt.toMilliseconds(), expected.addedAt.toMilliseconds());
    EXPECT_EQ (actual.album, expected.album);
    EXPECT_EQ (actual.albumArtist, expected.albumArtist);
    EXPECT_EQ (actual.label, expected.label);
    EXPECT_EQ (actual.isrc, expected.isrc);
    EXPECT_EQ (actual.genre, expected.genre);
    EXPECT_EQ (actual.composer, expected.composer);
    EXPECT_EQ (actual.comment, expected.comment);
    EXPECT_EQ (actual.year, expected.year);
    EXPECT_EQ (actual.license, expected.license);
    EXPECT_EQ (actual.sourceURL, expected.sourceURL);
    for (size_t i = 0; i < Track::numHotCues; ++i)
    {
        EXPECT_EQ (actual.hotCues[i], expected.hotCues[i]) << "hot cue " << i;
        EXPECT_EQ (actual.hotCueNames[i], expected.hotCueNames[i]) << "hot cue name " << i;
    }
}

inline void expectSameMix (const Mix& actual, const Mix& expected)
{
    EXPECT_EQ (actual.id, expected.id);
    EXPECT_EQ (actual.name, expected.name);
    EXPECT_EQ (actual.masterBPM, expected.masterBPM);
    EXPECT_EQ (actual.followTempo, expected.followTempo);
    EXPECT_EQ (actual.createdAt.toMilliseconds(), expected.createdAt.toMilliseconds());
    ASSERT_EQ (actual.entries.size(), expected.entries.size());
    for (size_t i = 0; i < expected.entries.size(); ++i)
    {
        const auto& a = actual.entries[i];
        const auto& e = expected.entries[i];
        EXPECT_EQ (a.id, e.id);
        EXPECT_EQ (a.trackId, e.trackId);
        EXPECT_EQ (a.offsetBars, e.offsetBars);
        EXPECT_TRUE (a.transition == e.transition) << "transition of entry " << i;
        EXPECT_EQ (a.stemGains, e.stemGains);
        EXPECT_TRUE (a.stemAutomation == e.stemAutomation) << "stem automation of entry " << i;
        EXPECT_TRUE (a.automation == e.automation) << "lane automation of entry " << i;
    }
}
} // namespace tarnwick::test
