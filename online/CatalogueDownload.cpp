#include "online/CatalogueDownload.h"

#include "model/FileNaming.h"
#include "online/CatalogueRequest.h"
#include "online/HttpResponseStream.h"
#include "platform/FileClaims.h"
#include "platform/UserFolders.h"

namespace tarnwick::online
{
namespace
{
constexpr int readBufferBytes = 65536;
constexpr size_t writeBufferBytes = 16384;
constexpr int largestNameAttempts = 10000;

[[noreturn]] void throwCouldNotWriteTo (const juce::File& folder)
{
    throw OnlineMusicError ("Couldn't write to " + folder.getFullPathName());
}

void createFolder (const juce::File& folder)
{
    // Downloads side by side may make the same folders at once.
    if (!platform::createFolderWithParents (folder))
        throwCouldNotWriteTo (folder);
}

/** The format as a file extension: lower-case letters and digits only, so catalogue text cannot add a path. */
juce::String extensionFor (const juce::String& format)
{
    return format.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789").substring (0, 16);
}

/** A partial file this download created; deleted when the download fails, unless it is released. */
class ClaimedPartial final
{
public:
    explicit ClaimedPartial (juce::File claimed)
        : file (std::move (claimed))
    {
    }

    ~ClaimedPartial()
    {
        if (owned)
            file.deleteFile();
    }

    const juce::File& getFile() const noexcept { return file; }
    /** The partial is no longer ours to delete (it was moved, or is left on purpose). */
    void release() noexcept { owned = false; }

private:
    juce::File file;
    bool owned = true;

    JUCE_DECLARE_NON_COPYABLE (ClaimedPartial)
};

// A partial file carries the id of the process that downloads into it, so that a later start can tell the
// leftovers of one that was killed from the partial files of a copy still running (and from anyone else's).
const juce::String partialMarker (".tarnwick-");
const juce::String partialExtension (".part");

/** "<name>.tarnwick-<this process>.part": the partial file of a download of this process into `name`. */
juce::String partialNameFor (const juce::String& name)
{
    return name + partialMarker + juce::String (platform::currentProcessId()) + partialExtension;
}

/** The id of the process whose partial file this is, or 0 when the name is no partial file of ours. */
int partialOwner (const juce::String& name)
{
    if (!name.endsWith (partialExtension) || !name.contains (partialMarker))
        return 0;
    const auto digits =
        name.dropLastCharacters (partialExtension.length()).fromLastOccurrenceOf (partialMarker, false, false);
    return digits.isNotEmpty() && digits.length() < 10 && digits.containsOnly ("0123456789") ? digits.getIntValue() : 0;
}

void removePartialLeftoversIn (const juce::File& folder)
{
    for (const auto& file :
         folder.findChildFiles (juce::File::findFiles, false, "*" + partialMarker + "*" + partialExtension))
    {
        const auto owner = partialOwner (file.getFileName());
        if (owner > 0 && owner != platform::currentProcessId() && !platform::processIsRunning (owner) &&
            platform::isOwnFile (file))
            file.deleteFile();
    }
}

/** Claims the target's partial name, or "<target>.<n>" + the partial ending while another download of this
    process holds that name. */
std::unique_ptr<ClaimedPartial> claimPartialFor (const juce::File& target)
{
    for (int attempt = 1; attempt <= largestNameAttempts; ++attempt)
    {
        const auto name =
            partialNameFor (target.getFileName() + (attempt == 1 ? juce::String() : "." + juce::String (attempt)));
        const auto partial = target.getSiblingFile (name);
        switch (platform::createFileExclusively (partial))
        {
            case platform::ClaimResult::created:
                return std::make_unique<ClaimedPartial> (partial);
            case platform::ClaimResult::taken:
                continue;
            case platform::ClaimResult::failed:
                throwCouldNotWriteTo (target.getParentDirectory());
        }
    }
    throwCouldNotWriteTo (target.getParentDirectory());
}

/** Streams the body into the claimed partial file; on any failure the partial is deleted and the error thrown. */
void receiveBody (juce::InputStream& body, ClaimedPartial& partial, juce::int64 sizeLimit, const CancelCheck& cancelled,
                  const SizeCap& cap = {})
{
    juce::int64 total = 0;
    bool limitReached = false;
    {
        juce::FileOutputStream out (partial.getFile(), writeBufferBytes);
        if (!out.openedOk())
            throwCouldNotWriteTo (partial.getFile().getParentDirectory());

        juce::HeapBlock<char> buffer (readBufferBytes);
        for (;;)
        {
            if (cancelled && cancelled())
                throw OnlineMusicError ("Cancelled");

            const int got = body.read (buffer.get(), readBufferBytes);
            if (got < 0)
            {
                if (cancelled && cancelled())
                    throw OnlineMusicError ("Cancelled");
                if (const auto* http = dynamic_cast<const HttpResponseStream*> (&body);
                    http != nullptr && http->hasRunOutOfTotalTime())
                    throw OnlineMusicError (downloadTooSlowText);
                throw OnlineMusicError ("The download was interrupted.");
            }
            if (got == 0)
                break; // the stream ends only at the end of the body; a failure reads as -1

            if (!out.write (buffer.get(), (size_t) got))
                throw OnlineMusicError ("Couldn't save the download (disk full?).");
            total += got;
            if (cap.bytes > 0 && total > cap.bytes)
                throw OnlineMusicError (cap.message);
            if (sizeLimit > 0 && total >= sizeLimit)
            {
                limitReached = true;
                break;
            }
        }

        out.flush();
        if (out.getStatus().failed())
            throw OnlineMusicError ("Couldn't save the download (disk full?).");
    }

    if (total == 0)
        throw OnlineMusicError ("The download was empty.");
    if (const auto announced = body.getTotalLength(); !limitReached && announced >= 0 && total < announced)
        throw OnlineMusicError ("The download was interrupted.");
}
} // namespace

void downloadToFile (const juce::String& address, const juce::File& target, juce::int64 sizeLimit,
                     const CancelCheck& cancelled, TimeLimits limits)
{
    auto body =
        openStream (juce::URL::createWithoutParsing (address), false, limits.waitMs, {}, cancelled, limits.totalMs);

    createFolder (target.getParentDirectory());
    auto partial = claimPartialFor (target);
    receiveBody (*body, *partial, sizeLimit, cancelled);
    body.reset(); // the connection is not needed while the file is moved

    if (!partial->getFile().moveFileTo (target))
    {
        partial->release(); // the complete body stays on disk rather than being lost
        throw OnlineMusicError ("Couldn't save " + target.getFileName());
    }
    partial->release();
}

juce::String downloadFileStem (const OnlineTrack& track)
{
    return fileNameStemFromText (track.artist + " - " + track.title);
}

juce::File downloadTrack (const OnlineTrack& track, const juce::File& folder, const CancelCheck& cancelled,
                          const SizeCap& cap, TimeLimits limits)
{
    if (track.downloadUrl.isEmpty())
        throw OnlineMusicError ("The artist doesn't allow downloads of this track.");

    const auto stem = downloadFileStem (track);
    const auto extension = extensionFor (track.format);
    const auto nameFor = [&] (int counter)
    {
        return folder.getChildFile (
            fileNameWithin (stem, counter == 1 ? juce::String() : " " + juce::String (counter), extension));
    };

    // Connect first, so that a result whose host cannot be reached leaves the disk untouched.
    auto body = openStream (juce::URL::createWithoutParsing (track.downloadUrl), false, limits.waitMs, {}, cancelled,
                            limits.totalMs);
    if (cap.bytes > 0 && !cap.cutAtCap && body->getTotalLength() > cap.bytes)
        throw OnlineMusicError (cap.message); // announced too large: nothing is written
    createFolder (folder);

    // A name is ours once its partial file was created exclusively and nothing took the name meanwhile. Names
    // are tested without following links, so a link that points nowhere counts as taken.
    std::unique_ptr<ClaimedPartial> partial;
    juce::File target;
    int counter = 0;
    while (partial == nullptr)
    {
        if (++counter > largestNameAttempts)
            throwCouldNotWriteTo (folder);

        target = nameFor (counter);
        const auto partialFile = target.getSiblingFile (partialNameFor (target.getFileName()));
        if (platform::isNameTaken (target) || platform::isNameTaken (partialFile))
            continue;

        switch (platform::createFileExclusively (partialFile))
        {
            case platform::ClaimResult::created:
                partial = std::make_unique<ClaimedPartial> (partialFile);
                if (platform::isNameTaken (target))
                    partial.reset(); // finished by another download between the two checks: ours to delete
                break;
            case platform::ClaimResult::taken:
                break;
            case platform::ClaimResult::failed:
                throwCouldNotWriteTo (folder);
        }
    }

    if (cap.cutAtCap)
        receiveBody (*body, *partial, cap.bytes, cancelled);
    else
        receiveBody (*body, *partial, 0, cancelled, cap);
    body.reset();

    // Something may have taken the name while the body arrived: the file moves on to the next free name.
    while (!platform::moveFileWithoutReplacing (partial->getFile(), target))
    {
        if (!platform::isNameTaken (target) || ++counter > largestNameAttempts)
        {
            partial->release(); // the complete body stays on disk rather than being lost
            throw OnlineMusicError ("Couldn't save " + target.getFileName());
        }
        target = nameFor (counter);
    }
    partial->release();
    return target;
}

void removeDownloadLeftovers (const juce::File& folder)
{
    if (!folder.isDirectory())
        return;
    removePartialLeftoversIn (folder);
    for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false))
        removePartialLeftoversIn (child);
}
} // namespace tarnwick::online
