// The real program over stored data that once took it down at every start: a hostile MIDI mapping, pad
// bank, plug-in list, settings file or library file. The first start shows the DJ what was kept aside and
// where, and the next start reaches the window.
#include "app/AppState.h"
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "app/shell/RootComponent.h"
#include "midi/ControllerMapping.h"
#include "support/RealTimePacing.h"
#include "support/SettingKeptAside.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <vector>

using tarnwick::test::askToClose;
using tarnwick::test::closeAndWaitForExit;
using tarnwick::test::mappedWindowsOf;
using tarnwick::test::programGuardMs;
using tarnwick::test::ProgramRun;
using tarnwick::test::ProgramSandbox;
using tarnwick::test::waitForMainWindow;
using tarnwick::test::waitForWindow;
using tarnwick::test::waitUntilTrue;

namespace
{
/** A settings file as the framework writes it, with one stored text. */
juce::String settingsWithValue (const juce::String& key, const juce::String& value)
{
    // The attribute text goes through the XML writer, which escapes quotes and angle brackets, so
    // JSON passed as `value` leaves the file well formed and only the stored text itself can be
    // unreadable. The root owns the child that `createNewChildElement` returns, so nothing here
    // deletes it.
    juce::XmlElement root ("PROPERTIES");
    auto* entry = root.createNewChildElement ("VALUE");
    entry->setAttribute ("name", key);
    entry->setAttribute ("val", value);
    return root.toString();
}

/** The bytes of a text file. */
juce::MemoryBlock bytesOf (const juce::String& text)
{
    // The length is counted without the string's terminating zero, so the file on disk ends with
    // its last character and holds no NUL byte of its own.
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

// One row of the parameterised test below: what is written into the data folder before the first
// start, and what the two starts must then show.
struct StoredDataCase
{
    // Also becomes part of the test's name once its punctuation is dropped, so two rows must still
    // differ in their letters and digits.
    const char* name;
    const char* file;
    // A function rather than a ready block, so a text of many megabytes is built when its own test
    // runs and not while the tests are being registered.
    std::function<juce::MemoryBlock()> contents;
    const char* reportStart;           // the start of the line printed with the box
    bool shownAgain = false;           // the library file is kept aside only before the first save
    // Null skips the check between the two starts. That check expects the value "0", which is what
    // `settingsBesideAStoredValue` stores for "midi.lights".
    const char* keptSetting = nullptr; // a setting stored beside the bad value, kept through both starts
};

/** The settings file with the lights switched off, and an element for `key` holding `content` as it stands. */
juce::String settingsBesideAStoredValue (const juce::String& key, const juce::String& content)
{
    // `content` has to finish the start tag itself, as only the end tag is added after it: `
    // val="[]">` for the key "soundPads" becomes `<VALUE name="soundPads" val="[]"></VALUE>`.
    // Nothing is escaped on this path, so callers write `&quot;` for a quote inside the value.
    return settingsWithValue ("midi.lights", "0")
        .replace ("</PROPERTIES>", "  <VALUE name=\"" + key + "\"" + content + "</VALUE>\r\n</PROPERTIES>");
}

/** The file's bytes with a NUL byte in place of the first "|" of its text. */
juce::MemoryBlock withNulForTheBar (const juce::String& text)
{
    // The swap is made in the bytes because a juce::String ends at its first NUL and would lose
    // the rest of the text. The length stays the same. The text must hold a bar, since the write
    // goes to wherever `std::find` stops.
    auto bytes = bytesOf (text);
    auto* data = static_cast<char*> (bytes.getData());
    *std::find (data, data + bytes.getSize(), '|') = '\0';
    return bytes;
}

// The rows fall into two kinds: files that can't be read as a whole or hold a single bad value,
// and files where one bad value stands beside "midi.lights", which name that setting last so the
// test checks that it survived.
std::vector<StoredDataCase> storedDataCases()
{
    // Fields left out at the end of a row keep their defaults: no box expected on the second start
    // and no kept setting to check. In the row that is cut short, `</PROPERTIES>` alone is 13
    // characters, so dropping 16 always takes the whole end tag and leaves the root element open.
    return {
        {"a stored mapping nested after a single-quoted string", "settings.xml",
         []
         {
             // The 200,000 brackets come after a key in single quotes and are never closed. The
             // XML around them is intact, so the settings file itself still parses.
             return bytesOf (settingsWithValue ("midi.mapping",
                                                "{'a': \"x\", \"b\": " + juce::String::repeatedString ("[", 200000)));
         },
         "[data] The stored MIDI mapping couldn't be read."},
        {"a stored pad bank of 300,000 brackets", "settings.xml",
         [] { return bytesOf (settingsWithValue ("soundPads", juce::String::repeatedString ("[", 300000))); },
         "[data] The stored sound pads couldn't be read."},
        {"a plug-in list nested 100,000 deep", "Plugins.xml",
         [] { return bytesOf ("<KNOWNPLUGINS>" + juce::String::repeatedString ("<PLUGIN name='x'>", 100000)); },
         "[data] The plug-in list "},
        {"a settings file nested 100,000 deep", "settings.xml",
         [] { return bytesOf ("<PROPERTIES>" + juce::String::repeatedString ("<VALUE name='x'>", 100000)); },
         "[data] The settings file "},
        {"a settings file cut short", "settings.xml",
         [] { return bytesOf (settingsWithValue ("midi.lights", "0").dropLastCharacters (16)); },
         "[data] The settings file "},
        {"a deep stored plug-in beside other settings", "settings.xml",
         []
         {
             // The content starts with `>`, so this value has no `val` attribute and carries child
             // elements instead. There are as many end tags as start tags, which makes the file
             // well formed and merely 100,000 levels deep.
             return bytesOf (
                 settingsBesideAStoredValue ("plugin0", ">" + juce::String::repeatedString ("<PLUGIN>", 100000) +
                                                            juce::String::repeatedString ("</PLUGIN>", 100000)));
         },
         "[data] The stored value \"plugin0\" in settings.xml couldn't be read", false, "midi.lights"},
        {"a 16 MB stored pad bank beside other settings", "settings.xml",
         []
         {
             // Each repeat is 39 characters with its escapes, so 400,000 of them come to 15.6
             // million bytes in a single attribute.
             return bytesOf (settingsBesideAStoredValue (
                 "soundPads", " val=\"[" +
                                  juce::String::repeatedString ("&quot;/home/dj/Samples/horn.wav&quot;, ", 400000) +
                                  "]\">"));
         },
         "[data] The stored value \"soundPads\" in settings.xml couldn't be read", false, "midi.lights"},
        {"a NUL byte inside one stored value beside other settings", "settings.xml",
         []
         {
             // Here the NUL falls between two ordinary characters, "Air" and " horn", and the
             // escapes around it stay whole.
             return withNulForTheBar (
                 settingsBesideAStoredValue ("soundPads", " val=\"[{&quot;name&quot;: &quot;Air| horn&quot;}]\">"));
         },
         "[data] The stored value \"soundPads\" in settings.xml couldn't be read: it holds a NUL byte.", false,
         "midi.lights"},
        {"a NUL byte inside an escape of one stored value beside other settings", "settings.xml",
         []
         {
             // The bar splits `&quot;` into `&qu` and `ot;`, so the NUL breaks an escape as well.
             // The report must still name the NUL byte as the reason.
             return withNulForTheBar (
                 settingsBesideAStoredValue ("soundPads", " val=\"[{&quot;name&quot;: &qu|ot;Air horn&quot;}]\">"));
         },
         "[data] The stored value \"soundPads\" in settings.xml couldn't be read: it holds a NUL byte.", false,
         "midi.lights"},
        {"a NUL byte inside an escape at the end of a 16 MB stored pad bank beside other settings", "settings.xml",
         []
         {
             // The same broken escape, but behind 15.6 million bytes of intact text, so the NUL is
             // found only by looking through the value to its end.
             return withNulForTheBar (settingsBesideAStoredValue (
                 "soundPads", " val=\"[" +
                                  juce::String::repeatedString ("&quot;/home/dj/Samples/horn.wav&quot;, ", 400000) +
                                  "&qu|ot;x&quot;]\">"));
         },
         "[data] The stored value \"soundPads\" in settings.xml couldn't be read: it holds a NUL byte.", false,
         "midi.lights"},
        {"a library file nested 100,000 deep", "library.json",
         [] { return bytesOf ("{\"tracks\": " + juce::String::repeatedString ("[", 100000)); },
         "[data] The library file couldn't be read in whole", true},
    };
}

class ProgramStoredData : public ::testing::TestWithParam<StoredDataCase>, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }

    /** Closes the box, which goes without ending the program. */
    static bool dismiss (ProgramRun& program, const tarnwick::test::ProgramWindow& box)
    {
        // Compared by window id, so another window with the same title doesn't count as the box.
        // An empty window list counts as gone too, which is why the test waits for the main window
        // after the first dismissal.
        const auto gone = [&]
        {
            const auto windows = mappedWindowsOf (program.processId());
            return std::none_of (windows.begin(), windows.end(), [&] (const auto& w) { return w.id == box.id; });
        };
        // Asked again, after twice as long each time, while a busy program loses the request.
        for (int waitMs = 1000, waitedMs = 0; waitedMs < programGuardMs; waitedMs += waitMs, waitMs *= 2)
        {
            // Requests go out after 0, 1, 3 and 7 seconds and so on, the wait doubling each time.
            // The limit is looked at only before a request, so the last wait may run past it. A
            // request that can't be made ends the attempt at once.
            if (!askToClose (box.id))
                return false;
            if (waitUntilTrue (gone, waitMs))
                return true;
        }
        return false;
    }
};

TEST_P (ProgramStoredData, TheFirstStartSaysWhatWasKeptAsideAndTheSecondReachesTheWindow)
{
    const auto& c = GetParam();
    const auto contents = c.contents();
    // The file has to be in place before the first ProgramRun, because the program reads its
    // stored data as it starts.
    ASSERT_TRUE (data.folder().getChildFile (c.file).replaceWithData (contents.getData(), contents.getSize()));

    {
        // The block ends the first program before the second one starts: two copies on one data
        // folder would meet the instance lock, and the second would show a message box instead of
        // its window.
        ProgramRun program;
        const auto box = waitForWindow (program.processId(), RootComponent::unreadableDataTitle, programGuardMs);
        ASSERT_TRUE (box.has_value()) << program.output();
        // An expectation only, so a missing report line still lets the box be closed and the rest
        // of the start be checked.
        EXPECT_TRUE (program.waitForOutput (c.reportStart, programGuardMs)) << program.output();
        // The box must go first, as the main window's close button does nothing while a box is up.
        ASSERT_TRUE (dismiss (program, *box)) << program.output();

        const auto window = waitForMainWindow (program.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << program.output();
        EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
    }
    if (c.keptSetting != nullptr)
    {
        // Read after the program has exited, so its last save is on disk and nothing is writing
        // the file.
        const auto settings = juce::parseXML (data.folder().getChildFile ("settings.xml"));
        ASSERT_NE (settings, nullptr);
        const auto* kept = settings->getChildByAttribute ("name", c.keptSetting);
        ASSERT_NE (kept, nullptr) << "the other settings stay";
        EXPECT_EQ (kept->getStringAttribute ("val"), "0");
        // Exactly one copy: the bad file is set aside once during the first start and not again
        // when that start saves its settings on quitting.
        EXPECT_EQ (data.folder().findChildFiles (juce::File::findFiles, false, "settings.xml.bad-*").size(), 1)
            << "the file as it was is kept beside it";
    }

    ProgramRun again;
    const auto window = waitForMainWindow (again.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << again.output();
    if (!c.shownAgain)
    {
        // The box would have come with the window, in the message that follows its construction.
        for (const auto& shown : mappedWindowsOf (again.processId()))
            EXPECT_EQ (shown.title, "Tarnwick") << "nothing to show on the second start";
        EXPECT_FALSE (again.output().contains ("[data] ")) << again.output();
    }
    else if (const auto box = waitForWindow (again.processId(), RootComponent::unreadableDataTitle, 20000))
    {
        // For the library file the box may appear or not, and 20 seconds without one is no
        // failure. If it does appear it has to be dismissed, or the close request below would have
        // no effect.
        EXPECT_TRUE (dismiss (again, *box));
    }
    EXPECT_EQ (closeAndWaitForExit (again, window->id), std::optional<int> (0)) << again.output();
}

// For tests that write their own settings file and follow it through one or more starts, instead
// of sharing the table of cases above.
class ProgramStoredSettings : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }
};

TEST_F (ProgramStoredSettings, ABigControllersMappingSavedByTheProgramReadsBackAtTheNextStart)
{
    // 400 bindings, stored in the many-line form the program has saved mappings in.
    tarnwick::midi::Mapping large;
    // The quotient and remainder give each binding its own pair of numbers: binding 0 gets 0 and
    // 0, binding 399 gets 3 and 15. The last loop value is 401.
    for (int i = 0; i < 400; ++i)
        large.add ({{tarnwick::midi::ControlKind::note, i / 128, i % 128},
                    {tarnwick::midi::ActionType::loop, i % 2, 2 + i},
                    tarnwick::midi::Encoding::absolute,
                    false});
    ASSERT_TRUE (data.folder()
                     .getChildFile ("settings.xml")
                     .replaceWithText (settingsWithValue ("midi.mapping", large.toJson())));
    environment.set ("TARNWICK_SCREEN", "decks"); // where the controller reads its mapping

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
    EXPECT_FALSE (program.output().contains ("[data] ")) << program.output();

    const auto settings = juce::parseXML (data.folder().getChildFile ("settings.xml"));
    ASSERT_NE (settings, nullptr);
    const auto* stored = settings->getChildByAttribute ("name", "midi.mapping");
    ASSERT_NE (stored, nullptr);
    // Compared as mappings and not as text, so the program may save the same bindings in another
    // layout. Wrapping `large` in an optional makes a text that can't be read compare unequal.
    EXPECT_EQ (tarnwick::midi::Mapping::fromJson (stored->getStringAttribute ("val")), std::optional (large));
    // Neither way of setting data aside may have been used: no second key in the settings, and no
    // copy of the whole file.
    EXPECT_EQ (settings->getChildByAttribute ("name", "midi.mapping.unreadable"), nullptr);
    EXPECT_TRUE (data.folder().findChildFiles (juce::File::findFiles, false, "settings.xml.bad-*").isEmpty());
}

TEST_F (ProgramStoredSettings, AHugeUnreadablePadBankIsMovedOutOfTheSettingsAndTheOtherSettingsReadBackAtTheNextStart)
{
    // Within the size the settings file may have, and far beyond any pad bank.
    const auto hugePads = "[\"" + juce::String::repeatedString ("x", 60 * 1000 * 1000) + "\"]";
    // Another start's pad bank, too large for the settings file as well.
    const auto laterPads = "[\"" + juce::String::repeatedString ("y", 1000 * 1000) + "\"]";
    tarnwick::midi::Mapping mapping;
    mapping.add ({{tarnwick::midi::ControlKind::note, 0, 36},
                  {tarnwick::midi::ActionType::loop, 0, 4},
                  tarnwick::midi::Encoding::absolute,
                  false});
    // A folder that really exists, so the stored watch path is one the program can use.
    const auto watched = data.folder().getChildFile ("watched");
    ASSERT_TRUE (watched.createDirectory());
    // Used twice, to write the file and to check it after each start. The check compares the
    // stored text itself, so the mapping is written with `toStoredJson`, unlike the test above.
    const std::vector<std::pair<juce::String, juce::String>> others {
        {"midi.mapping", mapping.toStoredJson()},
        {"watchFolderPath", watched.getFullPathName()},
        {"decks.cueVolume", "0.25"},
    };
    juce::XmlElement root ("PROPERTIES");
    for (const auto& [key, value] : others)
    {
        auto* entry = root.createNewChildElement ("VALUE");
        entry->setAttribute ("name", key);
        entry->setAttribute ("val", value);
    }
    auto* pads = root.createNewChildElement ("VALUE");
    pads->setAttribute ("name", "soundPads");
    pads->setAttribute ("val", hugePads);
    const auto settingsFile = data.folder().getChildFile ("settings.xml");
    ASSERT_TRUE (root.writeTo (settingsFile));

    // The first copy has a plain name and later ones are numbered from 2, so a second unreadable
    // bank doesn't overwrite the first.
    const auto firstCopy = data.folder().getChildFile ("soundPads.unreadable");
    const auto laterCopy = data.folder().getChildFile ("soundPads.unreadable-2");
    // Reads everything from disk again, so call it only while no program is running. A missing
    // file loads as an empty string, which is what the check expects of the later copy until the
    // second start has made it.
    const auto expectTheOtherSettings = [&] (const char* when, bool laterCopyKept)
    {
        SCOPED_TRACE (when);
        const auto settings = juce::parseXML (settingsFile);
        ASSERT_NE (settings, nullptr);
        for (const auto& [key, value] : others)
        {
            const auto* stored = settings->getChildByAttribute ("name", key);
            ASSERT_NE (stored, nullptr) << key;
            EXPECT_EQ (stored->getStringAttribute ("val"), value) << key;
        }
        EXPECT_EQ (settings->getChildByAttribute ("name", "soundPads"), nullptr) << "moved, not copied";
        EXPECT_EQ (settings->getChildByAttribute ("name", "soundPads.unreadable"), nullptr);
        EXPECT_EQ (settings->getChildByAttribute ("name", "soundPads.unreadable-2"), nullptr);
        // The smaller bank alone is 1,000,004 characters, so a file below 100,000 bytes can't
        // still hold either of them under any key.
        EXPECT_LT (settingsFile.getSize(), 100000);
        // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would print both texts on a
        // failure, here 60 million characters each.
        EXPECT_TRUE (firstCopy.loadFileAsString() == hugePads) << "kept in a file of its own";
        EXPECT_TRUE (laterCopy.loadFileAsString() == (laterCopyKept ? laterPads : juce::String()))
            << "kept in a file of its own, beside the first";
        EXPECT_TRUE (data.folder().findChildFiles (juce::File::findFiles, false, "settings.xml.bad-*").isEmpty());
    };
    // A start that shows the box, saying where the stored pads are kept, and is quit while it is up.
    const auto startSaying = [&] (const juce::File& keptIn)
    {
        ProgramRun program;
        ASSERT_TRUE (waitForWindow (program.processId(), RootComponent::unreadableDataTitle, programGuardMs))
            << program.output();
        EXPECT_TRUE (
            program.waitForOutput ("[data] The stored sound pads couldn't be read. They are kept in the file " +
                                       keptIn.getFullPathName() + ", and the pads start with their built-in sounds.",
                                   programGuardMs))
            << program.output();
        // The quit signal, as the close button does nothing while a box is up.
        program.signal (SIGTERM);
        EXPECT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
    };

    // A failed ASSERT inside the lambda returns only from the lambda, so this wrapper is what
    // stops the test.
    ASSERT_NO_FATAL_FAILURE (startSaying (firstCopy));
    expectTheOtherSettings ("after the first start", false);

    // Pads stored since then can't be read either: kept under a name of their own, the first copy stays.
    {
        // Done between two starts, while no program holds the settings in memory and could write
        // over the change. The program's own options keep the file in the format it reads, and the
        // explicit save puts the pads on disk before the next start.
        juce::PropertiesFile settings (settingsFile, AppState::settingsFileOptions());
        settings.setValue ("soundPads", laterPads);
        ASSERT_TRUE (settings.saveIfNeeded());
    }
    ASSERT_NO_FATAL_FAILURE (startSaying (laterCopy));
    expectTheOtherSettings ("after the second start", true);

    // With both banks moved out, the settings hold no pads at all, so this start must reach its
    // window without a report and leave both copies as they are.
    ProgramRun again;
    ASSERT_TRUE (waitForMainWindow (again.processId(), programGuardMs).has_value()) << again.output();
    again.signal (SIGTERM);
    EXPECT_EQ (again.waitForExit (programGuardMs), std::optional<int> (0)) << again.output();
    EXPECT_FALSE (again.output().contains ("[data] ")) << "nothing to show at the third start: " << again.output();
    expectTheOtherSettings ("after the third start", true);
    const juce::PropertiesFile settings (settingsFile, AppState::settingsFileOptions());
    // The helper's number picks the copy: 1 is the file without a number, 2 the one ending in
    // "-2".
    EXPECT_TRUE (tarnwick::test::settingKeptAside (settings, "soundPads", 1) == hugePads);
    EXPECT_TRUE (tarnwick::test::settingKeptAside (settings, "soundPads", 2) == laterPads);
}

INSTANTIATE_TEST_SUITE_P (EveryStart, ProgramStoredData, ::testing::ValuesIn (storedDataCases()),
                          [] (const ::testing::TestParamInfo<StoredDataCase>& param)
                          {
                              // GoogleTest takes only letters, digits and underscores in a test
                              // name. Other characters are dropped and spaces become underscores,
                              // so "a stored pad bank of 300,000 brackets" runs as
                              // "a_stored_pad_bank_of_300000_brackets".
                              auto name = juce::String (param.param.name)
                                              .retainCharacters (
                                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
                              return juce::StringArray::fromTokens (name, " ", "").joinIntoString ("_").toStdString();
                          });
} // namespace
