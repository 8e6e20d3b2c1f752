#include "model/PropertiesFileCheck.h"
#include "model/UnreadableData.h"

#include <gtest/gtest.h>

namespace tarnwick
{
namespace
{
juce::String settingsWith (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n" + values + "</PROPERTIES>\r\n";
}

juce::String escaped (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace ("\"", "&quot;");
}

TEST (PropertiesFileCheck, passesWhatTheFrameworkWritesAndRefusesWhatItCannotTakeSafely)
{
    struct Case
    {
        const char* name;
        juce::String bytes;
        const char* problemStart; // empty: safe
    };
    const Case cases[] = {
        {"no file", {}, ""},
        {"an empty file", "", ""},
        {"values as text and as elements",
         settingsWith (
             "  <VALUE name=\"midi.mapping\" val=\"{&quot;bindings&quot;: [], &quot;name&quot;: &quot;x&quot;}\"/>\r\n"
             "  <VALUE name=\"plugin0\">\r\n    <TARNWICKPLUGIN bypassed=\"0\"><PLUGIN "
             "name=\"x\"/></TARNWICKPLUGIN>\r\n"
             "  </VALUE>\r\n"),
         ""},
        {"deeply nested", settingsWith (juce::String::repeatedString ("<a>", 100000)),
         "it nests deeper than 64 levels"},
        {"cut short", settingsWith ("  <VALUE name=\"a\" val=\"1\"/>\r\n").dropLastCharacters (15),
         "it is not valid XML"},
        {"the framework's binary form", "PROP\x7f\x7f\x7f\x7f", "it is not XML"},
        {"another document", "<KNOWNPLUGINS/>", "it holds no settings"},
        {"a value of deeply nested XML",
         settingsWith ("  <VALUE name=\"midi.mapping\" val=\"" + escaped (juce::String::repeatedString ("<a>", 1000)) +
                       "\"/>\r\n"),
         "its value \"midi.mapping\" can't be saved again: it nests deeper"},
        {"a value declaring a document type",
         settingsWith ("  <VALUE name=\"soundPads\" val=\"" + escaped ("<!DOCTYPE r [<!ENTITY e \"&e;\">]><r>&e;</r>") +
                       "\"/>\r\n"),
         "its value \"soundPads\" can't be saved again: it declares a document type"},
        // The parser copies a value so far at each reference in it: 300,000 of them would take it minutes.
        {"a value of very many references",
         settingsWith ("  <VALUE name=\"a\" val=\"" + juce::String::repeatedString ("&quot;", 300000) + "\"/>\r\n"),
         "it holds too many escaped characters"},
        {"very many values", settingsWith (juce::String::repeatedString ("<VALUE name=\"a\" val=\"1\"/>", 20001)),
         "it holds more than 20000 values"},
        {"a value of deep JSON",
         settingsWith ("  <VALUE name=\"soundPads\" val=\"" + juce::String::repeatedString ("[", 300000) + "\"/>\r\n"),
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile temporary (".xml");
        if (c.bytes.isNotEmpty() || juce::String (c.name) == "an empty file")
        {
            ASSERT_TRUE (temporary.getFile().replaceWithText (c.bytes, false, false, nullptr));
        }
        const auto problem = propertiesFileProblem (temporary.getFile());
        EXPECT_EQ (problem.isEmpty(), juce::String (c.problemStart).isEmpty()) << problem;
        EXPECT_TRUE (problem.startsWith (c.problemStart)) << problem;
    }
}

TEST (UnreadableData, keepsFilesAsideUnderAFreeDatedNameAndCollectsReportsOnce)
{
    const juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("settings.xml");
    ASSERT_TRUE (file.replaceWithText ("<broken"));

    juce::File copy, moved;
    ASSERT_TRUE (copyAside (file, copy).wasOk());
    ASSERT_TRUE (moveAside (file, moved).wasOk());
    EXPECT_TRUE (copy.getFileName().startsWith ("settings.xml.bad-"));
    EXPECT_NE (copy, moved) << "a second copy in the same second gets a name of its own";
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (moved.loadFileAsString(), "<broken");
    EXPECT_EQ (copy.loadFileAsString(), "<broken");
    EXPECT_TRUE (folder.deleteRecursively());

    (void) takeUnreadableDataReports();
    reportUnreadableData ("one");
    reportUnreadableData ("two");
    EXPECT_EQ (takeUnreadableDataReports(), juce::StringArray ({"one", "two"}));
    EXPECT_TRUE (takeUnreadableDataReports().isEmpty());
}
} // namespace
} // namespace tarnwick
