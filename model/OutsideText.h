// The one reader of structured text that comes from outside the program: files, stored settings and
// network answers in JSON or XML. The framework's parsers recurse once per nesting level and trust
// their input, so every such text is measured here first (size, nesting, numbers, document types) and
// refused with a short reason instead of taking the program down. Pure; any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::outside
{
/** What one use of the reader accepts: a text larger or nesting deeper is refused unread. */
struct TextLimits
{
    std::size_t largestBytes = 0; // as UTF-8
    int deepestNesting = 0;       // arrays and objects, or elements, inside each other
};

/** A parsed JSON value, or why there is none. */
struct JsonReading
{
    juce::var value;
    /** Empty when the text was read; otherwise why not, as a phrase that follows "because"
        ("it nests deeper than 64 levels", "it is not valid JSON (…)"). */
    juce::String problem;

    bool wasRead() const noexcept { return problem.isEmpty(); }
};

/** A parsed XML document element, or why there is none. */
struct XmlReading
{
    std::unique_ptr<juce::XmlElement> element;
    /** Empty when the text was read; otherwise why not, as JsonReading::problem. */
    juce::String problem;

    bool wasRead() const noexcept { return problem.isEmpty(); }
};

/** Any JSON value (object, array, text, number, literal), as the framework's parser reads it: strings in
    single or double quotes, integers as int or int64 by size. An integer or exponent longer than the
    parser can gather is read as the same number in a short form (the largest double when it is larger).
    Empty or blank text is refused. */
JsonReading readJson (const juce::String& text, TextLimits limits);

/** The most the framework's XML parser may be counted to copy reading one text's attribute values (see
    XmlChildElement::copiedBytes): it copies a value read so far at each reference in it, so a long value of
    many references costs their product. The count runs well above the bytes really moved; this budget is
    about a second of reading (bench_SettingsFileReadBench: a stored mapping of 3,200 bindings, counted at
    63 GB, reads in 0.9 s). */
constexpr std::size_t largestXmlCopiedBytes = std::size_t (1) << 36;

/** Why the framework's XML parser could not safely be given `text` (too large, too deep, a document type
    declaration, whose entities it would expand without bounds), or empty when it can. Texts that are not
    XML at all pass; the parser then refuses them at once. */
juce::String xmlProblem (const juce::String& text, TextLimits limits);

/** The document element of an XML text. Refuses what xmlProblem refuses, a text cut off before its last
    '>' and any text the parser reports an error in. */
XmlReading readXml (const juce::String& text, TextLimits limits);

/** readXml on a file's text (UTF-8, or UTF-16 after a byte-order mark); a file larger than the limit is
    refused before it is read, a missing one reads as "it is missing". */
XmlReading readXmlFile (const juce::File& file, TextLimits limits);

/** One element directly inside a document's outermost element, as it stands in the text. */
struct XmlChildElement
{
    juce::String text;         // from its '<' to its last '>'
    std::size_t beginByte = 0; // where that text starts and ends in the whole text's UTF-8
    std::size_t endByte = 0;
    std::size_t copiedBytes = 0; // references times length, for each of its attribute values
};

/** The elements directly inside the document element of `text`, in order, when every byte up to that
    element's end is plain well-formed XML the parser reads in only one way; nothing otherwise (a bare
    '&', a document type, a tag it can't read, a text cut short). Not checked against any limit.
    `lostBytes` (in order, counted in the text's UTF-8) are bytes the text has lost, each read as a space:
    an element that holds one and can't be read is only delimited, by its tags' '<', quotes and '>', and
    its text is for leaving out, not for reading. */
std::optional<std::vector<XmlChildElement>> xmlChildElements (const juce::String& text,
                                                              const std::vector<std::size_t>& lostBytes = {});

/** True when elements in `text` open more than `deepestLevel` levels inside each other, counted as the
    framework's XML parser would open them: comments, processing instructions and CDATA sections are
    skipped, quotes count only inside a tag. */
bool xmlNestsDeeperThan (const juce::String& text, int deepestLevel);
} // namespace tarnwick::outside
