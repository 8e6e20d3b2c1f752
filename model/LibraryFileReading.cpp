#include "model/LibraryFileReading.h"

#include "model/FastJson.h"
#include "model/MixJson.h"
#include "model/TrackJson.h"

#include <algorithm>
#include <bit>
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

class ValueByValueReader
{
public:
    ValueByValueReader (const char* text, std::size_t size)
        : position (text)
        , end (text + size)
    {
    }

    std::optional<LibraryFileContents> read()
    {
        // One parser for the values of the outer object, one for the elements of its lists: each refuses
        // what would nest deeper than the whole document may.
        if (outerValues.allocate (initialCapacity, deepestNesting - 1) != simdjson::SUCCESS ||
            listElements.allocate (initialCapacity, deepestNesting - 2) != simdjson::SUCCESS)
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
        if (position != end)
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
    static constexpr std::size_t initialCapacity = 64 * 1024; // a track takes about 1.5 KB

    bool member (std::string_view key)
    {
        // A key given again replaces what the earlier one said: the last wins.
        if (key == versionKey.text)
        {
            const auto version = parseValue (outerValues);
            if (version)
                versionProblem = newerVersionProblem (*version);
            return version.has_value();
        }
        if (key == tracksKey.text)
        {
            // Room for every track at once: a list that grows by doubling touches twice the fresh memory of
            // its final size. The writer's tracks take over a kilobyte each; untouched room costs nothing.
            return list (tracks, static_cast<std::size_t> (end - position) / 512,
                         [] (const json::FastValue& track) { return trackFromJson (track); });
        }
        if (key == mixesKey.text)
            return list (mixes, 0, [] (const json::FastValue& mix) { return mixFromJson (mix); });
        return parseValue (outerValues).has_value(); // read only to know that the document is sound
    }

    template <typename Element, typename ReadElement>
    bool list (ListRead<Element>& read, std::size_t expectedElements, ReadElement&& readElement)
    {
        read.present = true;
        read.isList = position != end && *position == '[';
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
        const auto* valueEnd = endOfValue();
        if (valueEnd == nullptr)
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
    // all of it. Nothing when it doesn't end.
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
        return tokenEnd == position ? nullptr : tokenEnd;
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
    std::optional<std::string_view> plainKey()
    {
        if (!take ('"'))
            return {};
        const auto* start = position;
        for (; position != end && *position != '"'; ++position)
            if (const auto c = static_cast<unsigned char> (*position); c < 0x20 || c > 0x7e || c == '\\')
                return {};
        if (!take ('"'))
            return {};
        return std::string_view (start, static_cast<std::size_t> (position - 1 - start));
    }

    void skipWhiteSpace()
    {
        while (position != end && isJsonWhiteSpace (*position))
            ++position;
    }

    bool take (char c)
    {
        if (position == end || *position != c)
            return false;
        ++position;
        return true;
    }

    const char* position;
    const char* const end;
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
} // namespace tarnwick::libraryreading
