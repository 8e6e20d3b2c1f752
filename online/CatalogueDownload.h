// Writing catalogue audio to disk: a whole answer streamed into a partial file that becomes the target only
// when complete, and a result's full file under a readable, unique name. The import and the sound pads
// download results; the preview fills its cache. Blocking, on the caller's background thread.
#pragma once

#include "online/CatalogueRequest.h"
#include "online/OnlineTrack.h"

#include <juce_core/juce_core.h>

namespace tarnwick::online
{
inline constexpr int downloadTimeoutMs = 30000;
/** A download may take as long as it needs while it keeps arriving; 30 s without progress fail it. */
inline constexpr TimeLimits downloadLimits {downloadTimeoutMs, 0};
/** What a download that ran out of its whole time limit fails with. */
inline constexpr const char* downloadTooSlowText = "The download took too long.";

/** Streams `address` into `target` through a partial file beside it (the target's name, ".tarnwick-", this
    process's id and ".part", with ".<n>" after the target's name while another download holds that name),
    replacing an existing target once the body is
    complete. `sizeLimit` above 0 ends the body after the read that reaches it (the preview cap); otherwise a
    body that ends before its announced length, a read error, or a body that stops making progress within
    `limits` ("The download was interrupted.") is a failure, and so is one still arriving when the limit on the
    whole download runs out (downloadTooSlowText). The cancel check is asked before every read and
    while a read is blocked. Throws OnlineMusicError; on every failure except a failed final move, no partial
    file is left, and nothing is written before the answer's head has arrived. */
void downloadToFile (const juce::String& address, const juce::File& target, juce::int64 sizeLimit,
                     const CancelCheck& cancelled, TimeLimits limits = downloadLimits);

/** The most a download may hold: a larger body fails with `message` and leaves no file, or, with `cutAtCap`, is
    cut after the read that reaches the cap and kept (a preview, whatever length it claims). 0 bytes: no cap. */
struct SizeCap
{
    juce::int64 bytes = 0;
    juce::String message;
    bool cutAtCap = false;

    static SizeCap cutAt (juce::int64 capBytes) { return {capBytes, {}, true}; }
};

/** Downloads the result's full file into `folder` under "<artist> - <title>.<format>", or with " 2", " 3"...
    before the extension when that name, or a partial file of it, is taken (by anything, a link that points
    nowhere included). A name is claimed by creating its partial file exclusively, so concurrent downloads
    never share one; a name taken while the body arrived passes the file to the next free one. Returns the
    file. Throws OnlineMusicError ("The artist doesn't allow downloads of this track." without a download
    address), the cap's message for a body announced or found larger than a cap that does not cut, and the
    messages of downloadToFile. */
juce::File downloadTrack (const OnlineTrack& track, const juce::File& folder, const CancelCheck& cancelled,
                          const SizeCap& cap = {}, TimeLimits limits = downloadLimits);

/** Deletes the partial files that downloads of processes no longer running left in the folder and in the
    folders directly inside it (a download killed mid-way). Partial files of running copies, and files that are
    not ours, stay. Called once at start-up. */
void removeDownloadLeftovers (const juce::File& folder);

/** The file-name stem of a result: artist, " - " and title, made safe by fileNameStemFromText. */
juce::String downloadFileStem (const OnlineTrack& track);
} // namespace tarnwick::online
