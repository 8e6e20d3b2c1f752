// The process-wide store of the small pictures the screens show: track artwork read from the library's
// "Artwork" folder and decoded on two "Tarnwick artwork decode" threads, and catalogue covers fetched by
// URL on a pool of four "Tarnwick artwork" threads. Hands out ready-scaled images on the message thread,
// sends a change message when one arrives, and paints them, or a placeholder, rounded.
#pragma once

#include "model/RecencyOrder.h"
#include "model/Track.h"
#include "platform/WorkerStop.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace tarnwick
{
class ArtworkCache final : public juce::ChangeBroadcaster, public juce::DeletedAtShutdown
{
public:
    /** A blocking GET of a URL's body, empty on any failure; called on the pool threads. The program
        passes tarnwick::online::fetchBytes (this layer may not reach the network code itself). */
    using FetchFunction = std::function<juce::MemoryBlock (const juce::String& url, int timeoutMs)>;
    /** Seconds on a monotonic clock. */
    using Clock = std::function<double()>;
    /** Reads and decodes a track's artwork file, scaled; called on the decoding threads. */
    using TrackDecoder = std::function<juce::Image (const juce::File& file)>;

    static constexpr int trackImageMaxSide = 256;
    static constexpr int remoteImageMaxSide = 128;
    static constexpr int largestDecodedSide = 8192; // a header declaring more is never decoded
    static constexpr int fetchTimeoutMs = 12000;
    static constexpr double fileCheckIntervalSeconds = 3.0;
    static constexpr size_t remoteEntryLimit = 600;

    /** A cache of its own (tests); the program uses getInstance(). Without a fetch function every remote
        image fails; without a clock the high-resolution millisecond counter is used; without a decoder
        decodeTrackFile is used. */
    explicit ArtworkCache (FetchFunction fetchToUse = {}, Clock clockToUse = {}, TrackDecoder decoderToUse = {});
    /** Drops later results, stops the jobs (waiting at most 4 s) and, for the process-wide cache, makes
        sure getInstance never builds another. */
    ~ArtworkCache() override;

    /** The process-wide cache, created on first use from any thread; null once it has been deleted at
        shutdown. */
    static ArtworkCache* getInstance();

    /** Message thread. Fetches queued from now on use this function. */
    void setFetchFunction (FetchFunction fetchToUse);

    // --- Message thread ----------------------------------------------------------------------------
    /** The track's artwork scaled to at most 256 pixels, or a null image. The file is looked at no more
        than once every 3 seconds per track, and decoded again only when it changes (its name, size or
        modification time), whether the last decoding worked or failed. Decoding runs on a worker (a
        damaged picture can take seconds to fail); until it ends this gives the image it gave before (null
        the first time) and a change message follows the result. A file is never decoded twice at once. */
    juce::Image forTrack (const Track& track);

    /** Message thread: a track's artwork is being decoded. */
    bool isDecoding (const juce::String& trackId) const;

    /** The image of an http or https URL scaled to at most 128 pixels once it has arrived; a null image
        while it is fetched and after a failure (a failed URL is not fetched again). A change message is
        sent after each arrival. */
    juce::Image remote (const juce::String& url);

    /** Message thread: the covers asked for so far are no longer wanted (the results that showed them are gone).
        Their fetches that wait are dropped and the running ones asked to stop, so that they leave the pool to the
        next covers; a dropped cover has not failed and is fetched again when asked for. */
    void dropPendingRemote();

    /** Drops the track's entry, so that the next forTrack reads the file at once. */
    void forget (const juce::String& trackId);

    /** Decoded track pictures kept in memory: once they take more than this, the least recently asked for
        are dropped (and decoded again when next asked for). Tracks whose artwork is missing or broken keep
        their small entry, so a broken picture is still not decoded again until its file changes. */
    std::size_t trackImageCacheBytes = std::size_t (48) << 20; // about 190 pictures of 256 × 256
    /** The bytes the kept track pictures' pixels take. */
    std::size_t trackImageBytes() const { return keptTrackImageBytes; }

    // --- Painting ------------------------------------------------------------------------------------
    /** The image filling the rounded area (centred, cropped), or the placeholder when it is null. */
    static void draw (juce::Graphics& g, juce::Rectangle<float> area, const juce::Image& image);
    static void drawTrack (juce::Graphics& g, juce::Rectangle<float> area, const Track& track);

    // --- Pictures ------------------------------------------------------------------------------------
    /** Keeps the aspect ratio: the larger side becomes `maxSide` when it is larger (each side at least 1). */
    static juce::Image scaledToFit (const juce::Image& image, int maxSide);
    /** Decodes a PNG, JPEG, GIF or WebP picture whose header declares at most 8192 × 8192 pixels and
        scales it; a null image for anything else. Any thread. */
    static juce::Image decodePicture (const void* bytes, size_t size, int maxSide);
    /** decodePicture on a file's bytes, at the track size; a null image when it can't be read. Any thread. */
    static juce::Image decodeTrackFile (const juce::File& file);

private:
    struct FileState
    {
        juce::File file;
        juce::int64 time = 0;
        juce::int64 size = -1;
        bool operator== (const FileState&) const = default;
    };

    struct TrackEntry
    {
        juce::Image image;             // null when there is no usable artwork
        FileState file;                // the file last decoded or being decoded, whether that worked or not
        double lastCheckSeconds = 0.0; // 0 = never
    };

    class RemoteFetchJob;

    void fetchArrived (const juce::String& url, const juce::Image& image);
    void trackDecoded (const juce::String& trackId, const FileState& decoded, const juce::Image& image);
    /** Replaces the entry's picture, keeping the byte count and the order of use. */
    void keepImage (const juce::String& trackId, TrackEntry& entry, const juce::Image& image);
    void dropTrack (const juce::String& trackId);
    /** Drops the least recently used pictures until the rest fit trackImageCacheBytes. */
    void trimTrackImages();

    std::map<juce::String, TrackEntry> tracks;
    RecencyOrder trackImageUse; // tracks whose entry holds a picture
    std::size_t keptTrackImageBytes = 0;
    std::map<juce::String, juce::Image> remoteImages; // a null image records a failed URL
    std::set<juce::String> pending;                   // URLs queued or being fetched
    std::set<juce::String> decoding;                  // tracks whose file is queued or being decoded
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<platform::WorkerPool> pool;        // created by the first fetch
    std::unique_ptr<platform::WorkerPool> decoderPool; // created by the first track decoding
    FetchFunction fetch;
    Clock secondsNow;
    TrackDecoder decodeTrack;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtworkCache)
};
} // namespace tarnwick
