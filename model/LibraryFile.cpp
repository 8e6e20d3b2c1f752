#include "model/LibraryFile.h"

#include "model/JsonNesting.h"
#include "model/JsonValues.h"
#include "model/JsonWriter.h"
#include "model/MixJson.h"
#include "model/TrackJson.h"

#include <filesystem>

namespace tarnwick
{
namespace
{
const juce::Identifier versionKey ("version"), tracksKey ("tracks"), mixesKey ("mixes");

constexpr int writtenVersion = 1;
constexpr int writeBufferBytes = 16384;
constexpr int renameAttempts = 5;
constexpr int renamePauseMs = 100;

// Our own documents nest about ten levels deep; the parser recurses once per level (see JsonNesting.h).
constexpr int deepestNesting = 256;
} // namespace

LibraryFileContents readLibraryText (const juce::String& text)
{
    LibraryFileContents contents;
    if (text.trim().isEmpty())
        return contents;

    // A byte-order mark that an editor may have put in front.
    if (text[0] == 0xFEFF)
        return readLibraryText (text.substring (1));

    if (json::nestsDeeperThan (text, deepestNesting))
    {
        contents.problem = "it nests deeper than " + juce::String (deepestNesting) + " levels";
        return contents;
    }

    juce::var document;
    if (const auto parsed = juce::JSON::parse (text, document); parsed.failed())
    {
        contents.problem = "it is not valid JSON (" + parsed.getErrorMessage() + ")";
        return contents;
    }
    if (document.getDynamicObject() == nullptr) // an array counts as an object to juce::var
    {
        contents.problem = "it holds no JSON object";
        return contents;
    }

    // A newer program's file is read as far as this one understands it, but kept before it is replaced.
    if (json::hasProperty (document, versionKey))
        if (const auto version = json::toNumber (json::property (document, versionKey)); version > writtenVersion)
            contents.problem = "it was written as version " + json::toText (json::property (document, versionKey));

    const auto& tracks = json::property (document, tracksKey);
    if (const auto* array = tracks.getArray())
    {
        contents.tracks.reserve (static_cast<size_t> (array->size()));
        for (const auto& track : *array)
            contents.tracks.push_back (trackFromJson (track));
    }
    else if (json::hasProperty (document, tracksKey) && contents.problem.isEmpty())
        contents.problem = "its \"tracks\" is not a list";

    const auto& mixes = json::property (document, mixesKey);
    if (const auto* array = mixes.getArray())
    {
        contents.mixes.reserve (static_cast<size_t> (array->size()));
        for (const auto& mix : *array)
            contents.mixes.push_back (mixFromJson (mix));
    }
    else if (json::hasProperty (document, mixesKey) && contents.problem.isEmpty())
        contents.problem = "its \"mixes\" is not a list";

    return contents;
}

LibraryFileContents readLibraryFile (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};

    juce::FileInputStream in (file);
    juce::MemoryBlock data;
    if (in.openedOk())
        in.readIntoMemoryBlock (data);

    if (!in.openedOk() || static_cast<juce::int64> (data.getSize()) != file.getSize())
    {
        LibraryFileContents contents;
        contents.problem = "it could not be read (" + in.getStatus().getErrorMessage() + ")";
        return contents;
    }

    // UTF-8, with a byte-order mark skipped should an editor have added one.
    return readLibraryText (juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize())));
}

juce::var libraryDocument (const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    juce::Array<juce::var> trackObjects;
    trackObjects.ensureStorageAllocated (static_cast<int> (tracks.size()));
    for (const auto& track : tracks)
        trackObjects.add (trackToJson (track));

    juce::Array<juce::var> mixObjects;
    mixObjects.ensureStorageAllocated (static_cast<int> (mixes.size()));
    for (const auto& mix : mixes)
        mixObjects.add (mixToJson (mix));

    auto document = json::newObject();
    json::set (document, versionKey, writtenVersion);
    json::set (document, tracksKey, std::move (trackObjects));
    json::set (document, mixesKey, std::move (mixObjects));
    return document;
}

juce::MemoryBlock libraryFileBytes (const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    // The writer ends every line with CR LF (line ends inside texts are escaped), so this one closes the last.
    juce::MemoryOutputStream out (64 * 1024 + tracks.size() * 1024);
    writeJson (out, libraryDocument (tracks, mixes));
    out << "\r\n";
    return out.getMemoryBlock();
}

juce::Result writeLibraryFile (const juce::File& file, const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    const auto bytes = libraryFileBytes (tracks, mixes);

    // "library_temp<hex>.json" in the same folder, deleted again by its destructor if it is still there.
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile(), writeBufferBytes);
        if (out.failedToOpen())
            return juce::Result::fail ("couldn't create " + temporary.getFile().getFullPathName() + ": " +
                                       out.getStatus().getErrorMessage());

        const bool written = out.write (bytes.getData(), bytes.getSize());
        out.flush(); // also waits until the data is on the disk, before the rename makes it the library
        if (!written || out.getStatus().failed())
            return juce::Result::fail ("couldn't write " + temporary.getFile().getFullPathName() + ": " +
                                       out.getStatus().getErrorMessage());
    }

    // A rename only, never the framework's fallback of copying into the target, which could leave it cut
    // short. A few attempts, for a reader that briefly holds the file on some systems.
    const std::filesystem::path from (temporary.getFile().getFullPathName().toStdString());
    const std::filesystem::path to (file.getFullPathName().toStdString());
    std::error_code error;
    for (int attempt = 0; attempt < renameAttempts; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (renamePauseMs);
        std::filesystem::rename (from, to, error);
        if (!error)
            return juce::Result::ok();
    }
    return juce::Result::fail ("couldn't replace " + file.getFullPathName() + " with the new version (" +
                               juce::String (error.message()) + ")");
}

juce::Result keepCopyOfLibraryFile (const juce::File& file, juce::File& copy)
{
    const auto baseName = file.getFileName() + ".bad-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    copy = file.getSiblingFile (baseName);
    for (int attempt = 2; copy.exists(); ++attempt)
        copy = file.getSiblingFile (baseName + "-" + juce::String (attempt));

    if (!file.copyFileTo (copy))
        return juce::Result::fail ("couldn't copy it to " + copy.getFullPathName());
    return juce::Result::ok();
}
} // namespace tarnwick
