/*
 * Packs a waveform into bytes and unpacks it again. Writing builds the whole content in memory
 * before the file is replaced; reading loads the whole file and leaves its meaning to
 * parseWaveformFile. Both sides must agree on the layout: 12 bytes of header, then each band
 * complete before the next.
 */
#include "model/WaveformFile.h"

#include <bit>
#include <cmath>
#include <limits>

namespace tarnwick
{
bool writeWaveformFile (const juce::File& file, const Waveform& waveform)
{
    if (file == juce::File())
        return false;

    // A point takes 12 bytes, one float in each band, so this limit keeps the bytes of all points
    // within the range of a 32-bit integer.
    const auto count =
        std::min (waveform.low.size(), static_cast<size_t> (std::numeric_limits<juce::int32>::max() / 12));
    juce::MemoryOutputStream data (256);
    data.writeDouble (waveform.pointsPerSecond); // the framework writes little-endian
    data.writeInt (static_cast<int> (count));
    for (const auto* band : {&waveform.low, &waveform.mid, &waveform.high})
        for (size_t i = 0; i < count; ++i)
            data.writeFloat (i < band->size() ? (*band)[i] : 0.0f);

    (void) file.getParentDirectory().createDirectory();
    return file.replaceWithData (data.getData(), data.getDataSize());
}

Waveform parseWaveformFile (const void* bytes, size_t size)
{
    Waveform waveform;
    constexpr juce::uint64 headerBytes = 12, bytesPerPoint = 12;
    if (bytes == nullptr || size < headerBytes)
        return waveform;

    const auto* data = static_cast<const juce::uint8*> (bytes);
    const auto pointsPerSecond = std::bit_cast<double> (juce::ByteOrder::littleEndianInt64 (data));
    // Every drawing divides and indexes by it, so only a usable value replaces the default.
    if (std::isfinite (pointsPerSecond) && pointsPerSecond > 0.0)
        waveform.pointsPerSecond = pointsPerSecond;

    const auto count = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (data + 8));
    if (count <= 0)
        return waveform;

    const auto points = static_cast<juce::uint64> (count);
    // Checked before any band is resized, so a wrong count can't ask for huge memory: 36 bytes
    // hold (36 - 12) / 12 = 2 points, and a count of 3 ends here.
    if ((size - headerBytes) / bytesPerPoint < points)
        return waveform;

    const auto* values = data + headerBytes;
    // The pointer runs on from band to band, so this order has to be the one used for writing.
    for (auto* band : {&waveform.low, &waveform.mid, &waveform.high})
    {
        band->resize (static_cast<size_t> (points));
        for (auto& value : *band)
        {
            value = std::bit_cast<float> (juce::ByteOrder::littleEndianInt (values));
            values += 4;
        }
    }
    return waveform;
}

Waveform readWaveformFile (const juce::File& file)
{
    juce::MemoryBlock content;
    if (file == juce::File() || !file.existsAsFile() || !file.loadFileAsData (content))
        return {};
    return parseWaveformFile (content.getData(), content.getSize());
}
} // namespace tarnwick
