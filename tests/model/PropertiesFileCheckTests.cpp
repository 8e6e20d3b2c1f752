/*
 * Writes settings files to temporary paths, runs the checks over them and, where values are left
 * out, reads the remaining text back through juce::PropertiesFile. The first test expects one
 * verdict on a whole file; the next three expect costly, unsavable or NUL-holding values to be
 * named while their neighbours survive. Most cases start from a small settings text and swap one
 * VALUE element in it for a prepared one. The last test puts a damaged file aside and queues
 * reports about it; that queue outlives a single test, so it is emptied first.
 */
#include "model/OutsideText.h"
#include "model/PropertiesFileCheck.h"
#include "model/UnreadableData.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick
{
namespace
{
// The values go in as given, neither escaped nor balanced, so a case can put unclosed elements
// inside an otherwise complete document. The closing tag and its line end are 13 + 2 = 15
// characters, which is the number the case "cut short" drops to lose exactly that tag.
juce::String settingsWith (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n" + values + "</PROPERTIES>\r\n";
}

// The ampersand has to be replaced first. "<" then ends as "&lt;"; with the ampersand last it
// would end as "&amp;lt;" and read back as the text "&lt;" instead of as a bracket.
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
    // Several cases sit one past a limit: 20001 values against 20000, and 64 * 1024 * 1024 + 1 =
    // 67,108,865 bytes against 64 MB. The 100000 open elements are never closed, yet the answer
    // must be the depth and not invalid XML, so depth has to be judged before the parser's
    // verdict. The 300000 brackets of JSON pass because they are plain attribute text and add no
    // level of XML.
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
        {"very many values", settingsWith (juce::String::repeatedString ("<VALUE name=\"a\" val=\"1\"/>", 20001)),
         "it holds more than 20000 values"},
        {"a value of deep JSON",
         settingsWith ("  <VALUE name=\"soundPads\" val=\"" + juce::String::repeatedString ("[", 300000) + "\"/>\r\n"),
         ""},
        {"larger than the limit, refused unread", juce::String::repeatedString (" ", 64 * 1024 * 1024 + 1),
         "it is larger than 64"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The constructor picks a path without creating a file, which is what the case "no file"
        // relies on.
        const juce::TemporaryFile temporary (".xml");
        // Two cases have no bytes, and the name alone decides which of them gets a file. Renaming
        // "an empty file" in the table without changing it here would quietly test a missing file
        // twice.
        if (c.bytes.isNotEmpty() || juce::String (c.name) == "an empty file")
        {
            // The null line ending leaves the text's own line breaks as they are, so the bytes on
            // disk are those of the case.
            ASSERT_TRUE (temporary.getFile().replaceWithText (c.bytes, false, false, nullptr));
        }
        const auto problem = propertiesFileProblem (temporary.getFile());
        // Both checks are needed: each string starts with the empty string, so the prefix check
        // below says nothing about a case that expects no problem.
        EXPECT_EQ (problem.isEmpty(), juce::String (c.problemStart).isEmpty()) << problem;
        EXPECT_TRUE (problem.startsWith (c.problemStart)) << problem;
    }
}

/** The framework's own settings file holding the program's usual values and an empty value `name`. */
juce::String settingsBesideOrdinaryValues (const juce::String& name)
{
    juce::XmlElement root ("PROPERTIES");
    // Text that parses as XML becomes a child element, other text the attribute "val", and empty
    // text neither. A path such as the one for "downloads.folder" fails to parse and so lands in
    // the attribute. The parsed element is released to its new parent, which then owns it.
    const auto add = [&root] (const juce::String& key, const juce::String& text)
    {
        auto* entry = root.createNewChildElement ("VALUE");
        entry->setAttribute ("name", key);
        if (auto element = juce::parseXML (text))
            entry->addChildElement (element.release());
        else if (text.isNotEmpty())
            entry->setAttribute ("val", text);
    };
    add ("downloads.folder", "/home/dj/Music/Inbox");
    add ("plugin1", "<TARNWICKPLUGIN bypassed=\"0\"><PLUGIN name=\"Gain\"/></TARNWICKPLUGIN>");
    // With neither text nor child this is written as a bare VALUE element with just a name, the
    // exact string the tests search for and replace. It stands between "plugin1" and
    // "midi.lights", so a cut that runs too far in either direction damages a neighbour the tests
    // look at.
    add (name, {});
    add ("midi.lights", "1");
    return root.toString();
}

TEST (PropertiesFileCheck, leavesOutEachValueItCannotTakeAloneAndTheRestReads)
{
    const auto nested = [] (const char* opening, int levels) { return juce::String::repeatedString (opening, levels); };
    struct Case
    {
        const char* name;
        const char* valueName;
        juce::String element; // the VALUE element's content after its name
        const char* problemStart;
    };
    // Each element ends without its last ">", which the loop adds. The stored plug-in therefore
    // starts with ">" and ends with "</VALUE", while the others end with "/". The 1000 levels of
    // escaped XML are flat text to the file's parser; they count because PropertiesFile parses a
    // value again when it saves and writes it as elements. The pad bank is 39 characters 400000
    // times, about 15.6 MB with 800000 references.
    const Case cases[] = {
        {"a deep stored plug-in", "plugin0", ">" + nested ("<a>", 100000) + nested ("</a>", 100000) + "</VALUE",
         "it nests deeper than 63 levels"},
        {"a value of deeply nested XML text", "midi.mapping", " val=\"" + escaped (nested ("<a>", 1000)) + "\"/",
         "it can't be saved again: it nests deeper"},
        {"a value declaring a document type", "soundPads",
         " val=\"" + escaped ("<!DOCTYPE r [<!ENTITY e \"&e;\">]><r>&e;</r>") + "\"/",
         "it can't be saved again: it declares a document type"},
        // The parser copies a value so far at each reference in it: 300,000 of them would take it minutes.
        {"a value of very many references", "soundPads", " val=\"" + nested ("&quot;", 300000) + "\"/",
         "it holds too many escaped characters"},
        {"a huge pad bank of quoted paths", "soundPads",
         " val=\"[" + nested ("&quot;/home/dj/Samples/horn.wav&quot;, ", 400000) + "]\"/",
         "it holds too many escaped characters"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile temporary (".xml");
        const auto file = temporary.getFile();
        // The search string must match what the framework writes to the character. If it did not,
        // the text would stay as it was, with an ordinary empty value, and the count of unreadable
        // values below would fail.
        const auto text = settingsBesideOrdinaryValues (c.valueName)
                              .replace ("<VALUE name=\"" + juce::String (c.valueName) + "\"/>",
                                        "<VALUE name=\"" + juce::String (c.valueName) + "\"" + c.element + ">");
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));

        const auto check = checkPropertiesFile (file);
        // An empty problem means the file as a whole is accepted; trouble with one value is
        // reported in the list instead.
        EXPECT_EQ (check.problem, "");
        // Asserted, not just expected, because the lines below index the first entry.
        ASSERT_EQ (check.unreadableValues.size(), 1u);
        EXPECT_EQ (check.unreadableValues[0].name, c.valueName);
        EXPECT_TRUE (check.unreadableValues[0].problem.startsWith (c.problemStart))
            << check.unreadableValues[0].problem;

        // What is left is the file without that value, and the framework reads it whole.
        ASSERT_TRUE (file.replaceWithText (check.textWithoutThem, false, false, nullptr));
        EXPECT_EQ (propertiesFileProblem (file), "");
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        const juce::PropertiesFile settings (file, options);
        EXPECT_FALSE (settings.containsKey (c.valueName));
        EXPECT_EQ (settings.getValue ("downloads.folder"), "/home/dj/Music/Inbox");
        EXPECT_EQ (settings.getValue ("midi.lights"), "1");
        // A value stored as an element comes back as XML text whose layout is the framework's
        // choice, so the check looks for the inner element and not for the whole string.
        EXPECT_TRUE (settings.getValue ("plugin1").contains ("<PLUGIN name=\"Gain\"/>"));
    }
}

TEST (PropertiesFileCheck, leavesOutAValueHoldingANulByteAloneAndRefusesAFileWithOneOutsideItsValues)
{
    // The framework's reader stops at a NUL byte and finds the rest of the file missing. Wherever in a value the
    // byte sits (it may stand for a character it wrote over), that value alone is left out.
    const auto withPads = [] (const juce::String& element)
    { return settingsBesideOrdinaryValues ("soundPads").replace ("<VALUE name=\"soundPads\"/>", element); };
    // The text goes into the attribute unescaped, so a case writes its own "&quot;" and can break
    // one apart with a bar.
    const auto withPadsText = [&] (const juce::String& text)
    { return withPads ("<VALUE name=\"soundPads\" val=\"" + text + "\"/>"); };
    struct Case
    {
        const char* name;
        juce::String text;                   // its "|" stand for NUL bytes
        std::vector<const char*> valueNames; // left out, in the file's order; none: the file is refused
        // Stays empty for cases that lose values but keep the file; the refused ones set it and
        // give no names.
        const char* problem = "";
        bool byteOrderMark = false;
    };
    // Three bars in one escape still make one entry. In a value's name the NUL is reported as a
    // space, so "mid|i" is expected as "mid i". With two damaged values the names follow the file,
    // "plugin1" before "soundPads". A NUL between values refuses the file even when another sits
    // inside a value.
    const Case cases[] = {
        {"in a value's text", withPadsText ("[|]"), {"soundPads"}},
        {"in an escape of a value's text", withPadsText ("[{&quot;name&quot;: &qu|ot;Air horn&quot;}]"), {"soundPads"}},
        {"at the start of an escape", withPadsText ("[{&|quot;name&quot;: 1}]"), {"soundPads"}},
        {"in a numbered escape", withPadsText ("[&#3|4;]"), {"soundPads"}},
        {"in place of the end of an escape", withPadsText ("[{&quot;name&qu|||: 1}]"), {"soundPads"}},
        {"at the start of a value's text", withPadsText ("|[]"), {"soundPads"}},
        {"at the end of a value's text", withPadsText ("[]|"), {"soundPads"}},
        {"in place of the space before a value's text",
         withPads ("<VALUE name=\"soundPads\"|val=\"[]\"/>"),
         {"soundPads"}},
        {"in the tag of a value", withPads ("<VAL|UE name=\"soundPads\" val=\"[]\"/>"), {"soundPads"}},
        {"in the end of a value's tag", withPads ("<VALUE name=\"soundPads\" val=\"[]\"|/>"), {"soundPads"}},
        {"in a value stored as elements",
         settingsBesideOrdinaryValues ("x").replace ("Gain\"/>", "Ga|in\"/>"),
         {"plugin1"}},
        {"in an escape of a value stored as elements",
         settingsBesideOrdinaryValues ("x").replace ("Gain\"/>", "Ga&am|p;in\"/>"),
         {"plugin1"}},
        {"in a tag inside a value stored as elements",
         settingsBesideOrdinaryValues ("x").replace ("<PLUGIN", "<PLU|GIN"),
         {"plugin1"}},
        // Left out unread: the 16 MB of references before the byte would cost the parser minutes.
        {"in an escape at the end of a huge pad bank of quoted paths",
         withPadsText ("[" + juce::String::repeatedString ("&quot;/home/dj/Samples/horn.wav&quot;, ", 400000) +
                       "&qu|ot;x&quot;]"),
         {"soundPads"}},
        {"in two values, one in an escape",
         withPadsText ("&qu|ot;").replace ("Gain\"/>", "Ga|in\"/>"),
         {"plugin1", "soundPads"}},
        {"in the name of a value", settingsBesideOrdinaryValues ("mid|i"), {"mid i"}},
        {"after a byte order mark",
         settingsBesideOrdinaryValues ("x").replace ("Gain\"/>", "Ga|in\"/>"),
         {"plugin1"},
         "",
         true},
        {"between two values",
         settingsBesideOrdinaryValues ("x").replace ("<VALUE name=\"x\"/>", "|<VALUE name=\"x\"/>"),
         {},
         "it holds a NUL byte outside its values"},
        {"between two values, after one with a NUL",
         withPadsText ("&qu|ot;").replace ("<VALUE name=\"midi.lights\"", "|<VALUE name=\"midi.lights\""),
         {},
         "it holds a NUL byte outside its values"},
        {"after the settings", settingsBesideOrdinaryValues ("x") + "|", {}, "it holds a NUL byte outside its values"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile temporary (".xml");
        const auto file = temporary.getFile();
        std::string bytes = c.byteOrderMark ? "\xef\xbb\xbf" : "";
        bytes.append (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8());
        // The bars are swapped after the copy into std::string, since a juce::String ends at its
        // first NUL. No case can therefore hold a bar as ordinary text.
        std::replace (bytes.begin(), bytes.end(), '|', '\0');
        // Written by pointer and length, so the NUL bytes reach the disk with all that follows
        // them.
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        const auto check = checkPropertiesFile (file);
        EXPECT_EQ (check.problem, c.problem);
        // A refused file must list no values, even where one before the stray byte was damaged,
        // and there is no remaining text to read back.
        if (c.valueNames.empty())
        {
            EXPECT_TRUE (check.unreadableValues.empty());
            continue;
        }
        EXPECT_EQ (check.unreadableValues.size(), c.valueNames.size());
        if (check.unreadableValues.size() != c.valueNames.size())
            continue; // the next case still shows what it shows
        for (std::size_t i = 0; i < c.valueNames.size(); ++i)
        {
            EXPECT_EQ (check.unreadableValues[i].name, c.valueNames[i]);
            EXPECT_EQ (check.unreadableValues[i].problem, "it holds a NUL byte");
        }

        ASSERT_TRUE (file.replaceWithText (check.textWithoutThem, false, false, nullptr));
        EXPECT_EQ (propertiesFileProblem (file), "");
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (file, options);
        EXPECT_EQ (settings.getValue ("downloads.folder"), "/home/dj/Music/Inbox") << "the others are kept";
        EXPECT_EQ (settings.getValue ("midi.lights"), "1");
        // The text starts with four values: the folder, "plugin1", the named one and
        // "midi.lights". One left out gives 3, two give 2, so a further value lost by mistake
        // shows here.
        EXPECT_EQ (settings.getAllProperties().size(), 4 - (int) c.valueNames.size());
    }
}

// Each of the three values fits the budget alone and their sum does not: 0.2 + 0.7 + 0.2 = 1.1.
// Dropping "a" or "c" would also do, at 0.9, so the test pins down that the costliest goes first.
TEST (PropertiesFileCheck, leavesOutTheCostliestValuesWhileTheWholeFileWouldCostTooMuch)
{
    // A value of n references "&quot;x" costs the reader about 7 n² bytes: "b" takes 70 % of the budget
    // and "a" and "c" 20 % each, so the three are over it and the two without "b" within.
    const auto referencesFor = [] (double share)
    { return (int) std::sqrt (share * (double) outside::largestXmlCopiedBytes / 7.0); };
    juce::String values;
    // Solving 7 n² = share * budget for n gives the number of references; the cast rounds down, so
    // a value costs slightly less than its share. The costly one stands in the middle, so a rule
    // that dropped the first or the last value would fail.
    for (const auto& [name, share] : {std::pair {"a", 0.2}, {"b", 0.7}, {"c", 0.2}})
        values << "  <VALUE name=\"" << name << "\" val=\""
               << juce::String::repeatedString ("&quot;x", referencesFor (share)) << "\"/>\r\n";
    const juce::TemporaryFile temporary (".xml");
    ASSERT_TRUE (temporary.getFile().replaceWithText (settingsWith (values), false, false, nullptr));

    const auto check = checkPropertiesFile (temporary.getFile());
    EXPECT_EQ (check.problem, "");
    ASSERT_EQ (check.unreadableValues.size(), 1u);
    EXPECT_EQ (check.unreadableValues[0].name, "b");
    EXPECT_TRUE (check.textWithoutThem.contains ("name=\"a\"") && check.textWithoutThem.contains ("name=\"c\""));
}

TEST (UnreadableData, keepsFilesAsideUnderAFreeDatedNameAndCollectsReportsOnce)
{
    // Used for its unique path, where a folder is then made.
    const juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("settings.xml");
    ASSERT_TRUE (file.replaceWithText ("<broken"));

    juce::File copy, moved;
    // The copy has to come first, because the move takes the original away. Both files hold the
    // same text afterwards.
    ASSERT_TRUE (copyAside (file, copy).wasOk());
    ASSERT_TRUE (moveAside (file, moved).wasOk());
    EXPECT_TRUE (copy.getFileName().startsWith ("settings.xml.bad-"));
    EXPECT_NE (copy, moved) << "a second copy in the same second gets a name of its own";
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (moved.loadFileAsString(), "<broken");
    EXPECT_EQ (copy.loadFileAsString(), "<broken");
    // The folder is removed by hand, since it was filled with files the temporary object knows
    // nothing of.
    EXPECT_TRUE (folder.deleteRecursively());

    (void) takeUnreadableDataReports();
    // The call above throws away reports left by earlier tests in the same process; otherwise they
    // would stand before "one" in the comparison.
    reportUnreadableData ("one");
    reportUnreadableData ("two");
    EXPECT_EQ (takeUnreadableDataReports(), juce::StringArray ({"one", "two"}));
    // Taking the reports empties the queue, so each is handed out once.
    EXPECT_TRUE (takeUnreadableDataReports().isEmpty());
}
} // namespace
} // namespace tarnwick
