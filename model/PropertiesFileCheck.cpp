#include "model/PropertiesFileCheck.h"

#include "model/OutsideText.h"

#include <algorithm>
#include <cstring>

namespace tarnwick
{
namespace
{
// Settings hold a few hundred short values, though a stored plug-in's state can reach megabytes. Beyond
// this the framework's reader takes seconds and many times the file's size in memory.
constexpr std::size_t largestFileBytes = 64 * 1024 * 1024;
constexpr outside::TextLimits fileLimits {largestFileBytes, 64};
// One value stands one level inside the root; a value that is XML text is saved as elements one more
// level down, and must read back from there.
constexpr outside::TextLimits valueLimits {largestFileBytes, fileLimits.deepestNesting - 1};
constexpr outside::TextLimits xmlTextValueLimits {largestFileBytes, fileLimits.deepestNesting - 2};
// The properties file looks each key up among those it has read so far, so a file of very many values
// takes time by their count squared; the program writes a few hundred.
constexpr int mostValues = 20000;

const juce::String valueTag ("VALUE"), nameAttribute ("name"), valueAttribute ("val");

/** The name of a stored value whose element can't be read: from its start tag alone. */
juce::String nameOfUnreadValue (const juce::String& elementText)
{
    constexpr int searchedCharacters = 4096;
    const auto start = elementText.substring (0, searchedCharacters);
    for (const auto* quote : {"\"", "'"})
    {
        const auto marker = " " + nameAttribute + "=" + quote;
        const auto at = start.indexOf (marker);
        if (at < 0)
            continue;
        const auto rawName = start.substring (at + marker.length()).upToFirstOccurrenceOf (quote, false, false);
        const auto reading = outside::readXml ("<n v=" + juce::String (quote) + rawName + quote + "/>", {1024, 1});
        return reading.wasRead() ? reading.element->getStringAttribute ("v") : rawName;
    }
    return {};
}

/** Why a value element's text, which the framework parses as XML whenever it saves, can't be, or empty. */
juce::String textValueProblem (const juce::XmlElement& value)
{
    if (!value.hasTagName (valueTag) || value.getFirstChildElement() != nullptr)
        return {};
    const auto problem = outside::xmlProblem (value.getStringAttribute (valueAttribute), xmlTextValueLimits);
    return problem.isEmpty() ? problem : "it can't be saved again: " + problem;
}

/** Why one element inside the root can't be given to the framework, or empty; `name` is the value's. */
juce::String valueProblem (const outside::XmlChildElement& element, juce::String& name)
{
    const auto reading = outside::readXml (element.text, valueLimits);
    if (!reading.wasRead())
    {
        name = nameOfUnreadValue (element.text);
        return reading.problem;
    }
    name = reading.element->getStringAttribute (nameAttribute);
    return textValueProblem (*reading.element);
}

/** Why a settings text read through the guarded reader is no settings file, or empty. */
juce::String rootProblem (const outside::XmlReading& reading)
{
    if (!reading.wasRead())
        return reading.problem;
    if (!reading.element->hasTagName ("PROPERTIES"))
        return "it holds no settings";
    return {};
}

/** A settings file's text, and where NUL bytes stood in its UTF-8, in order. */
struct FileText
{
    juce::String text;
    std::vector<std::size_t> nulBytes;
    /** False when the bytes, NULs aside, are no UTF-8 and the text was read from another code page. */
    bool isUtf8 = true;
};

/** The file's text as the framework's reader decodes it, though a NUL byte, which ends the text for that
    reader, reads as a space: the value it stands in is found (whatever character the byte took the place
    of) and left out alone. */
FileText loadText (const juce::File& file)
{
    juce::MemoryBlock data;
    FileText loaded;
    if (!file.loadFileAsData (data))
        return loaded;
    auto* bytes = static_cast<char*> (data.getData());
    const auto size = data.getSize();
    // UTF-16 is made of NUL bytes; the framework never writes it.
    const auto isUtf16 = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) ||
                                       juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    if (!isUtf16)
    {
        const std::size_t byteOrderMark = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes) ? 3 : 0;
        for (auto i = byteOrderMark; i < size; ++i)
            if (bytes[i] == 0)
            {
                bytes[i] = ' ';
                loaded.nulBytes.push_back (i - byteOrderMark);
            }
        loaded.isUtf8 = juce::CharPointer_UTF8::isValidString (bytes + byteOrderMark, (int) (size - byteOrderMark));
    }
    loaded.text = juce::String::createStringFromData (bytes, (int) size);
    return loaded;
}

const juce::String nulProblem ("it holds a NUL byte"),
    nulOutsideValuesProblem ("it holds a NUL byte outside its values");

/** The check of the whole text at once, for a file the value-by-value walk can't split. */
juce::String wholeTextProblem (const juce::String& text)
{
    const auto reading = outside::readXml (text, fileLimits);
    if (const auto problem = rootProblem (reading); problem.isNotEmpty())
        return problem;
    if (reading.element->getNumChildElements() > mostValues)
        return "it holds more than " + juce::String (mostValues) + " values";
    for (const auto* value : reading.element->getChildIterator())
        if (const auto problem = textValueProblem (*value); problem.isNotEmpty())
            return "its value \"" + value->getStringAttribute (nameAttribute) + "\" is unreadable (" + problem + ")";
    return {};
}
} // namespace

PropertiesFileCheck checkPropertiesFile (const juce::File& file)
{
    PropertiesFileCheck check;
    if (!file.existsAsFile() || file.getSize() == 0)
        return check;

    if (file.getSize() > (juce::int64) largestFileBytes)
    {
        check.problem = "it is larger than " + juce::File::descriptionOfSizeInBytes ((juce::int64) largestFileBytes);
        return check;
    }

    // The properties file parses the bytes itself, and the framework's parser steps over the end of
    // broken UTF-8; the framework writes nothing else.
    const auto [text, nulBytes, isUtf8] = loadText (file);
    const auto* bytes = text.toRawUTF8();
    const auto byteCount = std::strlen (bytes);
    // Read from another code page, the text's bytes no longer stand where the NULs were found.
    if (!juce::CharPointer_UTF8::isValidString (bytes, (int) byteCount) || (!isUtf8 && !nulBytes.empty()))
    {
        check.problem = "it is not UTF-8 text";
        return check;
    }

    const auto elements = outside::xmlChildElements (text, nulBytes);
    if (!elements.has_value())
    {
        check.problem = wholeTextProblem (text);
        if (check.problem.isEmpty() && !nulBytes.empty())
            check.problem = nulOutsideValuesProblem;
        return check;
    }
    if ((int) elements->size() > mostValues)
    {
        check.problem = "it holds more than " + juce::String (mostValues) + " values";
        return check;
    }

    std::vector<bool> kept (elements->size(), true);
    std::vector<juce::String> names (elements->size());
    auto nul = nulBytes.begin();
    auto nulOutsideValues = false;
    for (std::size_t i = 0; i < elements->size(); ++i)
    {
        const auto& element = (*elements)[i];
        auto holdsNul = false;
        for (; nul != nulBytes.end() && *nul < element.endByte; ++nul)
            if (*nul < element.beginByte)
                nulOutsideValues = true;
            else
                holdsNul = true;
        // Left out unread: a large value would cost the parser as much as any, to no end.
        if (holdsNul)
            names[i] = nameOfUnreadValue (element.text);
        const auto problem = holdsNul ? nulProblem : valueProblem (element, names[i]);
        if (problem.isNotEmpty())
        {
            kept[i] = false;
            check.unreadableValues.push_back ({names[i], problem});
        }
    }
    if (nulOutsideValues || nul != nulBytes.end())
    {
        check.problem = nulOutsideValuesProblem;
        check.unreadableValues.clear();
        return check;
    }

    // Each value is within the parser's budget, and so must be the file: the costliest go first.
    std::size_t totalCopiedBytes = 0;
    for (std::size_t i = 0; i < elements->size(); ++i)
        totalCopiedBytes += kept[i] ? (*elements)[i].copiedBytes : 0;
    std::vector<std::size_t> leftOutForCost;
    while (totalCopiedBytes > outside::largestXmlCopiedBytes)
    {
        std::size_t costliest = 0;
        for (std::size_t i = 0; i < elements->size(); ++i)
            if (kept[i] && (!kept[costliest] || (*elements)[i].copiedBytes > (*elements)[costliest].copiedBytes))
                costliest = i;
        kept[costliest] = false;
        totalCopiedBytes -= (*elements)[costliest].copiedBytes;
        check.unreadableValues.push_back (
            {names[costliest], "together with the other values, it holds too many escaped characters"});
    }

    // The text around the values, and the values kept between the first one's start and the last one's end.
    const auto& all = *elements;
    const auto prefix = all.empty() ? text : juce::String::fromUTF8 (bytes, (int) all.front().beginByte);
    const auto suffix = all.empty() ? juce::String() : juce::String::fromUTF8 (bytes + all.back().endByte);
    check.problem = rootProblem (outside::readXml (prefix + suffix, fileLimits));
    if (check.problem.isNotEmpty())
    {
        check.unreadableValues.clear();
        return check;
    }
    if (check.unreadableValues.empty())
        return check;

    juce::String keptText;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (kept[i])
            keptText << all[i].text << "\r\n  ";
    check.textWithoutThem = prefix + keptText.trimEnd() + "\r\n" + suffix.trimStart();
    return check;
}

juce::String storedValueProblem (const juce::String& name, const juce::String& value)
{
    // As the properties file saves it: elements when the text parses as XML, else an attribute.
    if (const auto problem = outside::xmlProblem (value, xmlTextValueLimits); problem.isNotEmpty())
        return problem;
    juce::XmlElement root ("PROPERTIES");
    auto* entry = root.createNewChildElement (valueTag);
    entry->setAttribute (nameAttribute, name);
    if (auto element = outside::readXml (value, xmlTextValueLimits).element)
        entry->addChildElement (element.release());
    else
        entry->setAttribute (valueAttribute, value);

    const auto elements = outside::xmlChildElements (root.toString());
    if (!elements.has_value() || elements->size() != 1)
        return "it is not stored as plain XML";
    juce::String storedName;
    if (auto problem = valueProblem (elements->front(), storedName); problem.isNotEmpty())
        return problem;
    if (elements->front().copiedBytes > outside::largestXmlCopiedBytes)
        return "it holds too many escaped characters";
    return {};
}

juce::String propertiesFileProblem (const juce::File& file)
{
    const auto check = checkPropertiesFile (file);
    if (check.problem.isNotEmpty() || check.unreadableValues.empty())
        return check.problem;
    const auto& first = check.unreadableValues.front();
    return "its value \"" + first.name + "\" is unreadable (" + first.problem + ")";
}
} // namespace tarnwick
