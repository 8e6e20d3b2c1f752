#include "model/PropertiesFileCheck.h"

#include "model/OutsideText.h"

#include <cstring>

namespace tarnwick
{
namespace
{
// Settings hold a few hundred short values, though a stored plug-in's state can reach megabytes. A value
// that is XML (a stored plug-in) is kept as elements two levels below the root.
constexpr outside::TextLimits settingsLimits {256 * 1024 * 1024, 64};
// The properties file looks each key up among those it has read so far, so a file of very many values
// takes time by their count squared; the program writes a few hundred.
constexpr int mostValues = 20000;
} // namespace

juce::String propertiesFileProblem (const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() == 0)
        return {};

    if (file.getSize() > (juce::int64) settingsLimits.largestBytes)
        return outside::readXmlFile (file, settingsLimits).problem; // refused before it is read

    // The properties file parses the bytes itself, and the framework's parser steps over the end of
    // broken UTF-8; the framework writes nothing else.
    const auto text = file.loadFileAsString();
    if (!juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) std::strlen (text.toRawUTF8())))
        return "it is not UTF-8 text";

    const auto reading = outside::readXmlFile (file, settingsLimits);
    if (!reading.wasRead())
        return reading.problem;
    if (!reading.element->hasTagName ("PROPERTIES"))
        return "it holds no settings";

    if (reading.element->getNumChildElements() > mostValues)
        return "it holds more than " + juce::String (mostValues) + " values";

    for (const auto* value : reading.element->getChildWithTagNameIterator ("VALUE"))
        if (value->getFirstChildElement() == nullptr)
            if (const auto problem = outside::xmlProblem (value->getStringAttribute ("val"), settingsLimits);
                problem.isNotEmpty())
                return "its value \"" + value->getStringAttribute ("name") + "\" can't be saved again: " + problem;
    return {};
}
} // namespace tarnwick
