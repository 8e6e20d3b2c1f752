// The fixed facts and small pure rules of the find-music browser: its six tabs and their texts, where
// catalogue previews are cached and how a preview becomes an importable result, the demonstration
// switches, and the clean-up of texts printed on "[find]" lines. Any thread; nothing here touches the view.
#pragma once

#include "online/OnlineTrack.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace findmusic
{
inline constexpr int tabCount = 6;
inline constexpr int archiveTab = 0;
inline constexpr int jamendoTab = 1;
inline constexpr int appleTab = 2;
inline constexpr int deezerTab = 3;
inline constexpr int bbcTab = 4;
inline constexpr int fmaTab = 5;

/** The largest preview file kept (a preview is about 30 seconds), also when a preview is imported. */
inline constexpr juce::int64 previewSizeLimitBytes = 8388608;
/** The longest an import's download may take in all: a long mix on a slow line arrives well within it, a
    server that trickles just fast enough to count as progress cannot hold an import thread for good. */
inline constexpr int importTimeLimitMs = 10 * 60 * 1000;
inline constexpr int coverFetchTimeoutMs = 15000;
/** The prefix of every catalogue preview's key in the preview player. */
inline constexpr const char* previewKeyPrefix = "online:";

// --- Tabs ---------------------------------------------------------------------------------------------
struct TabInfo
{
    const char* label;
    const char* storedValue; // the "findMusicSource" setting
    const char* placeholder; // of the query field
    int emptyIcon;           // −1: none
    const char* emptyTitle;  // empty: none
};

/** The tab's texts; the tab is clamped to 0..5. */
const TabInfo& tabInfo (int tab);
/** The help paragraph under the empty state's title; empty for the FMA tab. */
juce::String tabHelpText (int tab);
juce::StringArray tabLabels();
/** The catalogue a tab searches; the FMA tab, which searches none, answers the Internet Archive. */
tarnwick::online::Source sourceForTab (int tab);
/** The tab whose stored value equals the text; any other text gives the Internet Archive tab. */
int tabForStoredSource (const juce::String& storedValue);
/** Apple Music and Deezer offer previews, store pages and preview imports, but no downloads. */
bool isPreviewOnly (tarnwick::online::Source source) noexcept;

// --- Previews -----------------------------------------------------------------------------------------
/** The lower-case extension of the address's last path segment (query removed) when it is a known audio
    extension (mp3, m4a, wav, flac, aiff, aif, ogg); otherwise "mp3". */
juce::String previewExtension (const juce::String& previewAddress);
/** The cached preview's file name: the address's SHA-256 in lower-case hex, a dot and previewExtension. */
juce::String previewCacheFileName (const juce::String& previewAddress);
/** "Tarnwick/previews" in the user's cache folder; created by the caller. */
juce::File previewCacheFolder();
/** The key a result's preview plays under: "online:" and its id. */
juce::String previewKey (const tarnwick::OnlineTrack& track);
/** The result as the import of its preview: the preview address downloaded in its own format (m4a, mp3, aac
    or wav, else m4a), " (preview)" after the title, and the catalogue's preview licence. */
tarnwick::OnlineTrack previewImportCopy (const tarnwick::OnlineTrack& track);
/** Whether a page, store or licence address may be handed to the browser: http or https only. */
bool isWebAddress (const juce::String& address);

// --- Printed lines ------------------------------------------------------------------------------------
/** Control characters (tabs and line breaks included) become spaces, so that catalogue texts cannot
    start lines of their own on standard output. */
juce::String printableLine (const juce::String& text);

// --- Demonstration switches -----------------------------------------------------------------------------
/** Reads one environment variable; empty when it is not set. */
using EnvironmentReader = std::function<juce::String (const juce::String& name)>;

struct DemoSettings
{
    bool enabled = false; // TARNWICK_DEMO_FIND is not empty
    int tab = archiveTab;
    juce::String query;
    bool acceptBbc = false; // TARNWICK_DEMO_FIND_ACCEPT_BBC is "1"
    bool expand = false;    // TARNWICK_DEMO_FIND_EXPAND is "1"
    int previewRow = 0;     // 1-based; 0: none
    int importRow = 0;      // 1-based; 0: none
    int previewCycles = 0;  // TARNWICK_DEMO_FIND_PREVIEW_CYCLES: cycles of quick preview clicks; 0: none
    /** TARNWICK_DEMO_FIND_IMPORT_LIMIT_MS, when it shortens the bound on an import (runs that show or test an
        import that ends by it); read whether or not a demonstration runs. */
    int importTimeLimitMs = findmusic::importTimeLimitMs;
};

/** The tab a catalogue word names after trimming and lower-casing ("jamendo", "apple", "deezer", "bbc",
    "fma"); every other word the Internet Archive tab. */
int tabForDemoWord (const juce::String& word);
/** The leading decimal integer (leading spaces and a sign allowed); 0 when there is none. */
int leadingInteger (const juce::String& text);
DemoSettings readDemoSettings (const EnvironmentReader& environment);
} // namespace findmusic
