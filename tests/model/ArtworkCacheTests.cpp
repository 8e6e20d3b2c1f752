// The artwork cache with a fake web and a fake clock: one fetch per URL, failures remembered, pictures
// scaled, track files looked at once every 3 seconds, the placeholder painted, and a safe shutdown.
#include "LibraryTestSupport.h"
#include "model/ArtworkCache.h"
#include "model/ArtworkColours.h"
#include "model/Library.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace tarnwick;
using test::ChangeCounter;
using test::pumpFor;
using test::pumpPending;
using test::pumpUntil;

namespace
{
juce::Image solidImage (int width, int height, juce::Colour colour = juce::Colours::red)
{
    // Allocated without clearing, because clear() then writes every pixel.
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    return image;
}

juce::MemoryBlock encoded (const juce::Image& image, bool asJpeg = false)
{
    juce::MemoryOutputStream out;
    if (asJpeg)
        juce::JPEGImageFormat().writeImageToStream (image, out);
    else
        juce::PNGImageFormat().writeImageToStream (image, out);
    // The block is a copy of the stream's bytes, so it stays valid after the stream is destroyed
    // on return.
    return out.getMemoryBlock();
}

Track trackWithId (const juce::String& id)
{
    Track track;
    track.id = id;
    return track;
}

/** A web that answers every URL with the same bytes, counting the calls (pool threads). */
struct FakeWeb
{
    // Atomic because the pool threads add to it while the test thread reads it.
    std::atomic<int> calls {0};
    // Read on the pool threads without a lock, so a test sets it before its first request and
    // leaves it alone afterwards. An empty block plays a failed fetch.
    juce::MemoryBlock answer;

    ArtworkCache::FetchFunction fetcher()
    {
        // Captures this, so the FakeWeb has to outlive the cache that calls the function. The
        // tests get that by declaring it before the cache, since locals are destroyed in reverse
        // order.
        return [this] (const juce::String&, int timeoutMs)
        {
            EXPECT_EQ (timeoutMs, 12000);
            ++calls;
            return answer;
        };
    }
};

struct FakeClock
{
    double seconds = 100.0;
    ArtworkCache::Clock clock()
    {
        // Reads the field through this at each call, so a test moves time on by changing seconds,
        // and the clock must outlive the cache.
        return [this] { return seconds; };
    }
};

juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

int red (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getRed();
}

/** forTrack once its decoding, if it started one, has arrived. */
juce::Image settled (ArtworkCache& cache, const Track& track)
{
    // This first call may only start the decoding and return a null image or an older picture. If
    // no decoding is pending afterwards, its answer is already final.
    auto image = cache.forTrack (track);
    if (!cache.isDecoding (track.id))
        return image;
    EXPECT_TRUE (pumpUntil ([&] { return !cache.isDecoding (track.id); }));
    // The image taken above predates the decoding, so the cache has to be asked again to hand out
    // the new result.
    return cache.forTrack (track);
}

/** A decoder that holds every call until it is let go, counting the calls and the most at once. */
struct HeldDecoder
{
    // Guards every field below, which the decoding threads and the test thread share.
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int calls = 0, running = 0, mostAtOnce = 0;

    ArtworkCache::TrackDecoder decoder()
    {
        return [this] (const juce::File& file)
        {
            std::unique_lock<std::mutex> guard (lock);
            ++calls;
            // Counts this call as running before comparing, under the lock. Two overlapping calls
            // would therefore record 2 even if both are still waiting to be let go.
            mostAtOnce = std::max (mostAtOnce, ++running);
            changed.notify_all();
            // Waiting gives up the lock, so further calls can come in and be counted while this
            // one is held. The predicate also covers wake-ups meant for waitForCalls, which shares
            // the same condition variable.
            changed.wait (guard, [this] { return released; });
            --running;
            // The guard lives until the result has been made, so calls let go together decode one
            // after another.
            return ArtworkCache::decodeTrackFile (file);
        };
    }

    void waitForCalls (int count)
    {
        // Blocks without pumping messages, so it returns only if the decoder is entered on another
        // thread.
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [&] { return calls >= count; });
    }

    void release()
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Stays true from here on, so a decoding started later passes straight through instead of
        // waiting again.
        released = true;
        changed.notify_all();
    }
};
} // namespace

//==================================================================================================
TEST (ArtworkCacheRemote, fetchesAUrlOnceForTwoRequestsAndScalesItTo128)
{
    FakeWeb web;
    // The longer side goes from 1024 to 128, an eighth, so the height goes from 512 to 64.
    web.answer = encoded (solidImage (1024, 512));
    ArtworkCache cache (web.fetcher());
    ChangeCounter changes;
    cache.addChangeListener (&changes);

    const juce::String url ("https://covers.example/a.png");
    EXPECT_TRUE (cache.remote (url).isNull());
    // Asked while the first request may still be under way: it must join that fetch and not start
    // a second one. The polling below asks many more times, and the count of 1 covers those calls
    // too.
    EXPECT_TRUE (cache.remote (url).isNull());
    ASSERT_TRUE (pumpUntil ([&] { return cache.remote (url).isValid(); }));

    const auto image = cache.remote (url);
    EXPECT_EQ (image.getWidth(), 128);
    EXPECT_EQ (image.getHeight(), 64);
    EXPECT_EQ (web.calls.load(), 1);
    // The broadcast may reach the listener later than the picture becomes available, so it is
    // waited for and not read straight away.
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));
    // The listener is declared after the cache and so is destroyed first. Without this the cache
    // would be left with a dangling pointer to it.
    cache.removeChangeListener (&changes);
}

TEST (ArtworkCacheRemote, remembersAFailureWithOneBroadcastAndNoRefetch)
{
    // Three ways to fail: no bytes at all, the first four bytes of a GIF header with nothing
    // behind them, and plain text, whose 13 bytes leave out the terminating zero.
    for (const auto& answer :
         {juce::MemoryBlock(), juce::MemoryBlock ("GIF8", 4), juce::MemoryBlock ("not a picture", 13)})
    {
        FakeWeb web;
        web.answer = answer;
        ArtworkCache cache (web.fetcher());
        ChangeCounter changes;
        cache.addChangeListener (&changes);

        const juce::String url ("http://covers.example/broken");
        EXPECT_TRUE (cache.remote (url).isNull());
        // A failure is announced as well, which is how the test knows that the fetch has ended,
        // since the picture stays null.
        ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));

        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE (cache.remote (url).isNull());
        // Gives a wrongly repeated fetch or a second broadcast time to show up before the counts
        // are checked.
        pumpFor (100);
        EXPECT_EQ (web.calls.load(), 1);
        EXPECT_EQ (changes.count, 1);
        cache.removeChangeListener (&changes);
    }
}

TEST (ArtworkCacheRemote, neverFetchesAddressesOtherThanHttpAndHttps)
{
    FakeWeb web;
    // A valid picture, so a null image below can only mean that the address was refused, not that
    // its bytes were bad.
    web.answer = encoded (solidImage (10, 10));
    ArtworkCache cache (web.fetcher());
    ChangeCounter changes;
    cache.addChangeListener (&changes);

    const juce::String urls[] = {"file:///etc/passwd", "ftp://covers.example/a.png", "covers.example/a.png",
                                 "javascript:alert(1)"};
    for (const auto& url : urls)
        EXPECT_TRUE (cache.remote (url).isNull());
    EXPECT_TRUE (cache.remote ({}).isNull());

    // At least one and not an exact number, because a ChangeBroadcaster may merge several pending
    // changes into one callback.
    ASSERT_TRUE (pumpUntil ([&] { return changes.count >= 1; }));
    pumpFor (100);
    for (const auto& url : urls)
        EXPECT_TRUE (cache.remote (url).isNull());
    EXPECT_EQ (web.calls.load(), 0);
    cache.removeChangeListener (&changes);
}

TEST (ArtworkCacheRemote, refusesPicturesDeclaringMoreThan8192PixelsASide)
{
    // The widest side allowed and the first one refused. A null image reports width 0, hence the
    // second expected value.
    for (const auto& [width, expectedWidth] : {std::pair {8192, 128}, std::pair {8193, 0}})
    {
        FakeWeb web;
        // One pixel high, so the declared width reaches the limit while the picture itself stays
        // small.
        web.answer = encoded (solidImage (width, 1));
        ArtworkCache cache (web.fetcher());
        ChangeCounter changes; // told once the fetch has ended, kept or refused
        cache.addChangeListener (&changes);
        const juce::String url ("https://covers.example/wide.png");
        (void) cache.remote (url);
        ASSERT_TRUE (pumpUntil ([&] { return changes.count >= 1; }));
        // The bytes were fetched in both cases, so the refusal comes from the size of the picture
        // and not from its address.
        EXPECT_EQ (web.calls.load(), 1);
        EXPECT_EQ (cache.remote (url).getWidth(), expectedWidth) << width;
        cache.removeChangeListener (&changes);
    }
}

TEST (ArtworkCacheRemote, emptiesAFullMapBeforeStoringTheNextArrival)
{
    FakeWeb web;
    web.answer = encoded (solidImage (4, 4));
    ArtworkCache cache (web.fetcher());
    auto url = [] (int i) { return "https://covers.example/" + juce::String (i); };

    // The last of these arrivals finds 600 entries and is still stored beside them, so all 601 are
    // available together. It takes one more to empty the map.
    for (int i = 0; i < 601; ++i)
        (void) cache.remote (url (i));
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            for (int i = 0; i < 601; ++i)
                if (cache.remote (url (i)).isNull())
                    return false;
            return true;
        },
        20000));
    // Each polling round asks for the URLs again, so this also shows that waiting and stored
    // entries start no further fetch.
    EXPECT_EQ (web.calls.load(), 601);

    // The arrival that finds 601 entries is then the only one: an earlier URL is fetched again.
    (void) cache.remote (url (601));
    ASSERT_TRUE (pumpUntil ([&] { return cache.remote (url (601)).isValid(); }));
    // This null answer is also the request that fetches the URL again: 601 first fetches, one for
    // URL 601 and this one make the 603 awaited below.
    EXPECT_TRUE (cache.remote (url (0)).isNull());
    ASSERT_TRUE (pumpUntil ([&] { return web.calls.load() == 603; }));
    ASSERT_TRUE (pumpUntil ([&] { return cache.remote (url (0)).isValid(); }));
}

TEST (ArtworkCacheRemote, dropsTheResultOfAFetchThatOutlivesTheCache)
{
    std::atomic<bool> started {false}, returned {false};
    const auto picture = encoded (solidImage (10, 10));
    // Held by pointer so that the test can destroy the cache while the fetch is still running.
    auto cache = std::make_unique<ArtworkCache> (
        [&] (const juce::String&, int)
        {
            started = true;
            // Deaf to the request itself, it answers only once the cache is going away.
            for (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob(); job != nullptr && !job->shouldExit();)
                juce::Thread::sleep (1);
            // Set only after the wait has ended, so finding it true after reset() proves that the
            // destructor stayed until the job was done.
            returned = true;
            return picture;
        });
    ChangeCounter changes;
    cache->addChangeListener (&changes);
    (void) cache->remote ("https://covers.example/slow.png");
    // The cache may go only once the job is running. A job still waiting in the queue could be
    // removed without ever setting returned.
    while (!started.load())
        juce::Thread::sleep (1);

    cache.reset();
    EXPECT_TRUE (returned.load()); // the job was waited for, not abandoned

    // Leaves time for a message the job may have posted late. The listener was not removed, so a
    // stray broadcast would be counted.
    pumpFor (300);
    EXPECT_EQ (changes.count, 0);
}

TEST (ArtworkCacheRemote, interruptsAFetchThatListensForItsJobToStop)
{
    std::atomic<bool> started {false}, interrupted {false};
    auto cache = std::make_unique<ArtworkCache> (
        [&] (const juce::String&, int)
        {
            started = true;
            // Endless but for the request to stop (the bound only keeps a broken cache from hanging the run).
            for (int waited = 0; waited < 600000; waited += 5)
            {
                if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob(); job != nullptr && job->shouldExit())
                {
                    // Set on this path alone: running out the bound of 120000 sleeps of 5 ms, ten
                    // minutes or more, leaves it false and fails the test.
                    interrupted = true;
                    return juce::MemoryBlock();
                }
                juce::Thread::sleep (5);
            }
            return juce::MemoryBlock();
        });
    (void) cache->remote ("https://covers.example/endless.png");
    while (!started.load())
        juce::Thread::sleep (1);

    cache.reset();
    EXPECT_TRUE (interrupted.load());
}

TEST (ArtworkCacheRemote, droppedCoverFetchesLetTheNextCoversThroughAndAreFetchedAgainWhenAskedFor)
{
    const auto picture = encoded (solidImage (10, 10));
    std::mutex startsLock;
    std::map<juce::String, int> starts;
    ArtworkCache cache (
        [&] (const juce::String& url, int)
        {
            {
                // The inner scope ends the lock before the long wait below. Held any longer, it
                // would block the other fetches and startsOf.
                const std::scoped_lock guard (startsLock);
                ++starts[url];
            }
            if (!url.contains ("/slow/"))
                return picture;
            // Deaf to everything but its job being stopped (the bound only keeps a broken cache from hanging the run).
            for (int waitedMs = 0; waitedMs < 60000; waitedMs += 2)
            {
                // An empty answer would normally count as a failure, but here the job was told to
                // stop, and the test expects such a URL to stay fetchable.
                if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob(); job != nullptr && job->shouldExit())
                    return juce::MemoryBlock();
                juce::Thread::sleep (2);
            }
            return picture;
        });
    const auto slow = [] (int index) { return "https://covers.example/slow/" + juce::String (index) + ".png"; };
    const auto startsOf = [&] (const juce::String& url)
    {
        // Needed for reading as well, because operator[] inserts a zero for a URL that has not
        // been started yet.
        const std::scoped_lock guard (startsLock);
        return starts[url];
    };

    // More covers than the pool has threads: every thread is held, the rest wait.
    for (int index = 0; index < 6; ++index)
        (void) cache.remote (slow (index));
    // Six covers are asked for and four start, one per thread. The last two stay queued, which is
    // what the final check on cover 5 relies on.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            return startsOf (slow (0)) + startsOf (slow (1)) + startsOf (slow (2)) + startsOf (slow (3)) +
                       startsOf (slow (4)) + startsOf (slow (5)) ==
                   4;
        }));

    // Has to stop the four running jobs as well as remove the two queued ones. Otherwise the next
    // cover would wait about a minute for a free thread.
    cache.dropPendingRemote();
    const juce::String next ("https://covers.example/next.png");
    (void) cache.remote (next);
    ASSERT_TRUE (pumpUntil ([&] { return cache.remote (next).isValid(); }));

    // A dropped cover did not fail: asked for again, it is fetched again.
    pumpPending();
    // Null because nothing was stored for the dropped cover. The call itself starts the second
    // fetch awaited below.
    EXPECT_TRUE (cache.remote (slow (0)).isNull());
    ASSERT_TRUE (pumpUntil ([&] { return startsOf (slow (0)) == 2; }));
    EXPECT_EQ (startsOf (slow (5)), 0) << "a waiting fetch was dropped before it started";
}

//==================================================================================================
TEST (ArtworkCacheScaling, keepsTheAspectRatioWithinTheLimit)
{
    // Width, height, limit, then the expected size. 300 x 200 in 256 gives 256 * 200 / 300 =
    // 170.67, rounded to 171. 100 x 80 already fits and is not enlarged. 5000 x 2 in 128 would be
    // 0.05 high and is kept at 1, so that the image does not vanish.
    const std::tuple<int, int, int, int, int> cases[] = {
        {1024, 512, 128, 128, 64}, {300, 200, 256, 256, 171}, {100, 80, 256, 100, 80},
        {200, 300, 256, 171, 256}, {5000, 2, 128, 128, 1},    {256, 256, 256, 256, 256},
    };
    for (const auto& [width, height, limit, expectedWidth, expectedHeight] : cases)
    {
        const auto scaled = ArtworkCache::scaledToFit (solidImage (width, height), limit);
        EXPECT_EQ (scaled.getWidth(), expectedWidth) << width << "x" << height;
        EXPECT_EQ (scaled.getHeight(), expectedHeight) << width << "x" << height;
    }
    EXPECT_TRUE (ArtworkCache::scaledToFit ({}, 128).isNull());
}

//==================================================================================================
TEST (ArtworkCacheTracks, looksAtTheFileOnceEveryThreeSeconds)
{
    FakeClock clock;
    // An empty fetch function will do, since these tests ask for track pictures only.
    ArtworkCache cache ({}, clock.clock());
    const auto track = trackWithId ("TRACK-1");

    ASSERT_TRUE (Library::saveArtwork (track.id, encoded (solidImage (300, 200)), true));
    auto image = settled (cache, track);
    EXPECT_EQ (image.getWidth(), 256);
    EXPECT_EQ (image.getHeight(), 171);

    // A replaced file is not seen by ten calls within 3 seconds, then it is.
    ASSERT_TRUE (Library::saveArtwork (track.id, encoded (solidImage (100, 80), true), true));
    // An hour ahead, so the new file's time differs from the old one's however coarsely the file
    // system stores times.
    Library::artworkFile (track.id).setLastModificationTime (juce::Time::getCurrentTime() +
                                                             juce::RelativeTime::hours (1));
    // The calls fall at 100.00, 100.29 and so on up to 102.61, all less than 3 seconds after the
    // file was looked at.
    for (int i = 0; i < 10; ++i, clock.seconds += 0.29)
        EXPECT_EQ (cache.forTrack (track).getWidth(), 256) << i;
    // 3.01 seconds after the first look, so the file is due to be checked again.
    clock.seconds = 103.01;
    EXPECT_EQ (settled (cache, track).getWidth(), 100);

    // A deleted file gives the placeholder within 3 seconds.
    ASSERT_TRUE (Library::artworkFile (track.id).deleteFile());
    // 1.99 seconds after the look at 103.01, so the picture is still shown although its file is
    // gone. At 106.1 it is 3.09 seconds, and the loss is noticed.
    clock.seconds = 105.0;
    EXPECT_TRUE (cache.forTrack (track).isValid());
    clock.seconds = 106.1;
    EXPECT_TRUE (cache.forTrack (track).isNull());
}

TEST (ArtworkCacheTracks, readsTheFileAtOnceAfterForget)
{
    FakeClock clock;
    ArtworkCache cache ({}, clock.clock());
    const auto track = trackWithId ("TRACK-2");

    EXPECT_TRUE (settled (cache, track).isNull());
    ASSERT_TRUE (Library::saveArtwork (track.id, encoded (solidImage (64, 64)), true));
    // The clock has not moved, so the earlier finding that there is no file still stands although
    // one now exists.
    EXPECT_TRUE (settled (cache, track).isNull());

    // Drops that remembered finding, so the next call goes to the file without waiting for the 3
    // seconds to pass.
    cache.forget (track.id);
    EXPECT_EQ (settled (cache, track).getWidth(), 64);
}

TEST (ArtworkCacheTracks, decodesAFailedPictureAgainOnlyWhenItsFileChanges)
{
    FakeClock clock;
    ArtworkCache cache ({}, clock.clock());
    const auto track = trackWithId ("TRACK-3");

    // A damaged picture exactly as long as the good one that will replace it.
    const auto good = encoded (solidImage (20, 10), true);
    juce::MemoryBlock broken (good.getSize(), true);
    broken.fillWith (' ');
    // The block starts with the bytes of a JPEG header but holds no picture. The 22 bytes are the
    // 21 characters and the terminating zero, and spaces fill the rest up to the good picture's
    // length.
    broken.copyFrom ("\xff\xd8\xff\xe0 broken jpeg data", 0, 22);
    ASSERT_TRUE (Library::saveArtwork (track.id, broken, true));
    const auto file = Library::artworkFile (track.id);
    const auto time = file.getLastModificationTime();
    EXPECT_TRUE (settled (cache, track).isNull());

    // Same size and modification time: the failure stands however often it is asked for.
    ASSERT_TRUE (file.replaceWithData (good.getData(), good.getSize()));
    ASSERT_TRUE (file.setLastModificationTime (time));
    // Steps of 3.5 seconds pass the interval each time, so every call may check the file again and
    // must still find it unchanged.
    for (int i = 0; i < 5; ++i, clock.seconds += 3.5)
    {
        EXPECT_TRUE (cache.forTrack (track).isNull()) << i;
        // Shows that no new attempt was even started, which a null image alone would not tell.
        EXPECT_FALSE (cache.isDecoding (track.id)) << i;
    }

    // Only the time changes here, the good bytes being in place already, so the new time alone
    // must bring about the decoding.
    ASSERT_TRUE (file.setLastModificationTime (time + juce::RelativeTime::seconds (10.0)));
    clock.seconds += 3.5;
    EXPECT_EQ (settled (cache, track).getWidth(), 20);
}

TEST (ArtworkCacheTracks, decodesOnAWorkerShowsThePlaceholderMeanwhileAndNeverTheSameFileTwiceAtOnce)
{
    FakeClock clock;
    HeldDecoder held;
    ArtworkCache cache ({}, clock.clock(), held.decoder());
    ChangeCounter changes;
    cache.addChangeListener (&changes);
    const auto track = trackWithId ("TRACK-5");
    ASSERT_TRUE (Library::saveArtwork (track.id, encoded (solidImage (40, 30)), true));

    // The first call only queues the decoding: the placeholder until it arrives.
    EXPECT_TRUE (cache.forTrack (track).isNull());
    // Makes sure the worker is inside the decoder, so the calls that follow really meet a decoding
    // in progress.
    held.waitForCalls (1);
    EXPECT_TRUE (cache.isDecoding (track.id));

    // Asked again after the interval, and after the entry was forgotten: still one decoding of the file.
    clock.seconds += 3.5;
    EXPECT_TRUE (cache.forTrack (track).isNull());
    cache.forget (track.id);
    // forget() removed the entry but not the running job, so this call must not queue a second
    // decoding beside it.
    EXPECT_TRUE (cache.forTrack (track).isNull());
    pumpPending();
    // Nothing has arrived while the decoder is held, so the listener must not have been told
    // anything yet.
    EXPECT_EQ (changes.count, 0);

    held.release();
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }));
    // The forgotten entry's result is not trusted: the next call decodes the file once more, after the first.
    EXPECT_EQ (settled (cache, track).getWidth(), 40);
    EXPECT_EQ (settled (cache, track).getWidth(), 40);
    cache.removeChangeListener (&changes);
    // The counters belong to the decoder's lock, so they are read under it like everywhere else.
    const std::lock_guard<std::mutex> guard (held.lock);
    EXPECT_EQ (held.mostAtOnce, 1);
    // At most two: the one held across forget(), whose result may be discarded, and one more after
    // it.
    EXPECT_LE (held.calls, 2);
}

TEST (ArtworkCacheTracks, keepsItsPicturesWithinTheBoundDroppingTheLeastRecentlyUsed)
{
    FakeClock clock;
    ArtworkCache cache ({}, clock.clock());
    std::vector<Track> shown;
    for (int i = 0; i < 8; ++i)
    {
        shown.push_back (trackWithId ("PAGED-" + juce::String (i)));
        ASSERT_TRUE (Library::saveArtwork (shown.back().id, encoded (solidImage (600, 600)), true));
    }

    ASSERT_TRUE (settled (cache, shown[0]).isValid());
    // Measured while a single picture is stored. All eight are 600 x 600, scaled to 256 x 256, so
    // this is the size of each one.
    const auto onePicture = cache.trackImageBytes();
    // At least three bytes a pixel, 196608 in all, so the count covers the pixels and not just the
    // entries.
    ASSERT_GE (onePicture, std::size_t (256 * 256 * 3));
    // Room for exactly three pictures, so the fourth to arrive must push one out.
    cache.trackImageCacheBytes = 3 * onePicture;

    // Paging on while the first track stays in view: it is the one kept, the others come and go.
    for (size_t i = 1; i < shown.size(); ++i)
    {
        EXPECT_TRUE (settled (cache, shown[i]).isValid()) << i;
        // Marks the first track as just used. When picture 3 arrives, picture 1 is therefore the
        // one used longest ago and is dropped, and the loop ends with 0, 6 and 7 kept.
        EXPECT_TRUE (cache.forTrack (shown[0]).isValid()) << i;
        EXPECT_LE (cache.trackImageBytes(), cache.trackImageCacheBytes) << i;
    }

    EXPECT_TRUE (cache.forTrack (shown[0]).isValid());
    // No decoding was started, so the picture came from memory and had not been dropped and read
    // again.
    EXPECT_FALSE (cache.isDecoding (shown[0].id));
    EXPECT_TRUE (cache.forTrack (shown[7]).isValid());

    // A dropped picture is read again when it is next asked for.
    EXPECT_TRUE (cache.forTrack (shown[1]).isNull());
    // The null answer above came from a call that also queued the file to be read.
    EXPECT_TRUE (cache.isDecoding (shown[1].id));
    EXPECT_TRUE (settled (cache, shown[1]).isValid());
    EXPECT_LE (cache.trackImageBytes(), cache.trackImageCacheBytes);

    // Forgetting a track gives its bytes back.
    const auto before = cache.trackImageBytes();
    cache.forget (shown[1].id);
    EXPECT_EQ (cache.trackImageBytes(), before - onePicture);
}

TEST (ArtworkCacheTracks, givesNothingForTracksWithoutUsableFiles)
{
    ArtworkCache cache;
    // Two of these ids would lead out of a folder if used in a path, and the last is an ordinary
    // one that no picture was saved for.
    for (const auto* id : {"", "..", "../x", "NO-ARTWORK"})
        EXPECT_TRUE (cache.forTrack (trackWithId (id)).isNull()) << id;
}

//==================================================================================================
TEST (ArtworkCachePainting, paintsThePlaceholderWithRoundedCornersRingsAndADot)
{
    // Cleared to transparent, so pixels the drawing leaves out keep an alpha near 0.
    juce::Image canvas (juce::Image::ARGB, 48, 48, true);
    {
        // The inner scope destroys the Graphics before the pixels are read, so the drawing is
        // complete by then.
        juce::Graphics g (canvas);
        ArtworkCache::draw (g, {0.0f, 0.0f, 48.0f, 48.0f}, {});
    }

    const juce::Colour surface (artworkColours::surface), textDim (artworkColours::textDim);
    EXPECT_LT (canvas.getPixelAt (0, 0).getAlpha(), 40); // corner 5.76 cut away
    EXPECT_LT (canvas.getPixelAt (1, 1).getAlpha(), 128);
    EXPECT_EQ (argb (canvas, 0, 24), surface.getARGB()); // the fill reaches the edges
    EXPECT_EQ (argb (canvas, 24, 0), surface.getARGB());
    // Near the right edge but just above the bottom corner, whose curve begins at 48 - 5.76 =
    // 42.24.
    EXPECT_EQ (argb (canvas, 46, 40), surface.getARGB());

    EXPECT_GT (red (canvas, 24, 24), 0x70);               // the dot, radius 1.92
    // Distances run from the centre at 24, so this pixel lies 4 to 5 out: past the dot's 1.92 and
    // short of the inner ring, which starts at 7.44 - 0.48 = 6.96.
    EXPECT_EQ (argb (canvas, 28, 24), surface.getARGB()); // between the dot and the inner ring
    EXPECT_EQ (argb (canvas, 33, 24), surface.getARGB()); // between the rings
    EXPECT_EQ (argb (canvas, 39, 24), surface.getARGB()); // outside the outer ring

    // The outer ring at radius 12 (thickness 1.6) and the inner one at 7.44 (thickness 0.96).
    EXPECT_GT (std::max (red (canvas, 35, 24), red (canvas, 36, 24)), 0x60);
    // The ring covers 11.2 to 12.8 from the centre, that is 35.2 to 36.8, and so only part of
    // pixels 35 and 36. Taking the brighter one keeps the check independent of how the edge is
    // smoothed.
    EXPECT_GT (std::max (red (canvas, 24, 35), red (canvas, 24, 36)), 0x60);
    EXPECT_GT (std::max (red (canvas, 31, 24), red (canvas, 30, 24)), 0x38);
    // Above the centre the inner ring runs from 16.08 to 17.04, so nearly all of it falls in pixel
    // 16.
    EXPECT_GT (std::max (red (canvas, 24, 16), red (canvas, 24, 17)), 0x38);
    EXPECT_LE (red (canvas, 24, 24), textDim.getRed());

    // Nothing drawn just inside and outside each ring.
    for (int x : {26, 29, 32, 34, 37})
        EXPECT_LE (red (canvas, x, 24), surface.getRed() + 4) << x;
}

TEST (ArtworkCachePainting, fillsTheRoundedAreaWithTheImageCroppedAndCentred)
{
    juce::Image picture = solidImage (100, 50, juce::Colours::blue);
    // Filling 48 x 48 scales the picture by 48 / 50 to 96 x 48, which cuts 24 pixels, or 25 of the
    // picture's own, from each side. The 10 green columns go with them.
    picture.clear ({0, 0, 10, 50}, juce::Colours::green); // cut off: the sides overflow
    juce::Image canvas (juce::Image::ARGB, 48, 48, true);
    {
        juce::Graphics g (canvas);
        ArtworkCache::draw (g, {0.0f, 0.0f, 48.0f, 48.0f}, picture);
    }

    // The centre and a point near each edge. Had the picture been squeezed instead of cropped, the
    // green would cover the first 4.8 pixels and show at x = 1.
    for (auto [x, y] : {std::pair {24, 24}, {1, 24}, {46, 24}, {24, 1}, {24, 46}})
        EXPECT_EQ (argb (canvas, x, y), juce::Colours::blue.getARGB()) << x << "," << y;
    EXPECT_LT (canvas.getPixelAt (0, 0).getAlpha(), 40);
    EXPECT_LT (canvas.getPixelAt (47, 47).getAlpha(), 40);
}

TEST (ArtworkCacheInstance, isOneProcessWideObject)
{
    auto* first = ArtworkCache::getInstance();
    ASSERT_NE (first, nullptr);
    // Addresses are compared because a second cache, even with equal contents, would fetch and
    // decode the same pictures again.
    EXPECT_EQ (ArtworkCache::getInstance(), first);
}
