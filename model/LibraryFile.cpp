#include "model/LibraryFile.h"

#include "model/JsonWriter.h"
#include "model/LibraryFileReading.h"
#include "model/MixJson.h"
#include "model/TrackJson.h"
#include "model/UnreadableData.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace tarnwick
{
namespace
{
using libraryreading::mixesKey;
using libraryreading::tracksKey;
using libraryreading::versionKey;
using libraryreading::writtenVersion;

constexpr int writeBufferBytes = 16384;
constexpr int renameAttempts = 5;
constexpr int renamePauseMs = 100;

bool isWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool startsWith (const char* data, std::size_t size, std::initializer_list<unsigned char> prefix)
{
    return size >= prefix.size() &&
           std::equal (prefix.begin(), prefix.end(), reinterpret_cast<const unsigned char*> (data));
}

// `padded`: the bytes after `size` may be read (at least simdjson::SIMDJSON_PADDING of them), so the parser
// reads the text where it is instead of copying it first.
LibraryFileContents readUtf8 (const char* data, std::size_t size, bool mayRepairText, bool padded = false)
{
    if (std::all_of (data, data + size, isWhiteSpace))
        return {};

    std::optional<simdjson::padded_string> copy;
    if (!padded)
        data = copy.emplace (data, size).data();

    if (auto contents = libraryreading::readValueByValue (data, size))
        return std::move (*contents);

    simdjson::error_code error;
    auto contents = libraryreading::readWholeDocument (data, size, error);
    if (error == simdjson::UTF8_ERROR && mayRepairText)
    {
        // Bytes that are no UTF-8 (a title saved as Latin-1 by an editor) are decoded leniently, character
        // by character as the framework's reader did, rather than losing the whole library.
        const auto text = juce::String::fromUTF8 (data, static_cast<int> (size));
        juce::MemoryOutputStream repaired (size + 16);
        for (auto c = text.getCharPointer(); !c.isEmpty();)
            repaired.appendUTF8Char (c.getAndAdvance());
        return readUtf8 (static_cast<const char*> (repaired.getData()), repaired.getDataSize(), false);
    }
    return contents;
}
} // namespace

namespace
{
LibraryFileContents readBytes (const char* data, std::size_t size, bool padded)
{

    // A file an editor saved as UTF-16, with its byte-order mark, is turned into UTF-8 first.
    if (startsWith (data, size, {0xff, 0xfe}) || startsWith (data, size, {0xfe, 0xff}))
    {
        const auto text = juce::String::createStringFromData (data, static_cast<int> (size));
        return readUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
    }

    // The text ends at a zero byte, as it always has: a file whose end was filled with zeros by a crash
    // still reads.
    if (const auto* zero = static_cast<const char*> (std::memchr (data, 0, size)))
        size = static_cast<std::size_t> (zero - data);

    // A byte-order mark that an editor may have put in front.
    if (startsWith (data, size, {0xef, 0xbb, 0xbf}))
        return readUtf8 (data + 3, size - 3, true, padded);
    return readUtf8 (data, size, true, padded);
}
} // namespace

LibraryFileContents readLibraryBytes (const void* bytes, std::size_t size)
{
    return readBytes (static_cast<const char*> (bytes), size, false);
}

LibraryFileContents readLibraryText (const juce::String& text)
{
    return readLibraryBytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

LibraryFileContents readLibraryFile (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};

    // A window at a time, the way every library this program writes can be read.
    {
        juce::FileInputStream in (file);
        if (in.openedOk())
            if (auto contents = libraryreading::readValueByValue (in))
                return std::move (*contents);
    }

    // Otherwise read once, straight into a buffer the parser can use as it is: a large library is never
    // copied.
    juce::FileInputStream in (file);
    const auto size = file.getSize();
    simdjson::padded_string data (static_cast<std::size_t> (std::max<juce::int64> (size, 0)));
    auto& stream = static_cast<juce::InputStream&> (in); // its read takes any size
    const bool read =
        in.openedOk() && size >= 0 && stream.read (data.data(), static_cast<size_t> (size)) == size && in.isExhausted();
    if (!read)
    {
        LibraryFileContents contents;
        contents.problem = "it could not be read (" + in.getStatus().getErrorMessage() + ")";
        return contents;
    }
    return readBytes (data.data(), data.size(), true);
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
    json::set (document, versionKey.id, writtenVersion);
    json::set (document, tracksKey.id, std::move (trackObjects));
    json::set (document, mixesKey.id, std::move (mixObjects));
    return document;
}

namespace
{
constexpr const char* libraryLineEnd = "\r\n";
constexpr int memberIndent = 2, elementIndent = 4;

// One list member of the document, written element by element as writeJson would write the whole list:
// only one element's value exists at a time.
template <typename Element, typename ToJson>
void writeList (juce::OutputStream& out, const json::Key& key, const std::vector<Element>& elements, ToJson&& toJson)
{
    out.writeRepeatedByte (' ', memberIndent);
    out << "\"" << key.id.toString() << "\": ";
    if (elements.empty())
    {
        out << "[]";
        return;
    }
    out << "[" << libraryLineEnd;
    for (size_t i = 0; i < elements.size(); ++i)
    {
        out.writeRepeatedByte (' ', elementIndent);
        writeJsonAtIndent (out, toJson (elements[i]), elementIndent);
        out << (i + 1 < elements.size() ? "," : "") << libraryLineEnd;
    }
    out.writeRepeatedByte (' ', memberIndent);
    out << "]";
}

const Track& trackOf (const Track& track)
{
    return track;
}

const Track& trackOf (const std::shared_ptr<const Track>& track)
{
    return *track;
}

template <typename Tracks>
void writeDocument (juce::OutputStream& out, const Tracks& tracks, const std::vector<Mix>& mixes)
{
    // The text writeJson makes of libraryDocument, without ever holding the whole document or its text.
    out << "{" << libraryLineEnd;
    out.writeRepeatedByte (' ', memberIndent);
    out << "\"" << versionKey.id.toString() << "\": " << writtenVersion << "," << libraryLineEnd;
    writeList (out, tracksKey, tracks, [] (const auto& track) { return trackToJson (trackOf (track)); });
    out << "," << libraryLineEnd;
    writeList (out, mixesKey, mixes, [] (const Mix& mix) { return mixToJson (mix); });
    out << libraryLineEnd << "}" << libraryLineEnd; // the writer ends every line with CR LF, the last one too
}

template <typename Tracks>
juce::Result writeFileOf (const juce::File& file, const Tracks& tracks, const std::vector<Mix>& mixes)
{
    // "library_temp<hex>.json" in the same folder, deleted again by its destructor if it is still there.
    juce::TemporaryFile temporary (file);
    juce::int64 writtenBytes = 0;
    {
        juce::FileOutputStream out (temporary.getFile(), writeBufferBytes);
        if (out.failedToOpen())
            return juce::Result::fail ("couldn't create " + temporary.getFile().getFullPathName() + ": " +
                                       out.getStatus().getErrorMessage());

        // Straight into the file: a large library never exists as text in memory. A refused write sticks
        // in the stream's status; a short one goes unnoticed there, so the file's length is checked too.
        writeDocument (out, tracks, mixes);
        out.flush(); // also waits until the data is on the disk, before the rename makes it the library
        writtenBytes = out.getPosition();
        if (out.getStatus().failed())
            return juce::Result::fail ("couldn't write " + temporary.getFile().getFullPathName() + ": " +
                                       out.getStatus().getErrorMessage());
    }
    if (temporary.getFile().getSize() != writtenBytes)
        return juce::Result::fail ("couldn't write " + temporary.getFile().getFullPathName() +
                                   ": the disk took only part of it");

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
} // namespace

void writeLibraryJson (juce::OutputStream& out, const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    writeDocument (out, tracks, mixes);
}

void writeLibraryJson (juce::OutputStream& out, const TrackSnapshot& tracks, const std::vector<Mix>& mixes)
{
    writeDocument (out, tracks, mixes);
}

juce::MemoryBlock libraryFileBytes (const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    juce::MemoryOutputStream out (64 * 1024 + tracks.size() * 1024);
    writeLibraryJson (out, tracks, mixes);
    return out.getMemoryBlock();
}

juce::Result writeLibraryFile (const juce::File& file, const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    return writeFileOf (file, tracks, mixes);
}

juce::Result writeLibraryFile (const juce::File& file, const TrackSnapshot& tracks, const std::vector<Mix>& mixes)
{
    return writeFileOf (file, tracks, mixes);
}

juce::Result keepCopyOfLibraryFile (const juce::File& file, juce::File& copy)
{
    if (copy == juce::File() || copy.exists())
        return copyAside (file, copy);
    if (!file.copyFileTo (copy))
        return juce::Result::fail ("couldn't copy it to " + copy.getFullPathName());
    return juce::Result::ok();
}
} // namespace tarnwick
