// Writes "library.json" on its own thread, "Tarnwick library save", so that a save costs the message
// thread only a snapshot of the tracks and mixes, shared and never changed once handed over. The library owns
// one and hands it a snapshot only while it is idle, so many changes made during one write become one
// snapshot (see Library::save). Saves are written in
// the order they were made; a save handed over while an earlier one still waits replaces it, so the newest
// always wins; a failed write is reported and made good by the next save; destruction waits until the last
// save is on disk.
#pragma once

#include "model/LibraryFile.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnwick
{
class LibraryFileWriter final : private juce::Thread
{
public:
    using WriteFunction =
        std::function<juce::Result (const juce::File&, const TrackSnapshot&, const std::vector<Mix>&)>;

    /** `onIdle` is called on the writer's thread whenever it has nothing left to write; `writeFile` writes
        one snapshot (writeLibraryFile unless a test gives its own). */
    explicit LibraryFileWriter (std::function<void()> onIdle = {}, WriteFunction writeFile = {});
    /** Waits until the last save has been written (or has failed). */
    ~LibraryFileWriter() override;

    /** Any thread, before the first save: the file could not be read in whole (why: `problem`), so it is
        copied to `copy` beside it (the name the damage was reported with) before anything is written over it. */
    void keepFileBeforeFirstWrite (const juce::String& problem, const juce::File& copy);

    /** Message thread: hands over a snapshot of the library, to be written to `file`. Neither the snapshot nor
        the tracks it points to may change while the writer holds them. */
    void save (const juce::File& file, std::shared_ptr<const TrackSnapshot> tracks,
               std::shared_ptr<const std::vector<Mix>> mixes);

    /** Blocks until every save handed over so far has been written or has failed. */
    void waitUntilWritten();

    /** Any thread: nothing is waiting or being written. */
    bool isIdle();

    /** How many snapshots were handed over so far. */
    int savesHandedOver();

private:
    struct Snapshot
    {
        juce::File file;
        std::shared_ptr<const TrackSnapshot> tracks;
        std::shared_ptr<const std::vector<Mix>> mixes;
    };

    void run() override;
    void write (const Snapshot& snapshot);

    std::mutex lock;
    std::condition_variable changed;
    std::unique_ptr<Snapshot> pending;                 // the newest save not yet taken up
    std::vector<std::unique_ptr<Snapshot>> superseded; // replaced saves, freed on the writer's thread
    bool writing = false;
    bool quitting = false;
    int handedOver = 0;
    const std::function<void()> onIdle;
    const WriteFunction writeFile;

    // Touched by the writer's thread only, once it runs.
    bool keepFileFirst = false;
    juce::String fileProblem;
    juce::File keptCopy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryFileWriter)
};
} // namespace tarnwick
