// libFuzzer entry point: every parser of outside file bytes, on one in-memory file per run.
#include "model/ImageHeader.h"
#include "model/Mp3Frames.h"
#include "model/TagReader.h"
#include "model/WaveformFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // As a whole file: ID3 at the start or in a chunk, MP4 boxes, FLAC blocks.
    juce::MemoryInputStream file (data, size, false);
    tarnwick::TrackTags fromFile;
    tarnwick::TagReader::readEmbeddedTags (file, fromFile);

    // Each parser on its own, so that the fuzzer reaches them without a container around them.
    tarnwick::TrackTags direct;
    tarnwick::TagReader::parseId3v2 (data, size, 0, direct);
    tarnwick::TagReader::parseFlacPicture (data, size, direct);
    (void) tarnwick::TagReader::decodeId3Text (data, size);
    (void) tarnwick::parseWaveformFile (data, size);
    (void) tarnwick::declaredImageSize (data, size);
    juce::MemoryInputStream frames (data, size, false);
    (void) tarnwick::indexMp3Frames (frames);
    frames.setPosition (0);
    (void) tarnwick::indexMp3Frames (frames, 16);
    frames.setPosition (0);
    (void) tarnwick::findFirstMp3Frames (frames);

    // Texts as readers and folders may hand them over: any bytes, malformed UTF-8 included.
    const std::string prefix (reinterpret_cast<const char*> (data), std::min<std::size_t> (size, 256));
    const auto text = juce::String::fromUTF8 (prefix.c_str());
    juce::StringPairArray metadata;
    metadata.set ("title", text);
    metadata.set ("ICRD", text);
    tarnwick::TagReader::applyReaderMetadata (direct, metadata);
    (void) tarnwick::TagReader::tagsFromFileName (text);
    return 0;
}
