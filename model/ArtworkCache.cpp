/*
 * Serves track pictures and web covers from two separate stores that work alike: a request returns
 * what is held without waiting for a decoding or a download, queues a worker job if one is needed,
 * and the result comes back through the message loop. The maps and sets belong to the message
 * thread and have no lock, so workers carry copies of what they need. They also share the `alive`
 * flag, which keeps late results from reaching a deleted cache. An arrival is recorded before the
 * change message goes out, so a listener that asks again meets the new state.
 */
#include "model/ArtworkCache.h"

#include "model/ArtworkColours.h"
#include "model/ImageHeader.h"
#include "model/Library.h"
#include "platform/WorkerStop.h"

namespace tarnwick
{
namespace
{
std::atomic<ArtworkCache*> processWideCache {nullptr};
bool processWideCacheDeleted = false; // guarded by processWideLock()

// A function-local static is built on first use, so the lock exists however early getInstance is
// called during static initialisation.
juce::CriticalSection& processWideLock()
{
    static juce::CriticalSection lock;
    return lock;
}

bool isWebAddress (const juce::String& url)
{
    return url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://");
}

std::size_t pixelBytes (const juce::Image& image)
{
    if (image.isNull())
        return 0;
    // A 256 × 256 ARGB picture counts as 262144 bytes, so exactly 192 of them fill the default 48
    // MiB bound.
    const std::size_t bytesPerPixel = image.isARGB() ? 4 : image.isRGB() ? 3 : 1;
    return (std::size_t) image.getWidth() * (std::size_t) image.getHeight() * bytesPerPixel;
}
} // namespace

ArtworkCache::ArtworkCache (FetchFunction fetchToUse, Clock clockToUse, TrackDecoder decoderToUse)
    : fetch (std::move (fetchToUse))
    , secondsNow (std::move (clockToUse))
    , decodeTrack (std::move (decoderToUse))
{
    if (!secondsNow)
        secondsNow = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };
    if (!decodeTrack)
        decodeTrack = decodeTrackFile;
}

ArtworkCache::~ArtworkCache()
{
    // Must come first: results already queued on the message loop hold a raw pointer to this
    // cache, and the cleared flag is what makes them skip it. The flag is shared, so it outlives
    // the cache for them.
    alive->store (false);

    if (pool != nullptr)
        platform::stopPoolJobs (*pool, "the artwork pool");
    if (decoderPool != nullptr)
        platform::stopPoolJobs (*decoderPool, "the artwork decode pool");

    {
        const juce::ScopedLock sl (processWideLock());
        // A cache built on its own leaves the process-wide pointer and the deleted mark untouched.
        if (processWideCache.load() == this)
        {
            processWideCache.store (nullptr);
            processWideCacheDeleted = true;
        }
    }

    pool.reset();
    decoderPool.reset();
}

ArtworkCache* ArtworkCache::getInstance()
{
    // Pairs with the release store below: a thread that sees the pointer without taking the lock
    // also sees a fully constructed cache.
    if (auto* existing = processWideCache.load (std::memory_order_acquire))
        return existing;

    const juce::ScopedLock sl (processWideLock());
    // Another thread may have created the cache while this one waited for the lock.
    if (auto* existing = processWideCache.load())
        return existing;
    if (processWideCacheDeleted)
        return nullptr;

    auto* created = new ArtworkCache(); // owned by DeletedAtShutdown
    processWideCache.store (created, std::memory_order_release);
    return created;
}

void ArtworkCache::setFetchFunction (FetchFunction fetchToUse)
{
    // Fetches already queued keep the function they copied when they were made.
    fetch = std::move (fetchToUse);
}

juce::Image ArtworkCache::forTrack (const Track& track)
{
    const double now = secondsNow();
    // Creates an empty entry for a track not seen before; its zero check time lets the file be
    // looked at straight away.
    auto& entry = tracks[track.id];
    if (entry.image.isValid())
        trackImageUse.touch (track.id);

    // With a check at 10.0 s, a call at 12.9 s returns the held image and one at 13.0 s looks at
    // the file again. Setting the time to 0 elsewhere forces a look on the next call.
    if (entry.lastCheckSeconds > 0.0 && now - entry.lastCheckSeconds < fileCheckIntervalSeconds)
        return entry.image;

    entry.lastCheckSeconds = now;
    const auto file = Library::artworkFile (track.id);
    if (file == juce::File())
    {
        keepImage (track.id, entry, {});
        // The empty state equals no real file's, so artwork that comes back is decoded even if its
        // name, time and size are as before. It also makes a decoding still under way count as
        // outdated.
        entry.file = {};
        return {};
    }

    // A picture that failed is not decoded again until its file changes, and none is decoded here: a
    // damaged large picture takes seconds to fail.
    const FileState current {file, file.getLastModificationTime().toMilliseconds(), file.getSize()};
    if (current == entry.file)
        return entry.image;

    if (decoding.count (track.id) > 0)
    {
        // The earlier decoding (perhaps of an entry since forgotten) ends first; its arrival looks again.
        entry.lastCheckSeconds = 0.0;
        return entry.image;
    }

    // Recorded before the outcome is known, so a failed decoding leaves a null image beside a
    // matching state and isn't repeated.
    entry.file = current;
    decoding.insert (track.id);
    if (decoderPool == nullptr)
        decoderPool = std::make_unique<platform::WorkerPool> (
            juce::ThreadPoolOptions {}.withThreadName ("Tarnwick artwork decode").withNumberOfThreads (2),
            "the artwork decode pool");

    // The job works on copies alone; the cache pointer is only passed along, and is followed on
    // the message thread once the flag has been checked there.
    decoderPool->addJob (
        [cache = this, trackId = track.id, current, decoder = decodeTrack, flag = alive]
        {
            if (!flag->load())
                return;
            auto image = decoder (current.file);
            juce::MessageManager::callAsync (
                [cache, trackId, current, image, flag]
                {
                    if (flag->load())
                        cache->trackDecoded (trackId, current, image);
                });
        });
    return entry.image;
}

bool ArtworkCache::isDecoding (const juce::String& trackId) const
{
    return decoding.count (trackId) > 0;
}

void ArtworkCache::trackDecoded (const juce::String& trackId, const FileState& decoded, const juce::Image& image)
{
    decoding.erase (trackId);
    if (const auto found = tracks.find (trackId); found != tracks.end())
    {
        // The result counts only if the entry still expects this very file state. If the file
        // changed but the entry has not recorded that, the older picture is kept for now and the
        // next forTrack starts the new decoding.
        if (found->second.file == decoded)
        {
            keepImage (trackId, found->second, image);
            trimTrackImages();
        }
        else
        {
            found->second.lastCheckSeconds = 0.0; // forgotten or changed meanwhile: look again at once
        }
    }
    // Sent after failed and outdated results too, since an outdated one needs somebody to call
    // forTrack again.
    sendChangeMessage();
}

/** One cover fetch on the pool; a job of its own type, so that dropPendingRemote can pick the fetches out. */
class ArtworkCache::RemoteFetchJob final : public juce::ThreadPoolJob
{
public:
    RemoteFetchJob (ArtworkCache& owner, const juce::String& urlToFetch)
        : juce::ThreadPoolJob ("Tarnwick artwork fetch")
        , cache (&owner)
        , url (urlToFetch)
        , fetcher (owner.fetch)
        , flag (owner.alive)
    {
    }

    JobStatus runJob() override
    {
        if (!flag->load() || shouldExit())
            return jobHasFinished;

        juce::MemoryBlock bytes;
        // Any other kind of address leaves the bytes empty and so is recorded as a failed URL.
        if (fetcher && isWebAddress (url))
            bytes = fetcher (url, fetchTimeoutMs);
        // A fetch stopped because its cover is no longer wanted has not failed: nothing is recorded.
        if (!flag->load() || shouldExit())
            return jobHasFinished;

        auto image =
            bytes.getSize() >= 5 ? decodePicture (bytes.getData(), bytes.getSize(), remoteImageMaxSide) : juce::Image();
        juce::MessageManager::callAsync (
            [owner = cache, fetchedUrl = url, image, aliveFlag = flag]
            {
                if (aliveFlag->load())
                    owner->fetchArrived (fetchedUrl, image);
            });
        return jobHasFinished;
    }

private:
    ArtworkCache* cache;
    const juce::String url;
    const FetchFunction fetcher;
    const std::shared_ptr<std::atomic<bool>> flag;
};

void ArtworkCache::keepImage (const juce::String& trackId, TrackEntry& entry, const juce::Image& image)
{
    // The old picture's bytes must be subtracted before it is overwritten, or the total would
    // drift from what the entries hold.
    keptTrackImageBytes -= pixelBytes (entry.image);
    entry.image = image;
    keptTrackImageBytes += pixelBytes (image);
    if (image.isValid())
        trackImageUse.touch (trackId);
    else
        trackImageUse.erase (trackId);
}

void ArtworkCache::dropTrack (const juce::String& trackId)
{
    if (const auto found = tracks.find (trackId); found != tracks.end())
    {
        // Emptying the entry first takes its picture out of the byte count and the order of use;
        // erasing it alone would leave both wrong.
        keepImage (trackId, found->second, {});
        tracks.erase (found);
    }
}

void ArtworkCache::trimTrackImages()
{
    // The newest picture stays even alone over the bound: the screen asking for it would decode it forever.
    while (keptTrackImageBytes > trackImageCacheBytes && trackImageUse.size() > 1)
        dropTrack (*trackImageUse.oldest());
}

juce::Image ArtworkCache::remote (const juce::String& url)
{
    if (url.isEmpty())
        return {};

    // A recorded failure is found here as well and returns its null image, which is what stops a
    // new fetch.
    if (const auto found = remoteImages.find (url); found != remoteImages.end())
        return found->second;

    if (pending.count (url) > 0)
        return {};

    pending.insert (url);
    if (pool == nullptr)
        pool = std::make_unique<platform::WorkerPool> (
            juce::ThreadPoolOptions {}.withThreadName ("Tarnwick artwork").withNumberOfThreads (4), "the artwork pool");

    // The pool owns the job and deletes it when it has finished.
    pool->addJob (new RemoteFetchJob (*this, url), true);
    return {};
}

void ArtworkCache::dropPendingRemote()
{
    // Clearing this lets a dropped URL be queued again at once, even while its old fetch is still
    // stopping.
    pending.clear();
    if (pool == nullptr)
        return;

    struct CoverFetches final : juce::ThreadPool::JobSelector
    {
        bool isJobSuitable (juce::ThreadPoolJob* job) override
        {
            return dynamic_cast<RemoteFetchJob*> (job) != nullptr;
        }
    } coverFetches;
    // Waiting fetches go at once; running ones are asked to stop and leave by themselves (no wait here).
    pool->removeAllJobs (true, 0, &coverFetches);
}

void ArtworkCache::fetchArrived (const juce::String& url, const juce::Image& image)
{
    // A fetch that finished just as it was dropped still brings a real answer.
    pending.erase (url);
    // The map is emptied when a new arrival finds 601 entries in it. Recorded failures go too, so
    // those URLs may be fetched again.
    if (remoteImages.size() > remoteEntryLimit)
        remoteImages.clear();

    remoteImages[url] = image;
    sendChangeMessage();
}

void ArtworkCache::forget (const juce::String& trackId)
{
    // A decoding under way stays in `decoding`, so the next forTrack waits for it to end before
    // queueing another.
    dropTrack (trackId);
}

void ArtworkCache::draw (juce::Graphics& g, juce::Rectangle<float> area, const juce::Image& image)
{
    const float width = area.getWidth(), height = area.getHeight();
    const float corner = 0.12f * width;

    if (image.isValid())
    {
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (area, corner);
        g.reduceClipRegion (rounded);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // A 200 × 100 image in a 50 × 50 area is scaled to 100 × 50, and the rounded clip cuts 25
        // from each side.
        g.drawImage (image, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        return;
    }

    g.setColour (juce::Colour (artworkColours::surface));
    g.fillRoundedRectangle (area, corner);

    g.setColour (juce::Colour (artworkColours::textDim));
    const auto centre = area.getCentre();
    // In a 60 × 60 area the outer ring is 30 across and 2 thick, the inner one 18.6 across and 1.2
    // thick, and the dot 4.8 across.
    const float ringWidth = width / 2.0f, ringHeight = height / 2.0f;
    const float thickness = std::max (1.0f, width / 30.0f);
    auto centred = [&] (float scale)
    { return juce::Rectangle<float> (ringWidth * scale, ringHeight * scale).withCentre (centre); };

    g.drawEllipse (centred (1.0f), thickness);
    g.drawEllipse (centred (0.62f), 0.6f * thickness);
    g.fillEllipse (centred (0.16f));
}

void ArtworkCache::drawTrack (juce::Graphics& g, juce::Rectangle<float> area, const Track& track)
{
    auto* cache = getInstance();
    draw (g, area, cache != nullptr ? cache->forTrack (track) : juce::Image());
}

juce::Image ArtworkCache::scaledToFit (const juce::Image& image, int maxSide)
{
    const int width = image.getWidth(), height = image.getHeight();
    const int largest = std::max (width, height);
    // Returning null images here also keeps a zero side out of the division below.
    if (image.isNull() || largest <= maxSide)
        return image;

    const double scale = (double) maxSide / (double) largest;
    // Scaling 2000 × 3 to 128 gives a height of 0.192, which rounds to 0; the lower bound makes it
    // 1.
    return image.rescaled (std::max (1, juce::roundToInt (width * scale)),
                           std::max (1, juce::roundToInt (height * scale)), juce::Graphics::highResamplingQuality);
}

juce::Image ArtworkCache::decodeTrackFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) ? decodePicture (bytes.getData(), bytes.getSize(), trackImageMaxSide)
                                       : juce::Image();
}

juce::Image ArtworkCache::decodePicture (const void* bytes, size_t size, int maxSide)
{
    // The declared size is checked before decoding, so a small file claiming huge dimensions never
    // gets its pixels allocated.
    if (!isDecodableImageSize (bytes, size, largestDecodedSide))
        return {};

    return scaledToFit (juce::ImageFileFormat::loadFrom (bytes, size), maxSide);
}
} // namespace tarnwick
