/*
 * Supplies the fixed tab texts and the pure functions the find-music view relies on. The tab
 * constants index one table, which gives the labels, the stored values and the empty-state texts,
 * while a tab's catalogue and help text come from switches of their own. A preview address is
 * hashed to name its cache file, and its last path segment gives the extension for that name as
 * well as the format of an imported preview. The demonstration settings are parsed through an
 * environment reader passed in by the caller. No state is kept between calls, so they can come in
 * any order.
 */
#include "ui/findmusic/FindMusicRules.h"

#include "online/CatalogueSearch.h"
#include "platform/UserFolders.h"

#include <array>
#include <cstdint>

namespace findmusic
{
namespace
{
using tarnwick::online::Source;

// Indexed by the constants archiveTab to fmaTab, so the rows must stay in their order. The second
// text of a row is what the settings hold and is compared exactly on the way back: after a change
// to it, a setting saved with the old text opens the Internet Archive tab.
const std::array<TabInfo, tabCount> tabTable {{
    {"Internet Archive", "Internet Archive", "Search the Internet Archive (e.g. deep house, techno, netlabel)", 11,
     "Find Creative Commons and public-domain music"},
    {"Jamendo", "Jamendo", "Search Jamendo (artist, track, genre)", 11,
     "Find Creative Commons and public-domain music"},
    {"Apple Music", "Apple Music", "Search Apple Music (song, artist, album)", 12,
     "Find songs in the Apple Music catalogue"},
    {"Deezer", "Deezer", "Search Deezer (song, artist, album)", 12, "Find songs in the Deezer catalogue"},
    {"BBC", "BBC Sound Effects", "Search BBC Sound Effects (e.g. air horn, crowd cheering, thunder)", 27,
     "Search more than 30,000 BBC sound effects"},
    {"FMA", "Free Music Archive", "Search Free Music Archive (opens in your browser)", -1, ""},
}};

/** SHA-256 of a byte string (FIPS 180-4), for naming cache files. */
std::array<std::uint8_t, 32> sha256 (const void* data, size_t size)
{
    static constexpr std::uint32_t roundConstants[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

    // Valid for n from 1 to 31: with 0 the left shift would be by 32 bits, which is undefined for
    // a 32-bit value. The calls below use 2 to 25.
    const auto rotateRight = [] (std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };

    // The message, the 0x80 marker, zeros and the 64-bit bit length, in whole 64-byte blocks.
    std::vector<std::uint8_t> message ((const std::uint8_t*) data, (const std::uint8_t*) data + size);
    // A 3-byte message becomes 4 bytes here, 56 with the zeros and 64 with the length: one block.
    // A 56-byte message is past the mark once it has the marker, so it is filled up to 120 and
    // ends as two blocks.
    message.push_back (0x80);
    while (message.size() % 64 != 56)
        message.push_back (0);
    // Widened before the multiplication, so that a 32-bit size_t can't overflow.
    const std::uint64_t bitLength = (std::uint64_t) size * 8;
    for (int shift = 56; shift >= 0; shift -= 8)
        message.push_back ((std::uint8_t) (bitLength >> shift));

    for (size_t block = 0; block < message.size(); block += 64)
    {
        std::uint32_t w[64];
        // Bytes are joined highest first, whatever the machine's own byte order: 0x61, 0x62, 0x63,
        // 0x80 gives 0x61626380.
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t) message[block + 4 * (size_t) i] << 24 |
                   (std::uint32_t) message[block + 4 * (size_t) i + 1] << 16 |
                   (std::uint32_t) message[block + 4 * (size_t) i + 2] << 8 |
                   (std::uint32_t) message[block + 4 * (size_t) i + 3];
        for (int i = 16; i < 64; ++i)
        {
            const auto s0 = rotateRight (w[i - 15], 7) ^ rotateRight (w[i - 15], 18) ^ (w[i - 15] >> 3);
            const auto s1 = rotateRight (w[i - 2], 17) ^ rotateRight (w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }

        // Working copies: the old state must survive the rounds, since it is added to their
        // outcome at the end of the block.
        auto a = state[0], b = state[1], c = state[2], d = state[3];
        auto e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i)
        {
            const auto s1 = rotateRight (e, 6) ^ rotateRight (e, 11) ^ rotateRight (e, 25);
            const auto choice = (e & f) ^ (~e & g);
            const auto t1 = h + s1 + choice + roundConstants[i] + w[i];
            const auto s0 = rotateRight (a, 2) ^ rotateRight (a, 13) ^ rotateRight (a, 22);
            const auto majority = (a & b) ^ (a & c) ^ (b & c);
            const auto t2 = s0 + majority;
            // The shift runs from h down so that each variable takes its neighbour's old value;
            // run from a upwards, one value would spread through them all.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }

    // Written highest byte first, so the hex text reads like the words themselves: 0x6a09e667
    // gives 6a 09 e6 67.
    std::array<std::uint8_t, 32> digest {};
    for (size_t i = 0; i < 8; ++i)
        for (size_t j = 0; j < 4; ++j)
            digest[4 * i + j] = (std::uint8_t) (state[i] >> (24 - 8 * j));
    return digest;
}

/** The address's last path segment without its query or fragment, and that segment's text after its last dot
    (the whole segment when it has none), in lower case. */
juce::String lastSegmentExtension (const juce::String& address)
{
    // The query goes first, so that a slash or dot inside it isn't taken for part of the path:
    // a/b.MP3?x=1.2/c gives mp3. A segment without a dot comes back whole, and the callers find it
    // in none of their lists.
    auto path = address.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto segment = path.fromLastOccurrenceOf ("/", false, false);
    return segment.fromLastOccurrenceOf (".", false, false).toLowerCase();
}
} // namespace

const TabInfo& tabInfo (int tab)
{
    return tabTable[(size_t) juce::jlimit (0, tabCount - 1, tab)];
}

juce::String tabHelpText (int tab)
{
    switch (juce::jlimit (0, tabCount - 1, tab))
    {
        case archiveTab:
        case jamendoTab:
            return "Every result shows its licence. NC means non-commercial: fine for personal mixes, not for selling "
                   "or monetising. ND means no derivatives, so check before publishing a mix that uses it.";
        case appleTab:
            return "Play a 30-second preview, or click Preview to add it to your library to try out in a mix. Click "
                   "Buy to get the full song in the iTunes Store: purchased songs are DRM-free files you can import. "
                   "Songs streamed with an Apple Music subscription are protected and can't be used in Tarnwick.";
        case deezerTab:
            return "Play a 30-second preview, or click Preview to add it to your library to try out in a mix. Click "
                   "Deezer to open the song on deezer.com. Songs streamed from Deezer are protected and can't be used "
                   "in Tarnwick: to mix the full song, buy it as a DRM-free download and import it.";
        case bbcTab:
            return "Preview any sound or import it to your library as a WAV. BBC sound effects are for personal, "
                   "educational or research use only under the RemArc licence.";
        default:
            return {};
    }
}

juce::StringArray tabLabels()
{
    juce::StringArray labels;
    for (const auto& info : tabTable)
        labels.add (info.label);
    return labels;
}

Source sourceForTab (int tab)
{
    // Not clamped, unlike tabInfo: a number outside the table takes the default, as the archive
    // and FMA tabs do.
    switch (tab)
    {
        case jamendoTab:
            return Source::jamendo;
        case appleTab:
            return Source::appleMusic;
        case deezerTab:
            return Source::deezer;
        case bbcTab:
            return Source::bbcSoundEffects;
        default:
            return Source::internetArchive;
    }
}

int tabForStoredSource (const juce::String& storedValue)
{
    for (int tab = 0; tab < tabCount; ++tab)
        if (storedValue == tabTable[(size_t) tab].storedValue)
            return tab;
    return archiveTab;
}

bool isPreviewOnly (Source source) noexcept
{
    return source == Source::appleMusic || source == Source::deezer;
}

juce::String previewExtension (const juce::String& previewAddress)
{
    const auto extension = lastSegmentExtension (previewAddress);
    // Only a listed extension is passed on, so no other text from an address gets into a file
    // name: clip.php, or a segment with no dot, ends in mp3.
    for (const char* known : {"mp3", "m4a", "wav", "flac", "aiff", "aif", "ogg"})
        if (extension == known)
            return extension;
    return "mp3";
}

juce::String previewCacheFileName (const juce::String& previewAddress)
{
    const auto utf8 = previewAddress.toStdString();
    const auto digest = sha256 (utf8.data(), utf8.size());
    // A group size of 0 leaves out the spaces between bytes, giving 64 digits before the dot.
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0) + "." + previewExtension (previewAddress);
}

juce::File previewCacheFolder()
{
    // An empty File stands for no known cache folder; previews then go to the temporary folder.
    // Files that vanish from there do no harm, since toggleStream checks the cached file on each
    // press and fetches it again.
    const auto cache = tarnwick::platform::userCacheFolder();
    if (cache == juce::File())
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Tarnwick previews");
    return cache.getChildFile ("Tarnwick").getChildFile ("previews");
}

juce::String previewKey (const tarnwick::OnlineTrack& track)
{
    // The view tells its own previews from library ones by this prefix, and timerCallback builds
    // the same key from playingId, so a new key format must be made in both places.
    return juce::String (previewKeyPrefix) + track.id;
}

tarnwick::OnlineTrack previewImportCopy (const tarnwick::OnlineTrack& track)
{
    // The id stays the same, so a preview and its full track share the busy and imported marks in
    // startImport.
    auto copy = track;
    copy.downloadUrl = track.previewUrl;
    // This list differs from the one in previewExtension: aac is accepted here, while flac, aiff,
    // aif and ogg fall back to m4a.
    const auto extension = lastSegmentExtension (track.previewUrl);
    copy.format = "m4a";
    for (const char* accepted : {"m4a", "mp3", "aac", "wav"})
        if (extension == accepted)
            copy.format = extension;
    copy.title = track.title + " (preview)";
    copy.license = tarnwick::online::sourceName (track.source) + " preview (30 seconds)";
    return copy;
}

bool isWebAddress (const juce::String& address)
{
    const auto lower = address.trim().toLowerCase();
    return lower.startsWith ("https://") || lower.startsWith ("http://");
}

juce::String printableLine (const juce::String& text)
{
    // Written into a stream: appending to a juce::String looks for its end at every character.
    juce::MemoryOutputStream cleaned;
    for (auto pointer = text.getCharPointer(); !pointer.isEmpty();)
    {
        const auto character = pointer.getAndAdvance();
        const bool control =
            character < 0x20 || (character >= 0x7f && character < 0xa0) || character == 0x2028 || character == 0x2029;
        cleaned.appendUTF8Char (control ? juce::juce_wchar (' ') : character);
    }
    return cleaned.toUTF8();
}

int tabForDemoWord (const juce::String& word)
{
    const auto lower = word.trim().toLowerCase();
    if (lower == "jamendo")
        return jamendoTab;
    if (lower == "apple")
        return appleTab;
    if (lower == "deezer")
        return deezerTab;
    if (lower == "bbc")
        return bbcTab;
    if (lower == "fma")
        return fmaTab;
    return archiveTab;
}

int leadingInteger (const juce::String& text)
{
    auto rest = text.trimStart();
    bool negative = false;
    if (rest.startsWithChar ('+') || rest.startsWithChar ('-'))
    {
        negative = rest.startsWithChar ('-');
        rest = rest.substring (1);
    }
    // Kept in 64 bits and capped after each digit: even 2147483647 * 10 + 9 fits, so a long run of
    // digits ends at the int maximum instead of overflowing. "12abc" gives 12, "-5" gives -5 and a
    // lone "-" gives 0.
    juce::int64 value = 0;
    for (auto pointer = rest.getCharPointer(); juce::CharacterFunctions::isDigit (*pointer); ++pointer)
        value = std::min<juce::int64> (value * 10 + (*pointer - '0'), std::numeric_limits<int>::max());
    return (int) (negative ? -value : value);
}

DemoSettings readDemoSettings (const EnvironmentReader& environment)
{
    DemoSettings settings;
    // Only a value that shortens the bound counts: 5000 is taken, while 0, a negative number or
    // 600000 leaves the ten minutes. It is read before the early return because it applies without
    // a demonstration too.
    if (const auto limitMs = leadingInteger (environment ("TARNWICK_DEMO_FIND_IMPORT_LIMIT_MS"));
        limitMs > 0 && limitMs < importTimeLimitMs)
        settings.importTimeLimitMs = limitMs;

    const auto demo = environment ("TARNWICK_DEMO_FIND");
    if (demo.isEmpty())
        return settings;

    settings.enabled = true;
    // Only the first colon splits: "jamendo: deep house" gives tab 1 and the query "deep house",
    // and later colons stay in the query. Without a colon the whole text is the catalogue word.
    const int colon = demo.indexOfChar (':');
    settings.tab = tabForDemoWord (colon < 0 ? demo : demo.substring (0, colon));
    settings.query = colon < 0 ? juce::String() : demo.substring (colon + 1).trim();
    settings.acceptBbc = environment ("TARNWICK_DEMO_FIND_ACCEPT_BBC") == "1";
    settings.expand = environment ("TARNWICK_DEMO_FIND_EXPAND") == "1";
    settings.previewRow = leadingInteger (environment ("TARNWICK_DEMO_FIND_PREVIEW"));
    settings.importRow = leadingInteger (environment ("TARNWICK_DEMO_FIND_IMPORT"));
    settings.previewCycles = leadingInteger (environment ("TARNWICK_DEMO_FIND_PREVIEW_CYCLES"));
    return settings;
}
} // namespace findmusic
