// Bytes that are not audio, served under an audio name as a preview and as a download: an archive, a program,
// random bytes, a web page and a picture. Each ends in the "isn't audio" message; nothing plays, nothing joins
// the library, and nothing is left on disk.
#include "model/Library.h"
#include "support/MessagePump.h"
#include "ui/findmusic/support/FindMusicRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Makes blocks of bytes that aren't audio, serves each under an .mp3 path, and sends it through a
// preview and then an import in the same view. Each attempt has to settle before its message is
// read, because the next one replaces it. One rig serves all rows, so the library and folder
// checks after the loop cover the whole table.
juce::MemoryBlock startingWith (const char* head, size_t headBytes, size_t totalBytes, int seed)
{
    juce::MemoryBlock block (totalBytes);
    // The seed is fixed per row, so each run serves the same bytes. The head is then written over
    // the start; with a length of 0 the block stays wholly random.
    juce::Random (seed).fillBitsRandomly (block.getData(), block.getSize());
    block.copyFrom (head, 0, headBytes);
    return block;
}

juce::MemoryBlock jpegBytes()
{
    juce::Image image (juce::Image::RGB, 64, 64, true);
    juce::Graphics (image).fillAll (juce::Colours::teal);
    juce::MemoryOutputStream stream;
    juce::JPEGImageFormat().writeImageToStream (image, stream);
    return stream.getMemoryBlock();
}

juce::MemoryBlock textBytes (const juce::String& text)
{
    // The byte count leaves out the terminating zero, so only the text is served.
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

juce::StringArray filesBelow (const juce::File& folder)
{
    // Searches subfolders too but lists only files, so an empty folder left behind doesn't count.
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
        names.add (file.getFileName());
    return names;
}
} // namespace

TEST (FindMusicNotAudio, AnythingButAudioEndsInTheMessageAndLeavesNothing)
{
    // Head lengths are given because the heads contain zero bytes, where a string length would
    // stop. The "ELF" literal is split because its E would otherwise be read as part of the hex
    // escape.
    const std::pair<const char*, juce::MemoryBlock> rows[] = {
        {"zip", startingWith ("PK\x03\x04\x14\x00\x00\x00", 8, 200000, 1)},
        {"elf", startingWith ("\x7f"
                              "ELF\x02\x01\x01\x00",
                              8, 200000, 2)},
        {"random", startingWith ("", 0, 3 * 1024 * 1024, 3)},
        {"html", textBytes ("<!doctype html><html><head><title>Not found</title></head><body>Gone</body></html>")},
        {"jpeg", jpegBytes()},
    };
    const juce::String reason = "The downloaded file isn't audio the library can read.";

    FindMusicRig rig;
    auto& view = rig.makeView();
    for (const auto& [name, bytes] : rows)
    {
        SCOPED_TRACE (name);
        const juce::String path = "/served/" + juce::String (name) + ".mp3";
        rig.serveBytes (path, bytes);
        // The id differs per row, so state kept for one row can't stand in for the next.
        auto song = findMusicResult ("jam-" + juce::String (name), online::Source::jamendo, name);
        song.previewUrl = rig.server.url (path);
        song.downloadUrl = rig.server.url (path);

        view.toggleStream (song);
        ASSERT_TRUE (rig.settle());
        EXPECT_EQ (view.message, "Couldn't preview " + song.title + ": " + reason);
        EXPECT_FALSE (rig.app().preview.isPlaying());
        EXPECT_TRUE (view.playingId.isEmpty());

        // The preview's failure must not block the import of the same song, which fetches the same
        // address and reports with its own wording.
        view.importTrack (song);
        ASSERT_TRUE (rig.settle());
        EXPECT_EQ (view.message, "Couldn't import " + song.title + ": " + reason);
        EXPECT_TRUE (view.importedIds.empty());
    }

    EXPECT_TRUE (rig.app().library.tracks.empty());
    // Joining the names makes a failure show which files were left.
    EXPECT_EQ (filesBelow (rig.cacheFolder()).joinIntoString ("|"), "");
    EXPECT_EQ (filesBelow (rig.downloads()).joinIntoString ("|"), "");
}
