// libFuzzer entry point: the catalogue answer parsers (the five searches and the item's file list) on any
// bytes, as a find-music pool thread hands them a body. A bad answer may only end as the catalogue's
// error, which the find-music view shows.
#include "online/ArchiveItems.h"
#include "online/CatalogueSearch.h"

#include <array>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace tarnwick::online;
    if (size == 0)
        return 0;

    // The first byte picks the parser, so one corpus reaches all six.
    // Copied first, as the request hands over its aligned buffer: a UTF-16 body is read two bytes at a time.
    const juce::MemoryBlock bytes (data + 1, size - 1);
    const auto body = juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));
    tarnwick::OnlineTrack item;
    item.id = "item";
    item.isItem = true;
    try
    {
        switch (data[0] % 6)
        {
            case 0:
                (void) parseBbcSearch (body);
                break;
            case 1:
                (void) parseDeezerSearch (body);
                break;
            case 2:
                (void) parseAppleSearch (body);
                break;
            case 3:
                (void) parseJamendoTracks (body);
                break;
            case 4:
                (void) parseArchiveSearch (body);
                break;
            default:
                (void) parseItemFiles (body, item);
                break;
        }
    }
    catch (const tarnwick::OnlineMusicError&)
    {
    }
    return 0;
}
