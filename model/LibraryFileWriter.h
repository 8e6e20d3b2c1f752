// Writes "library.json" on its own thread, "Tarnwick library save", so that a save costs the message
// thread only a copy of the tracks and mixes. The library owns one. Saves are written in the order they
// were made; a save made while an earlier one still waits replaces it, so the newest always wins; a failed
// write is reported and made good by the next save; destruction waits until the last save is on disk.
#pragma once

#include "model/Mix.h"
#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnwick
{
class LibraryFileWriter final : private juce::Thread
{
public:
    LibraryFileWriter();
    /** Waits until the last save has been written (or has failed). */
    ~LibraryFileWriter() override;

    /** Any thread, before the first save: the file could not be read in whole (why: `problem`), so it is
        copied aside before anything is written over it. */
    void keepFileBeforeFirstWrite (const juce::String& problem);

    /** Message thread: hands over the library as it is now, to be written to `file`. */
    void save (const juce::File& file, std::vector<Track> tracks, std::vector<Mix> mixes);

    /** Blocks until every save handed over so far has been written or has failed. */
    void waitUntilWritten();

private:
    struct Snapshot
    {
        juce::File file;
        std::vector<Track> tracks;
        std::vector<Mix> mixes;
    };

    void run() override;
    void write (const Snapshot& snapshot);

    std::mutex lock;
    std::condition_variable changed;
    std::unique_ptr<Snapshot> pending;                 // the newest save not yet taken up
    std::vector<std::unique_ptr<Snapshot>> superseded; // replaced saves, freed on the writer's thread
    bool writing = false;
    bool quitting = false;

    // Touched by the writer's thread only, once it runs.
    bool keepFileFirst = false;
    juce::String fileProblem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryFileWriter)
};
} // namespace tarnwick
