#include "model/LibraryFileReading.h"

#include "model/FastJson.h"
#include "model/MixJson.h"
#include "model/TrackJson.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::libraryreading
{
namespace
{
using Access = json::FastAccess;

// A newer program's file is read as far as this one understands it, but kept before it is replaced.
juce::String newerVersionProblem (const json::FastValue& version)
{
    if (Access::toNumber (version) > writtenVersion)
        return "it was written as version " + Access::toText (version);
    return {};
}

juce::String notAListProblem (const json::Key& list)
{
    return "its \"" + juce::String (list.text.data(), list.text.size()) + "\" is not a list";
}

LibraryFileContents readDocument (const simdjson::dom::element& root)
{
    LibraryFileContents contents;
    const json::FastValue document (root);
    if (!Access::isObject (document))
    {
        contents.problem = "it holds no JSON object";
        return contents;
    }
    const auto fields = Access::fields (document);

    if (const auto version = Access::property (fields, versionKey); version.present)
        contents.problem = newerVersionProblem (version);

    // Each element in order; a value that is no list is named in the problem.
    const auto readList = [&] (const json::Key& key, auto&& readElement)
    {
        const auto list = Access::property (fields, key);
        const bool isList = Access::forEachElement (list,
                                                    [&] (int, const json::FastValue& element)
                                                    {
                                                        readElement (element);
                                                        return true;
                                                    });
        if (!isList && list.present && contents.problem.isEmpty())
            contents.problem = notAListProblem (key);
    };
    readList (tracksKey, [&] (const json::FastValue& track) { contents.tracks.push_back (trackFromJson (track)); });
    readList (mixesKey, [&] (const json::FastValue& mix) { contents.mixes.push_back (mixFromJson (mix)); });
    return contents;
}

bool isJsonWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One list of the outer object as the last of its keys left it.
template <typename Element>
struct ListRead
{
    bool present = false;
    bool isList = false;
    std::vector<Element> elements;
};

enum class Member
{
    version,
    tracks,
    mixes,
    other
};

class ValueByValueReader
{
public:
    /** Over text that is all in memory, followed by its padding. */
    ValueByValueReader (const char* text, std::size_t size)
        : position (text)
        , end (text + size)
        , textSize (size)
    {
    }

    /** Over a stream read a window at a time, so that not even the text is held whole. */
    explicit ValueByValueReader (juce::FileInputStream& in)
        : stream (&in)
        , textSize (static_cast<std::size_t> (std::max<juce::int64> (in.getTotalLength(), 0)))
    {
        window.resize (windowBytes + simdjson::SIMDJSON_PADDING);
        position = end = window.data();
    }

    std::optional<LibraryFileContents> read()
    {
        // One parser for the values of the outer object, one for the elements of its lists: each refuses
        // what would nest deeper than the whole document may.
        if (outerValues.allocate (initialCapacity, deepestNesting - 1) != simdjson::SUCCESS ||
            listElements.allocate (initialCapacity, deepestNesting - 2) != simdjson::SUCCESS)
            return {};
        if (stream != nullptr && !startStream())
            return {};

        skipWhiteSpace();
        if (!take ('{'))
            return {};
        skipWhiteSpace();
        if (!take ('}'))
        {
            do
            {
                skipWhiteSpace();
                const auto key = plainKey();
                skipWhiteSpace();
                if (!key || !take (':'))
                    return {};
                skipWhiteSpace();
                if (!member (*key))
                    return {};
                skipWhiteSpace();
            } while (take (','));
            if (!take ('}'))
                return {};
        }
        skipWhiteSpace();
        if (position != end || (stream != nullptr && stream->getStatus().failed()))
            return {};

        // The problems in the order the whole document names them.
        LibraryFileContents contents;
        contents.problem = versionProblem;
        for (const auto& [list, key] : {std::pair {tracks.present && !tracks.isList, &tracksKey},
                                        std::pair {mixes.present && !mixes.isList, &mixesKey}})
            if (list && contents.problem.isEmpty())
                contents.problem = notAListProblem (*key);
        contents.tracks = std::move (tracks.elements);
        contents.mixes = std::move (mixes.elements);
        return contents;
    }

private:
    // A track takes about 1.5 KB; a parser grows by itself for a larger value.
    static constexpr std::size_t initialCapacity = 4096;
    static constexpr std::size_t windowBytes = 256 * 1024;

    bool member (Member key)
    {
        // A key given again replaces what the earlier one said: the last wins.
        switch (key)
        {
            case Member::version:
            {
                const auto version = parseValue (outerValues);
                if (version)
                    versionProblem = newerVersionProblem (*version);
                return version.has_value();
            }
            case Member::tracks:
                // Room for every track at once: a list that grows by doubling touches twice the fresh memory of
                // its final size. The writer's tracks take over a kilobyte each; untouched room costs nothing,
                // and a huge file of something else claims no more than a large library's worth.
                return list (tracks, std::min<std::size_t> (textSize / 512, 250000),
                             [] (const json::FastValue& track) { return trackFromJson (track); });
            case Member::mixes:
                return list (mixes, 0, [] (const json::FastValue& mix) { return mixFromJson (mix); });
            case Member::other:
                break;
        }
        return parseValue (outerValues).has_value(); // read only to know that the document is sound
    }

    template <typename Element, typename ReadElement>
    bool list (ListRead<Element>& read, std::size_t expectedElements, ReadElement&& readElement)
    {
        read.present = true;
        read.isList = available() && *position == '[';
        read.elements.clear();
        if (!read.isList)
            return parseValue (outerValues).has_value();
        read.elements.reserve (expectedElements);

        ++position;
        skipWhiteSpace();
        if (take (']'))
            return true;
        do
        {
            skipWhiteSpace();
            const auto element = parseValue (listElements);
            if (!element)
                return false;
            read.elements.push_back (readElement (*element));
            skipWhiteSpace();
        } while (take (','));
        return take (']');
    }

    // The value that starts here, parsed on its own; valid until the parser parses again.
    std::optional<json::FastValue> parseValue (simdjson::dom::parser& parser)
    {
        const char* valueEnd = nullptr;
        while ((valueEnd = endOfValue()) == nullptr)
            if (!more (position))
                return {};
        // The parser reads up to SIMDJSON_PADDING bytes past the value: the rest of the text, then the
        // text's own padding.
        simdjson::dom::element value;
        if (parser.parse (position, static_cast<std::size_t> (valueEnd - position), false).get (value) !=
            simdjson::SUCCESS)
            return {};
        position = valueEnd;
        return json::FastValue (value);
    }

    // Where the value that starts here ends, as far as its quotes and brackets tell; the parser then checks
    // all of it. Nothing when it runs to the end of what is there: it may go on in the text still to come.
    const char* endOfValue() const
    {
        if (position == end)
            return nullptr;
        if (*position == '"')
            return afterString (position);
        if (*position == '{' || *position == '[')
            return afterContainer (position);

        // A number or a word runs up to what may follow a value.
        auto* tokenEnd = position;
        while (tokenEnd != end && !isJsonWhiteSpace (*tokenEnd) && *tokenEnd != ',' && *tokenEnd != ']' &&
               *tokenEnd != '}')
            ++tokenEnd;
        return tokenEnd == position || tokenEnd == end ? nullptr : tokenEnd;
    }

    // `quote` is the opening quote of a string.
    const char* afterString (const char* quote) const
    {
        for (auto* c = quote + 1;;)
        {
            c = nextQuoteEscapeOrBracket (c);
            if (c == end)
                return nullptr;
            if (*c == '"')
                return c + 1;
            c += *c == '\\' ? 2 : 1; // after an escape, the escaped character, whatever it is
        }
    }

    // `open` is the opening bracket of an object or array.
    const char* afterContainer (const char* open) const
    {
        std::size_t depth = 0;
        for (auto* c = open;;)
        {
            c = nextQuoteEscapeOrBracket (c);
            if (c == end)
                return nullptr;
            if (*c == '"')
            {
                c = afterString (c);
                if (c == nullptr)
                    return nullptr;
                continue;
            }
            if (*c == '{' || *c == '[')
                ++depth;
            else if ((*c == '}' || *c == ']') && --depth == 0)
                return c + 1;
            ++c;
        }
    }

    // The first quote, backslash, bracket or brace at or after `from`, or `end`: most of the text is
    // passed over here, so it is looked at 16 bytes at a time where the processor can. The text's padding
    // lets it look up to 15 bytes past `end`.
    const char* nextQuoteEscapeOrBracket (const char* from) const
    {
#if defined(__SSE2__)
        const auto quote = _mm_set1_epi8 ('"'), backslash = _mm_set1_epi8 ('\\');
        // With bit 5 set, '[' and ']' read as '{' and '}', and no other byte does.
        const auto bit5 = _mm_set1_epi8 (0x20), openBrace = _mm_set1_epi8 ('{'), closeBrace = _mm_set1_epi8 ('}');
        for (; from < end; from += 16)
        {
            const auto bytes = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from));
            const auto withBit5 = _mm_or_si128 (bytes, bit5);
            const auto found = _mm_or_si128 (
                _mm_or_si128 (_mm_cmpeq_epi8 (bytes, quote), _mm_cmpeq_epi8 (bytes, backslash)),
                _mm_or_si128 (_mm_cmpeq_epi8 (withBit5, openBrace), _mm_cmpeq_epi8 (withBit5, closeBrace)));
            if (const auto mask = static_cast<unsigned> (_mm_movemask_epi8 (found)); mask != 0)
                return std::min (from + std::countr_zero (mask), end);
        }
        return end;
#else
        for (; from < end; ++from)
            if (*from == '"' || *from == '\\' || *from == '{' || *from == '}' || *from == '[' || *from == ']')
                return from;
        return end;
#endif
    }

    // A key of printable ASCII without escapes, which reads as it is written; any other is left to the
    // whole document.
    std::optional<Member> plainKey()
    {
        if (!take ('"'))
            return {};
        for (auto* c = position;; ++c)
        {
            if (c == end)
            {
                const auto scanned = c - position;
                if (!more (position))
                    return {};
                c = position + scanned;
            }
            if (*c == '"')
            {
                const std::string_view key (position, static_cast<std::size_t> (c - position));
                position = c + 1;
                return key == versionKey.text  ? Member::version
                       : key == tracksKey.text ? Member::tracks
                       : key == mixesKey.text  ? Member::mixes
                                               : Member::other;
            }
            if (const auto byte = static_cast<unsigned char> (*c); byte < 0x20 || byte > 0x7e || byte == '\\')
                return {};
        }
    }

    void skipWhiteSpace()
    {
        do
            while (position != end && isJsonWhiteSpace (*position))
                ++position;
        while (position == end && more (position));
    }

    // True when there is a character at `position`.
    bool available()
    {
        return position != end || more (position);
    }

    bool take (char c)
    {
        if (!available() || *position != c)
            return false;
        ++position;
        return true;
    }

    // Reading a stream -------------------------------------------------------------------------------------

    // The first window, as the whole-document reading takes the text: a UTF-16 text is left to it, a UTF-8
    // byte-order mark is passed over.
    bool startStream()
    {
        if (!more (position))
            return true; // an empty text: left to what follows
        const auto startsWith = [&] (std::string_view prefix)
        {
            return static_cast<std::size_t> (end - position) >= prefix.size() &&
                   std::equal (prefix.begin(), prefix.end(), position);
        };
        if (startsWith ("\xff\xfe") || startsWith ("\xfe\xff"))
            return false;
        if (startsWith ("\xef\xbb\xbf"))
            position += 3;
        return true;
    }

    // Reads more of the stream after `end`, keeping the text from `keep` on (`keep`, `position` and `end`
    // move with it); false at the end of the text, which is also its first zero byte.
    bool more (const char*& keep)
    {
        if (stream == nullptr || streamEnded)
            return false;
        const auto kept = static_cast<std::size_t> (end - keep);
        const auto positionInKept = position - keep;
        // The window doubles when a value fills it, so a long value is read again only a few times.
        if (const auto needed = kept + windowBytes / 2; needed > window.size() - simdjson::SIMDJSON_PADDING)
        {
            std::vector<char> larger (std::max (needed, 2 * (window.size() - simdjson::SIMDJSON_PADDING)) +
                                      simdjson::SIMDJSON_PADDING);
            std::copy (keep, end, larger.data());
            window.swap (larger);
        }
        else
            std::memmove (window.data(), keep, kept);

        auto* fresh = window.data() + kept;
        const auto room = window.size() - simdjson::SIMDJSON_PADDING - kept;
        const auto read = stream->read (fresh, static_cast<int> (std::min<std::size_t> (room, 1 << 30)));
        auto freshBytes = static_cast<std::size_t> (std::max (read, 0));
        if (const auto* zero = static_cast<const char*> (std::memchr (fresh, 0, freshBytes)))
        {
            freshBytes = static_cast<std::size_t> (zero - fresh);
            streamEnded = true;
        }
        if (read <= 0)
            streamEnded = true;

        keep = window.data();
        position = keep + positionInKept;
        end = fresh + freshBytes;
        return freshBytes > 0;
    }

    const char* position = nullptr;
    const char* end = nullptr;
    juce::FileInputStream* stream = nullptr;
    std::vector<char> window; // the part of the stream being read, and its padding
    bool streamEnded = false;
    std::size_t textSize = 0;

    simdjson::dom::parser outerValues, listElements;
    juce::String versionProblem;
    ListRead<Track> tracks;
    ListRead<Mix> mixes;
};
} // namespace

LibraryFileContents readWholeDocument (const char* text, std::size_t size, simdjson::error_code& error)
{
    LibraryFileContents contents;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    error = parser.allocate (size, deepestNesting);
    if (!error)
        error = parser.parse (text, size, false).get (root);

    if (error == simdjson::DEPTH_ERROR)
        contents.problem = "it nests deeper than " + juce::String (deepestNesting) + " levels";
    else if (error)
        contents.problem = "it is not valid JSON (" + juce::String (simdjson::error_message (error)) + ")";
    else
        contents = readDocument (root);
    return contents;
}

std::optional<LibraryFileContents> readValueByValue (const char* text, std::size_t size)
{
    return ValueByValueReader (text, size).read();
}

std::optional<LibraryFileContents> readValueByValue (juce::FileInputStream& in)
{
    return ValueByValueReader (in).read();
}
} // namespace tarnwick::libraryreading
