// The four general pages of the application shell built as the settings window builds them, with
// the folder reveal, the folder chooser and the message boxes answered by recorders: the watched
// folder's switch and chooser, the catalogue credentials, the licence and the downloads folder, the
// statistics switch against a local statistics server, and the About rows.
#include "PageProbe.h"
#include "app/AppState.h"
#include "app/DownloadsWatcher.h"
#include "app/FolderServices.h"
#include "app/settings/SettingsLink.h"
#include "app/settings/SettingsSwitch.h"
#include "app/settings/SettingsTextField.h"
#include "app/settings/pages/GeneralSettingsPages.h"
#include "app/statistics/AnalyticsService.h"
#include "app/support/AppStateRig.h"
#include "app/support/TestSettingsFile.h"
#include "model/DataFolder.h"
#include "model/FileReads.h"
#include "online/DownloadsFolder.h"
#include "platform/OperatingSystemName.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"
#include "support/SteppedClock.h"
#include "ui/theme/SiteUrl.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace
{
/** Records what the pages ask of the desktop; the chooser's answer is given by the test. */
class FolderRecorder
{
public:
    std::vector<juce::File> revealed;
    std::function<void (const juce::File&)> pendingChoice;
    int choosersLaunched = 0;

private:
    // Declared last, so it goes first at destruction: its lambdas write to the members above,
    // which must still exist.
    ScopedFolderServices services {[this] (const juce::File& folder) { revealed.push_back (folder); },
                                   [this] (juce::FileChooser&, std::function<void (const juce::File&)> onChosen)
                                   {
                                       ++choosersLaunched;
                                       // Kept instead of answered, so the test decides when and
                                       // with what; a later chooser replaces an unanswered one.
                                       pendingChoice = std::move (onChosen);
                                   }};
};

// `app` refers to what rig.create() returns, so the rig must be declared before it. The recorder
// comes last and is destroyed before the application state.
class GeneralPages : public ::testing::Test
{
protected:
    AppStateRig rig;
    AppState& app = rig.create();
    FolderRecorder folders;
};

/** Clicks a switch the way a user does: it toggles and calls its click handler. */
void click (juce::Button& button)
{
    button.triggerClick(); // posted: delivered with everything else waiting
    pumpPending();
}
} // namespace

//==================================================================================================
TEST (FolderDisplayName, isTheTextAfterTheLastSlashOrBackslash)
{
    struct Case
    {
        const char* path;
        const char* name;
    };
    // Whichever separator comes last decides: "C:\music/new" gives "new" and "/srv/a\b" gives "b".
    // A path that ends in a separator has an empty name, and one without a separator is its own
    // name.
    for (const auto& c : {Case {"/home/dj/Downloads", "Downloads"}, Case {"C:\\Users\\dj\\Downloads", "Downloads"},
                          Case {"C:\\Users\\dj\\Downloads\\", ""}, Case {"/home/dj/", ""}, Case {"/srv/a\\b", "b"},
                          Case {"C:\\music/new", "new"}, Case {"Downloads", "Downloads"}, Case {"", ""}})
        EXPECT_EQ (folderDisplayName (c.path), c.name) << c.path;
}

// Switches on, off, then on again with the folder gone. In the last step the stored choice and the
// running state part: the setting stays true while watcher and switch fall back to off.
TEST_F (GeneralPages, theWatcherSwitchRunsOnAnExistingFolderAndFallsBackOffOnAMissingOne)
{
    auto& watcher = app.downloadsWatcher();
    const auto existing = tarnwick::dataFolder().getChildFile ("Incoming");
    ASSERT_TRUE (existing.createDirectory());
    watcher.setFolder (existing);

    auto page = makeWatchedFolderSection (app);
    page->setSize (552, 300);
    auto* toggle = childOfType<SettingsSwitch> (*page);
    ASSERT_NE (toggle, nullptr);
    EXPECT_FALSE (toggle->getToggleState());
    EXPECT_EQ (valueOf (*page, "Folder"), existing.getFullPathName());

    click (*toggle);
    EXPECT_TRUE (watcher.running());
    EXPECT_TRUE (toggle->getToggleState());
    // The default passed in is the opposite of the value expected, here and below, so a key that
    // was not written fails the check.
    EXPECT_TRUE (app.settings().getBoolValue ("watchFolderEnabled", false));

    click (*toggle);
    EXPECT_FALSE (watcher.running());
    EXPECT_FALSE (app.settings().getBoolValue ("watchFolderEnabled", true));

    const auto missing = tarnwick::dataFolder().getChildFile ("Not there");
    watcher.setFolder (missing);
    click (*toggle);
    EXPECT_TRUE (app.settings().getBoolValue ("watchFolderEnabled", false)) << "the choice is stored";
    // The fall back may come after the click has returned, so both changes are waited for with the
    // message loop running.
    ASSERT_TRUE (pumpUntil ([&] { return !watcher.running(); }));
    ASSERT_TRUE (pumpUntil ([&] { return !toggle->getToggleState(); })) << "the switch went back off";
    EXPECT_EQ (valueOf (*page, "Folder"), missing.getFullPathName());
}

// A look at the folder out for the drive's patience: its answer waits in the message queue, which nothing pumps.
TEST_F (GeneralPages, theSwitchLabelSaysWhenTheWatchedFolderDoesntAnswer)
{
    const auto folder = tarnwick::dataFolder().getChildFile ("Downloads");
    ASSERT_TRUE (folder.createDirectory());
    SteppedClock clock;
    // A watcher of the test's own, because the clock has to be passed in. The clock is captured by
    // reference and declared first, so it outlives the watcher.
    DownloadsWatcher watcher (app.library, app.settings(), 0, [&clock] { return clock.now(); });
    watcher.setFolder (folder);
    // The literal is split after \x9c because D is a hexadecimal digit: joined, the escape would
    // run on into "Downloads". The bytes are the curly quotes in UTF-8.
    EXPECT_EQ (watchedFolderSwitchLabel (watcher), juce::String::fromUTF8 ("Import audio files downloaded to "
                                                                           "\xe2\x80\x9c"
                                                                           "Downloads\xe2\x80\x9d"));

    watcher.setEnabled (true);
    // Exactly the patience, not more: the label has to change as soon as the limit is reached.
    // tick() follows the advance, so the watcher meets the new time.
    clock.advance (tarnwick::driveAnswerPatienceMs);
    watcher.tick();
    EXPECT_EQ (watchedFolderSwitchLabel (watcher), "The folder's drive doesn't answer");
    watcher.setEnabled (false);
    // Delivers what is still in the queue while the watcher and its clock exist.
    pumpPending();
}

TEST_F (GeneralPages, theWatchedFolderTextSpellsOutTheCatalogueWhoseDownloadsItTakes)
{
    auto page = makeWatchedFolderSection (app);
    // Joined with a bar, the text also pins the number of paragraphs: a second one would add a
    // "|".
    EXPECT_EQ (paragraphsOf (*page).joinIntoString ("|"),
               juce::String::fromUTF8 (
                   "Use with Find music \xe2\x86\x92 FMA (the Free Music Archive, which opens in your browser) or "
                   "any site you download from. Only files that arrive after you turn this on are imported."));
}

TEST_F (GeneralPages, aWatcherChangedElsewhereMovesTheSwitchWithoutAClick)
{
    auto& watcher = app.downloadsWatcher();
    const auto existing = tarnwick::dataFolder().getChildFile ("Incoming");
    ASSERT_TRUE (existing.createDirectory());
    watcher.setFolder (existing);

    auto page = makeWatchedFolderSection (app);
    auto* toggle = childOfType<SettingsSwitch> (*page);
    ASSERT_NE (toggle, nullptr);
    int clicks = 0;
    // The page's own handler is copied into the capture before the assignment replaces it, so
    // counting the clicks doesn't take the page's reaction away.
    toggle->onClick = [&clicks, pageClick = toggle->onClick]
    {
        ++clicks;
        pageClick();
    };

    watcher.setEnabled (true); // the find-music screen's panel does this
    ASSERT_TRUE (pumpUntil ([&] { return toggle->getToggleState(); }));
    watcher.setEnabled (false);
    ASSERT_TRUE (pumpUntil ([&] { return !toggle->getToggleState(); }));
    // A count above 0 would mean that the page had taken the watcher's change for a user's click.
    EXPECT_EQ (clicks, 0);
}

TEST_F (GeneralPages, theFolderChooserSetsAnExistingFolderAndAnythingElseChangesNothing)
{
    auto& watcher = app.downloadsWatcher();
    const auto before = watcher.folder();
    const auto storedBefore = app.settings().getValue ("watchFolderPath");

    auto page = makeWatchedFolderSection (app);
    auto* change = buttonWithText (*page, juce::String::fromUTF8 ("Change folder\xe2\x80\xa6"));
    ASSERT_NE (change, nullptr);

    const auto aFile = tarnwick::dataFolder().getChildFile ("song.wav");
    ASSERT_TRUE (aFile.create());
    // A cancelled chooser answers with an empty File; the other two are a path where nothing
    // exists and an ordinary file. Folder and stored path must survive all three.
    for (const auto& answer : {juce::File(), tarnwick::dataFolder().getChildFile ("missing"), aFile})
    {
        SCOPED_TRACE (answer.getFullPathName());
        change->onClick();
        // Calling an empty std::function would throw, hence the assertion. The recorder keeps the
        // old callback between rounds, so it is the launch count below, three refused answers plus
        // the accepted one, that shows a new chooser each time.
        ASSERT_TRUE (folders.pendingChoice);
        folders.pendingChoice (answer);
        EXPECT_EQ (watcher.folder(), before);
        EXPECT_EQ (app.settings().getValue ("watchFolderPath"), storedBefore);
    }

    const auto chosen = tarnwick::dataFolder().getChildFile ("Chosen");
    ASSERT_TRUE (chosen.createDirectory());
    change->onClick();
    folders.pendingChoice (chosen);
    EXPECT_EQ (watcher.folder(), chosen);
    EXPECT_EQ (folders.choosersLaunched, 4);

    // An answer that arrives after the page has gone is dropped.
    change->onClick();
    // The copy keeps the callback alive beyond the page, as a chooser still open would. Calling it
    // must neither touch the destroyed page nor set the folder.
    auto lateAnswer = folders.pendingChoice;
    page.reset();
    lateAnswer (tarnwick::dataFolder());
    EXPECT_EQ (watcher.folder(), chosen);
}

//==================================================================================================
TEST_F (GeneralPages, theClientIdIsStoredTrimmedWhileTheFieldKeepsWhatWasTyped)
{
    app.settings().setValue ("jamendoClientID", "stored");
    auto page = makeFindMusicSection (app);
    auto* field = childOfType<SettingsTextField> (*page);
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "stored");

    // The notification makes the field report the change as typing would; the store may follow
    // later, so the test polls for it.
    field->setText ("  abc  ", juce::sendNotification);
    ASSERT_TRUE (pumpUntil ([&] { return app.settings().getValue ("jamendoClientID") == "abc"; }));
    EXPECT_EQ (field->getText(), "  abc  ");

    field->setText ({}, juce::sendNotification);
    // The default "x" tells an empty value from a missing key: clearing the field has to store an
    // empty text, not drop the entry.
    ASSERT_TRUE (pumpUntil ([&] { return app.settings().getValue ("jamendoClientID", "x").isEmpty(); }));
}

TEST_F (GeneralPages, theLicenceRowAndItsButtonFollowTheSettingChangedElsewhere)
{
    auto page = makeFindMusicSection (app);
    auto* askAgain = buttonWithText (*page, "Ask again before BBC search");
    ASSERT_NE (askAgain, nullptr);
    EXPECT_EQ (askAgain->getTooltip(), "Show the RemArc licence again before the next BBC search");
    const juce::String licenceRow = "BBC Sound Effects licence (RemArc)";
    EXPECT_EQ (valueOf (*page, licenceRow), "Not accepted yet");
    EXPECT_FALSE (askAgain->isEnabled());

    app.settings().setValue ("bbcLicenceAccepted", true); // the find-music screen accepts the licence
    ASSERT_TRUE (pumpUntil ([&] { return askAgain->isEnabled(); }));
    EXPECT_EQ (valueOf (*page, licenceRow), "Accepted");

    askAgain->onClick();
    // Read straight after the click: the setting must change at once, while the row and the button
    // may follow with the messages.
    EXPECT_FALSE (app.settings().getBoolValue ("bbcLicenceAccepted", true));
    ASSERT_TRUE (pumpUntil ([&] { return !askAgain->isEnabled(); }));
    EXPECT_EQ (valueOf (*page, licenceRow), "Not accepted yet");
}

TEST_F (GeneralPages, showDownloadsFolderCreatesAndRevealsTheNamedFolder)
{
    const auto downloads = tarnwick::dataFolder().getChildFile ("My downloads/Tarnwick");
    rig.environment.set ("TARNWICK_DOWNLOADS", downloads.getFullPathName());
    auto page = makeFindMusicSection (app);
    EXPECT_EQ (valueOf (*page, "Downloads"), downloads.getFullPathName());
    // Showing the path on the page must not create the folder.
    ASSERT_FALSE (downloads.exists());

    auto* show = buttonWithText (*page, "Show downloads folder");
    ASSERT_NE (show, nullptr);
    show->onClick();
    EXPECT_TRUE (downloads.isDirectory());
    ASSERT_EQ (folders.revealed.size(), 1u);
    EXPECT_EQ (folders.revealed[0], downloads);

    // A path that cannot become a folder (a file is in its way) reveals nothing.
    const auto blocked = tarnwick::dataFolder().getChildFile ("blocked");
    ASSERT_TRUE (blocked.create());
    // Changed after the page was built: the button must look the path up at the click. With the
    // old path it would reveal that folder again and the count would be 2.
    rig.environment.set ("TARNWICK_DOWNLOADS", blocked.getFullPathName());
    show->onClick();
    EXPECT_EQ (folders.revealed.size(), 1u);
}

//==================================================================================================
namespace
{
// Analytics is shared by the whole process, unlike the server and the settings, which belong to
// one test.
class PrivacyPage : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Pending requests are finished first, then the service is detached, both while the server
        // and the settings still exist: the members are destroyed after TearDown.
        Analytics::drainPool();
        Analytics::detach();
    }

    LocalHttpServer server;
    ScopedEnvironment allow {"TARNWICK_ANALYTICS", "1"};
    ScopedEnvironment noDebug {"TARNWICK_ANALYTICS_DEBUG", std::nullopt};
    std::unique_ptr<juce::PropertiesFile> settings = openTestSettings();
};
} // namespace

TEST_F (PrivacyPage, withoutAStatisticsServiceTheSwitchIsOffAndCannotBeClicked)
{
    Analytics::init (*settings); // no measurement id or secret: this build sends nothing
    ASSERT_FALSE (Analytics::isConfigured());

    auto page = makePrivacySection();
    auto* toggle = childOfType<SettingsSwitch> (*page);
    ASSERT_NE (toggle, nullptr);
    EXPECT_FALSE (toggle->getToggleState());
    EXPECT_FALSE (toggle->isEnabled());
    // Comparing the whole array also rules out a second paragraph.
    EXPECT_EQ (paragraphsOf (*page), juce::StringArray ("This build doesn't send usage statistics."));
    auto* policy = childOfType<SettingsLink> (*page);
    ASSERT_NE (policy, nullptr);
    EXPECT_EQ (policy->getURL().toString (false), siteUrl + "/privacy");
}

TEST_F (PrivacyPage, turningStatisticsOffSendsExactlyOneAnalyticsOffToTheServer)
{
    // Set before init, because an app_open request is expected as well and needs an answer.
    server.setResponse ("/mp/collect", LocalHttpServer::textResponse (204, {}));
    // Checked before the address becomes the endpoint: the events must stay on this machine.
    ASSERT_TRUE (server.baseUrl().startsWith ("http://127.0.0.1:"));
    settings->setValue (Analytics::measurementIdKey, "G-PAGETEST1");
    settings->setValue (Analytics::apiSecretKey, "page-test-secret");
    settings->setValue (Analytics::endpointKey, server.baseUrl());
    Analytics::init (*settings);
    ASSERT_TRUE (Analytics::isConfigured());

    auto page = makePrivacySection();
    auto* toggle = childOfType<SettingsSwitch> (*page);
    ASSERT_NE (toggle, nullptr);
    EXPECT_TRUE (toggle->getToggleState());
    EXPECT_TRUE (toggle->isEnabled());
    EXPECT_TRUE (paragraphsOf (*page)[0].endsWith ("see the privacy policy on " + siteHost() + "."));

    click (*toggle);
    EXPECT_FALSE (toggle->getToggleState());
    EXPECT_FALSE (settings->getBoolValue (Analytics::enabledKey, true));
    // The requests must be finished before the server's list is read, or the last one could be
    // missing from it.
    Analytics::drainPool();

    juce::StringArray names;
    for (const auto& request : server.requests())
        names.add (juce::JSON::parse (request.body)["events"][0]["name"].toString());
    // Exact equality covers order and number: a second analytics_off, or another event between the
    // two, would make the lists differ.
    EXPECT_EQ (names, juce::StringArray ({"app_open", "analytics_off"}));
}

//==================================================================================================
TEST (AboutPage, rowsNameTheVersionTheSiteTheHelpTheModelAndWhatTheProgramIsBuiltWith)
{
    auto page = makeAboutSection();
    // The cast to a reference throws when the section is not a SettingsForm. The rows belong to
    // the page, which must outlive this reference.
    const auto& rows = dynamic_cast<SettingsForm&> (*page).getRows();

    struct Expected
    {
        const char* kind; // "value", "link" or "paragraph"
        juce::String text;
        juce::String address;
    };
    const Expected expected[] = {
        {"value", aboutVersionText(), {}},
        {"link", siteHost(), siteUrl},
        {"link", "Help: getting started", siteUrl + "/getting-started"},
        {"paragraph", stemModelCredit(), {}},
        {"link", "Demucs on GitHub", "https://github.com/facebookresearch/demucs"},
        {"paragraph",
         "Find music searches the Internet Archive and Jamendo (each track keeps its own licence: check it before "
         "publishing a mix), BBC Sound Effects (RemArc licence), Apple Music for previews and iTunes Store purchases, "
         "and Deezer for previews. Built with JUCE, ONNX Runtime and FFmpeg.",
         {}},
    };
    // Fatal, because the loop indexes both lists with the same i.
    ASSERT_EQ (rows.size(), std::size (expected));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = rows[i];
        const juce::String kind = expected[i].kind;
        if (kind == "value")
        {
            // The label can be fixed here because the version is the one value row in the table.
            EXPECT_EQ (row.label, "Version");
            EXPECT_EQ (row.value(), expected[i].text);
        }
        else if (kind == "link")
        {
            auto* link = dynamic_cast<SettingsLink*> (row.control);
            ASSERT_NE (link, nullptr);
            EXPECT_EQ (link->getButtonText(), expected[i].text);
            EXPECT_EQ (link->getURL().toString (false), expected[i].address);
            EXPECT_TRUE (row.fullWidth);
        }
        else
        {
            EXPECT_EQ (row.paragraph, expected[i].text);
        }
    }
    // The table above takes the credit from the same function as the page, so its wording is
    // pinned here.
    EXPECT_TRUE (stemModelCredit().startsWith ("Stem separation uses Demucs v4 (Hybrid Transformer Demucs) by "));
    EXPECT_TRUE (stemModelCredit().endsWith (", released under the MIT licence."));
    EXPECT_TRUE (stemModelCredit().contains (juce::String::fromUTF8 ("\xc2\xa9 ")));
}

TEST (AboutPage, theVersionNamesLinuxAndTheSystemsPrettyName)
{
    const auto text = aboutVersionText();
    // The version is a literal here, so it has to change together with the program's.
    EXPECT_TRUE (text.startsWith ("0.1.6 (Linux")) << text;
    EXPECT_TRUE (text.endsWith (")")) << text;
    // Together with the first check this means that the system's description begins with "Linux".
    EXPECT_EQ (text, "0.1.6 (" + tarnwick::platform::operatingSystemDescription() + ")");
}
