#include "model/OutsideText.h"

#include "model/JsonNesting.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::outside
{
namespace
{
// Answers and stored values hold long lists, but no object of theirs has more than a few dozen members.
constexpr int mostObjectMembers = 10000;

juce::String tooLargeProblem (std::size_t largestBytes)
{
    return "it is larger than " + juce::File::descriptionOfSizeInBytes ((juce::int64) largestBytes);
}

juce::String tooDeepProblem (int deepestNesting)
{
    return "it nests deeper than " + juce::String (deepestNesting) + " levels";
}

/** The text itself when its bytes are UTF-8; otherwise the characters it decodes to, encoded again. A
    text made from broken UTF-8 keeps its bytes, and the framework's parsers and trimming step over the
    end of such a text. */
juce::String withValidUtf8 (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    const auto size = std::strlen (bytes);
    if (juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return text;
    juce::MemoryOutputStream repaired (size + 16);
    for (auto c = text.getCharPointer(); !c.isEmpty();)
        repaired.appendUTF8Char (c.getAndAdvance());
    return repaired.toUTF8();
}

/** The first and last byte of a text that are not ASCII white space, or nulls for a blank text. Read on
    the bytes: the framework's trimming goes wrong on a text made from broken UTF-8. */
std::pair<const char*, const char*> significantBytes (const juce::String& text)
{
    const auto isBlank = [] (char c)
    { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    const char* first = text.toRawUTF8();
    while (isBlank (*first))
        ++first;
    if (*first == 0)
        return {nullptr, nullptr};
    const char* last = first + std::strlen (first) - 1;
    while (isBlank (*last))
        --last;
    return {first, last};
}

//==============================================================================
// Numbers the JSON parser cannot take

// The parser gathers an integer's digits in 64 bits and an exponent's in 32 without checking, so longer
// ones would overflow; those numbers are handed over in a short form of the same value instead.
constexpr std::size_t longestIntegerDigits = 18;
constexpr std::size_t longestExponentDigits = 4;

bool isNumberCharacter (char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

/** The same number written with one digit before the point and a short exponent. */
std::string shortFormOf (const std::string& token)
{
    double value = std::strtod (token.c_str(), nullptr);
    if (std::isinf (value))
        value = std::copysign (std::numeric_limits<double>::max(), value);
    char text[40];
    std::snprintf (text, sizeof (text), "%.17e", value);
    return text;
}

bool needsShortForm (const std::string& token)
{
    std::size_t i = token[0] == '-' ? 1 : 0;
    std::size_t integerDigits = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        ++integerDigits;
    const auto exponentAt = token.find_first_of ("eE");
    std::size_t exponentDigits = 0;
    if (exponentAt != std::string::npos)
        for (auto e = exponentAt + 1; e < token.size(); ++e)
            exponentDigits += token[e] >= '0' && token[e] <= '9' ? 1 : 0;
    return integerDigits > longestIntegerDigits || exponentDigits > longestExponentDigits;
}

/** Whether the parser, which takes a minus and the blanks after it as the start of a number, would read
    what follows as digits without looking: anything but a digit there is not JSON. */
bool minusWithoutDigitAt (const char* source, std::size_t size, std::size_t minusAt)
{
    auto next = minusAt + 1;
    while (next < size && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) source[next]))
        ++next;
    return next >= size || source[next] < '0' || source[next] > '9';
}

/** The text with every over-long number outside strings in its short form (the text itself when none is);
    nothing when a minus outside strings is not followed by a digit. */
std::optional<juce::String> withShortNumbers (const juce::String& text)
{
    const char* source = text.toRawUTF8();
    // The bytes as stored: a text made from broken UTF-8 may count more bytes when encoded again.
    const auto size = std::strlen (source);
    std::string rewritten;
    bool rewriting = false;
    char openQuote = 0; // strings in either quote are text, as the parser reads them

    // Quotes, digits and backslashes are ASCII, and no byte of a multi-byte UTF-8 character is.
    for (std::size_t i = 0; i < size; ++i)
    {
        const char c = source[i];
        if (openQuote != 0)
        {
            if (c == '\\' && i + 1 < size)
            {
                if (rewriting)
                    rewritten.append (source + i, 2);
                ++i;
                continue;
            }
            if (c == openQuote)
                openQuote = 0;
        }
        else if (c == '"' || c == '\'')
            openQuote = c;
        else if (c == '-' || (c >= '0' && c <= '9'))
        {
            if (c == '-' && minusWithoutDigitAt (source, size, i))
                return std::nullopt;
            auto end = i + 1;
            while (end < size && isNumberCharacter (source[end]))
                ++end;
            const std::string token (source + i, end - i);
            if (needsShortForm (token))
            {
                if (!rewriting)
                {
                    rewriting = true;
                    rewritten.assign (source, i);
                }
                rewritten += shortFormOf (token);
            }
            else if (rewriting)
                rewritten += token;
            i = end - 1;
            continue;
        }

        if (rewriting)
            rewritten += c;
    }

    if (!rewriting)
        return text;
    return juce::String::fromUTF8 (rewritten.data(), static_cast<int> (rewritten.size()));
}

/** The most members any one object in the text has, counted by its commas outside strings. The parser
    looks each new member's name up among those before it, so an object of very many members costs
    their count squared. Nesting deeper than `deepestLevel` must have been refused before. */
int mostMembersOfAnObject (const juce::String& text, int deepestLevel)
{
    std::vector<int> members (static_cast<std::size_t> (deepestLevel) + 2, 0); // per open level; -1: an array
    int depth = 0, most = 0;
    char openQuote = 0;
    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (openQuote != 0)
        {
            if (*c == '\\' && c[1] != 0)
                ++c;
            else if (*c == openQuote)
                openQuote = 0;
        }
        else if (*c == '"' || *c == '\'')
            openQuote = *c;
        else if ((*c == '{' || *c == '[') && depth + 1 < (int) members.size())
            members[(std::size_t) ++depth] = *c == '{' ? 1 : -1;
        else if ((*c == '}' || *c == ']') && depth > 0)
            --depth;
        else if (*c == ',' && members[(std::size_t) depth] > 0)
            most = std::max (most, ++members[(std::size_t) depth]);
    }
    return most;
}

//==============================================================================
// The XML parser's view of a text

bool isXmlWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isXmlNameCharacter (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

bool startsWith (const char* text, const char* prefix)
{
    return std::strncmp (text, prefix, std::strlen (prefix)) == 0;
}

/** Walks a text as well-formed XML, element by element, counting how deep elements open. It stops at the
    first thing it does not take for certain (a bare '&', a tag it cannot read, a declaration): from there
    on the parser may read the text in ways of its own, but it can open no more elements than there are
    '<' left. */
class XmlWalk
{
public:
    explicit XmlWalk (const char* text)
        : start (text)
        , c (text)
    {
    }

    /** Where each element directly inside the document element lies in the text, with what reading its
        attribute values costs; filled by deepestReach when given. */
    struct ChildSpan
    {
        const char* begin;
        const char* end;
        std::size_t copiedBytes;
    };
    std::vector<ChildSpan>* childSpans = nullptr;

    /** Where bytes the text has lost stand, counted from its start, in order (see xmlChildElements). */
    const std::vector<std::size_t>* lostBytes = nullptr;

    /** True when the walk read the whole document element as certain XML. */
    bool readToTheEnd = false;

    /** The deepest the parser can go on this text; also measures copiedBytes. */
    int deepestReach()
    {
        walk();
        if (c == nullptr)
            return deepest;
        int openingsLeft = 0;
        std::size_t referencesLeft = 0;
        const auto* rest = c;
        for (; *rest != 0; ++rest)
        {
            openingsLeft += *rest == '<' ? 1 : 0;
            referencesLeft += *rest == '&' ? 1 : 0;
        }
        copiedBytes += referencesLeft * (std::size_t) (rest - c);
        return std::max (deepest, depth + openingsLeft);
    }

    /** True when the text, after its header and comments, declares a document type. */
    bool declaresDocumentType = false;

    /** About how many bytes the parser copies while it reads attribute values: it grows a value by each
        reference in it, copying what it has so far, so many references in a long value cost their count
        times its length. */
    std::size_t copiedBytes = 0;

private:
    void walk()
    {
        if (!skipMisc())
            return;
        if (*c != '<')
        {
            // A printable character that is no white space in any locale: the parser finds no element.
            if (*c == 0 || (*c > ' ' && *c < 127))
                c = nullptr;
            return;
        }
        if (c[1] == '!')
        {
            static constexpr char doctype[] = "<!DOCTYPE";
            declaresDocumentType = true;
            for (std::size_t i = 0; doctype[i] != 0 && declaresDocumentType; ++i)
                declaresDocumentType = std::toupper ((unsigned char) c[i]) == doctype[i];
            return;
        }

        // One element at a time; the document ends where its outermost element closes.
        do
        {
            if (!readContentItem() && !delimitChildWithLostBytes())
                return;
        } while (depth > 0);
        readToTheEnd = true;
        c = nullptr;
    }

    /** Skips white space, comments and processing instructions; false when the walk must stop. */
    bool skipMisc()
    {
        for (;;)
        {
            while (isXmlWhiteSpace (*c))
                ++c;
            if (startsWith (c, "<!--"))
            {
                if (!skipPast (c + 4, "-->"))
                    return false;
            }
            else if (startsWith (c, "<?"))
            {
                if (!skipPast (c + 2, "?>"))
                    return false;
            }
            else
                return true;
        }
    }

    bool skipPast (const char* from, const char* end)
    {
        const auto* found = std::strstr (from, end);
        if (found == nullptr)
        {
            c = nullptr; // the parser ends at the text's end: nothing deeper
            return false;
        }
        c = found + std::strlen (end);
        return true;
    }

    /** Reads one item inside (or, at the start, as) an element: text, a reference, a comment, a CDATA
        section, a start or an end tag. */
    bool readContentItem()
    {
        if (*c == 0)
            return false;
        if (*c == '&')
            return readReference();
        if (*c != '<')
        {
            ++c;
            return true;
        }
        if (startsWith (c, "<!--"))
            return skipPast (c + 4, "-->");
        if (startsWith (c, "<?"))
            return skipPast (c + 2, "?>");
        if (startsWith (c, "<![CDATA["))
            return skipPast (c + 9, "]]>");
        if (c[1] == '/')
            return readEndTag();
        if (depth != 1 || childSpans == nullptr)
            return readStartTag();

        openChild = {c, nullptr, copiedBytes};
        if (!readStartTag())
            return false;
        if (depth == 1) // it closed itself
            closeChild();
        return true;
    }

    void closeChild()
    {
        childSpans->push_back ({openChild.begin, c, copiedBytes - openChild.copiedBytes});
        openChild.begin = nullptr;
    }

    /** When the walk stopped inside a child that holds a lost byte, reads that child again from its start,
        finding only where it ends: whatever the lost byte stood for, the child's tags still open at '<' and
        close at the first '>' outside quotes. False when there is no such child or it has no end. */
    bool delimitChildWithLostBytes()
    {
        if (c == nullptr || childSpans == nullptr || lostBytes == nullptr || openChild.begin == nullptr)
            return false;
        const auto firstLost =
            std::lower_bound (lostBytes->begin(), lostBytes->end(), (std::size_t) (openChild.begin - start));
        if (firstLost == lostBytes->end() || *firstLost > (std::size_t) (c - start))
            return false;

        c = openChild.begin;
        depth = 1;
        copiedBytes = openChild.copiedBytes; // its values are not read: the child can only be left out
        do
        {
            if (*c == 0)
                return false;
            if (*c != '<')
                ++c;
            else if (startsWith (c, "<!--"))
            {
                if (!skipPast (c + 4, "-->"))
                    return false;
            }
            else if (startsWith (c, "<![CDATA["))
            {
                if (!skipPast (c + 9, "]]>"))
                    return false;
            }
            else if (!skipTag())
                return false;
        } while (depth > 1);
        closeChild();
        return true;
    }

    /** A start, end or empty tag, a processing instruction or a declaration, read only up to its closing '>'. */
    bool skipTag()
    {
        const auto isEndTag = c[1] == '/';
        const auto isInstruction = c[1] == '?' || c[1] == '!'; // nothing opens inside them
        for (char quote = 0; *++c != 0;)
        {
            if (quote != 0)
                quote = *c == quote ? 0 : quote;
            else if (*c == '"' || *c == '\'')
                quote = *c;
            else if (*c == '>')
            {
                const auto isEmptyTag = c[-1] == '/';
                ++c;
                if (isEndTag)
                    --depth;
                else if (!isEmptyTag && !isInstruction)
                    deepest = std::max (deepest, ++depth);
                return true;
            }
        }
        return false;
    }

    bool readName()
    {
        if (!isXmlNameCharacter (*c))
            return false;
        while (isXmlNameCharacter (*c))
            ++c;
        return true;
    }

    void skipWhiteSpace()
    {
        while (isXmlWhiteSpace (*c))
            ++c;
    }

    /** "&name;", "&#digits;" or "&#xhex;", which the parser reads to exactly their ';'. */
    bool readReference()
    {
        ++c;
        int length = 0, longest = std::numeric_limits<int>::max();
        if (*c == '#' && (c[1] == 'x' || c[1] == 'X'))
        {
            longest = 8; // the parser reads at most this many hex digits, then one more character
            for (c += 2; juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *c) >= 0; ++c)
                ++length;
        }
        else if (*c == '#')
        {
            longest = 12; // decimal digits, read without checking that they are digits
            for (++c; *c >= '0' && *c <= '9'; ++c)
                ++length;
        }
        else
        {
            for (; isXmlNameCharacter (*c); ++c)
                ++length;
        }
        if (length == 0 || length > longest || *c != ';')
            return false;
        ++c;
        return true;
    }

    bool readStartTag()
    {
        ++c;
        if (!readName())
            return false;
        for (;;)
        {
            const bool spaced = isXmlWhiteSpace (*c);
            skipWhiteSpace();
            if (*c == '/' && c[1] == '>')
            {
                c += 2;
                deepest = std::max (deepest, depth + 1);
                return true;
            }
            if (*c == '>')
            {
                ++c;
                deepest = std::max (deepest, ++depth);
                return true;
            }
            if (!spaced || !readName())
                return false;
            skipWhiteSpace();
            if (*c != '=')
                return false;
            ++c;
            skipWhiteSpace();
            if (*c != '"' && *c != '\'')
                return false;
            const char quote = *c++;
            const char* valueStart = c;
            std::size_t references = 0;
            auto isReadable = true;
            while (isReadable && *c != quote)
            {
                if (*c == 0)
                    isReadable = false;
                else if (*c != '&')
                    ++c;
                else if (readReference())
                    ++references;
                else
                    isReadable = false;
            }
            // The parser reads a value up to where the walk stops in it, too, at the same cost.
            copiedBytes += references * (std::size_t) (c - valueStart);
            if (!isReadable)
                return false;
            ++c;
        }
    }

    bool readEndTag()
    {
        c += 2;
        if (!readName())
            return false;
        skipWhiteSpace();
        if (*c != '>' || depth == 0)
            return false;
        ++c;
        --depth;
        if (depth == 1 && childSpans != nullptr)
            closeChild();
        return true;
    }

    const char* start;
    const char* c;
    ChildSpan openChild {}; // its begin: null while no child is open; its copiedBytes: the count when it opened
    int depth = 0;
    int deepest = 0;
};
} // namespace

//==============================================================================
JsonReading readJson (const juce::String& outsideText, TextLimits limits)
{
    JsonReading reading;
    if (std::strlen (outsideText.toRawUTF8()) > limits.largestBytes)
    {
        reading.problem = tooLargeProblem (limits.largestBytes);
        return reading;
    }

    const auto text = withValidUtf8 (outsideText);
    if (text.getNumBytesAsUTF8() > limits.largestBytes)
        reading.problem = tooLargeProblem (limits.largestBytes);
    else if (json::nestsDeeperThan (text, limits.deepestNesting))
        reading.problem = tooDeepProblem (limits.deepestNesting);
    else if (mostMembersOfAnObject (text, limits.deepestNesting) > mostObjectMembers)
        reading.problem = "it has an object of more than " + juce::String (mostObjectMembers) + " members";
    if (!reading.wasRead())
        return reading;

    const auto shortened = withShortNumbers (text);
    if (!shortened.has_value())
    {
        reading.problem = "it is not valid JSON (a minus sign without a number)";
        return reading;
    }
    const auto& parserText = *shortened;
    const auto [first, last] = significantBytes (parserText);
    if (first == nullptr)
    {
        reading.problem = "it is empty";
        return reading;
    }

    if (*first == '{' || *first == '[')
    {
        if (const auto result = juce::JSON::parse (parserText, reading.value); result.failed())
            reading.problem = "it is not valid JSON (" + result.getErrorMessage() + ")";
        return reading;
    }

    // A bare text, number or literal.
    reading.value = juce::JSON::fromString (parserText);
    if (reading.value.isVoid() && !(last - first == 3 && std::strncmp (first, "null", 4) == 0))
        reading.problem = "it is not valid JSON";
    return reading;
}

bool xmlNestsDeeperThan (const juce::String& text, int deepestLevel)
{
    return XmlWalk (text.toRawUTF8()).deepestReach() > deepestLevel;
}

juce::String xmlProblem (const juce::String& text, TextLimits limits)
{
    if (std::strlen (text.toRawUTF8()) > limits.largestBytes)
        return tooLargeProblem (limits.largestBytes);

    XmlWalk walk (text.toRawUTF8());
    const bool tooDeep = walk.deepestReach() > limits.deepestNesting;
    // The parser expands a declaration's entities within each other without limit, and may read files.
    if (walk.declaresDocumentType)
        return "it declares a document type";
    if (tooDeep)
        return tooDeepProblem (limits.deepestNesting);
    if (walk.copiedBytes > largestXmlCopiedBytes)
        return "it holds too many escaped characters";
    return {};
}

std::optional<std::vector<XmlChildElement>> xmlChildElements (const juce::String& text,
                                                              const std::vector<std::size_t>& lostBytes)
{
    std::vector<XmlWalk::ChildSpan> spans;
    XmlWalk walk (text.toRawUTF8());
    walk.childSpans = &spans;
    walk.lostBytes = &lostBytes;
    (void) walk.deepestReach();
    if (!walk.readToTheEnd || walk.declaresDocumentType)
        return std::nullopt;

    std::vector<XmlChildElement> children;
    children.reserve (spans.size());
    for (const auto& span : spans)
        children.push_back ({juce::String::fromUTF8 (span.begin, (int) (span.end - span.begin)),
                             (std::size_t) (span.begin - text.toRawUTF8()), (std::size_t) (span.end - text.toRawUTF8()),
                             span.copiedBytes});
    return children;
}

XmlReading readXml (const juce::String& outsideText, TextLimits limits)
{
    XmlReading reading;
    if (std::strlen (outsideText.toRawUTF8()) > limits.largestBytes)
    {
        reading.problem = tooLargeProblem (limits.largestBytes);
        return reading;
    }

    const auto text = withValidUtf8 (outsideText);
    reading.problem = xmlProblem (text, limits);
    if (!reading.wasRead())
        return reading;

    // The parser quietly accepts a text cut off inside its first tag; a whole document ends with '>'.
    const auto [first, last] = significantBytes (text);
    if (first == nullptr)
        reading.problem = "it is empty";
    else if (*first != '<')
        reading.problem = "it is not XML";
    else if (*last != '>')
        reading.problem = "it is cut short";
    if (!reading.wasRead())
        return reading;

    juce::XmlDocument document (text);
    reading.element = document.getDocumentElement();
    if (reading.element == nullptr || document.getLastParseError().isNotEmpty())
    {
        const auto error = document.getLastParseError();
        reading.element.reset();
        reading.problem = "it is not valid XML" + (error.isEmpty() ? juce::String() : " (" + error + ")");
    }
    return reading;
}

XmlReading readXmlFile (const juce::File& file, TextLimits limits)
{
    XmlReading reading;
    if (!file.existsAsFile())
        reading.problem = "it is missing";
    else if (file.getSize() > (juce::int64) limits.largestBytes)
        reading.problem = tooLargeProblem (limits.largestBytes);
    else
        return readXml (file.loadFileAsString(), limits);
    return reading;
}
} // namespace tarnwick::outside
