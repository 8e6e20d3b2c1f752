/*
 * Builds the settings forms for folder watching, music search, statistics and program information,
 * along with the texts they show. Each constructor adds its rows from top to bottom and connects
 * the controls directly to the services, so a change takes effect at once, with no separate save
 * step. The first two pages also listen to the watcher or the settings and refresh when these
 * report a change, and they must unregister on destruction because the window discards pages
 * whenever a tab is shown. The page classes stay private to this file behind the factory
 * functions.
 */
#include "app/settings/pages/GeneralSettingsPages.h"

#include "app/AppState.h"
#include "app/ApplicationVersion.h"
#include "app/DownloadsWatcher.h"
#include "app/FolderServices.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsLink.h"
#include "app/settings/SettingsSwitch.h"
#include "app/settings/SettingsTextField.h"
#include "app/statistics/AnalyticsService.h"
#include "online/DownloadsFolder.h"
#include "platform/OperatingSystemName.h"
#include "ui/theme/SiteUrl.h"
#include "ui/theme/Theme.h"

namespace
{
constexpr const char* jamendoClientIdKey = "jamendoClientID";
constexpr const char* bbcLicenceKey = "bbcLicenceAccepted";
constexpr const char* jamendoPortalHost = "devportal.jamendo.com";
constexpr const char* demucsSourcePage = "https://github.com/facebookresearch/demucs";

/** The label that a switch row's page paints itself, left of the switch. */
void paintSwitchLabel (juce::Graphics& g, const juce::String& text, int pageWidth)
{
    // Both switch rows are added with an empty label, so their pages paint the text here, in the
    // top 44 px. On a page 538 wide it runs from 14 to 464, which leaves 74 px for the switch.
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (14.0f, Theme::regularWeight));
    g.drawText (text, juce::Rectangle<int> (14, 0, std::max (0, pageWidth - 88), 44), juce::Justification::centredLeft,
                true);
}

//==================================================================================================
class WatchedFolderSection final : public SettingsForm, private juce::ChangeListener
{
public:
    explicit WatchedFolderSection (AppState& appState)
        : app (appState)
    {
        addRow ({}, &watchSwitch, 44, 44);
        watchSwitch.onClick = [this]
        {
            app.downloadsWatcher().setEnabled (watchSwitch.getToggleState());
            // The switch shows what the watcher does: on while it looks at the folder, back off once it finds none.
            refresh();
        };

        // Given as a function rather than as text, so each call reads the folder the watcher has
        // at that moment.
        addValue (
            "Folder", [this] { return app.downloadsWatcher().folder().getFullPathName(); }, Theme::textDim);

        changeFolder.onClick = [this] { chooseFolder(); };
        addControl (&changeFolder, 40, 110);
        addParagraph (juce::String::fromUTF8 (
            "Use with Find music \xe2\x86\x92 FMA (the Free Music Archive, which opens in your browser) or any site "
            "you download from. Only files that arrive after you turn this on are imported."));

        // Registered once the rows exist, as refresh() works on the switch; the call below then
        // sets its first state.
        app.downloadsWatcher().addChangeListener (this);
        refresh();
    }

    // The watcher belongs to the application and not to this page, so it would otherwise keep
    // calling a deleted listener.
    ~WatchedFolderSection() override { app.downloadsWatcher().removeChangeListener (this); }

    void paint (juce::Graphics& g) override
    {
        SettingsForm::paint (g);
        paintSwitchLabel (g, watchedFolderSwitchLabel (app.downloadsWatcher()), getWidth());
    }

    void refresh()
    {
        // Sent without notification, because a notified change would run onClick, and a mere
        // refresh would then switch the watcher.
        watchSwitch.setToggleState (app.downloadsWatcher().running(), juce::dontSendNotification);
        repaint();
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    void chooseFolder()
    {
        // The chooser belongs to the page: when the page goes, the chooser and its answer go too.
        chooser = makeWatchFolderChooser (app.downloadsWatcher().folder());
        chooseFolderAsync (*chooser,
                           [page = juce::Component::SafePointer<WatchedFolderSection> (this)] (const juce::File& chosen)
                           {
                               // The answer arrives later, so the page may be gone by then;
                               // SafePointer turns null in that case. An answer that isn't an
                               // existing folder, such as an empty File, leaves the setting as it
                               // was.
                               if (page == nullptr || !chosen.isDirectory())
                                   return;
                               // The page isn't refreshed here; that is left to
                               // changeListenerCallback(), when the watcher reports a change.
                               page->app.downloadsWatcher().setFolder (chosen);
                           });
    }

    AppState& app;
    SettingsSwitch watchSwitch;
    juce::TextButton changeFolder {juce::String::fromUTF8 ("Change folder\xe2\x80\xa6")};
    std::unique_ptr<juce::FileChooser> chooser;
};

//==================================================================================================
class FindMusicSection final : public SettingsForm, private juce::ChangeListener
{
public:
    explicit FindMusicSection (AppState& appState)
        : app (appState)
    {
        auto& settings = app.settings();
        // Filled before onTextChange is assigned and without notification, so showing the stored
        // ID doesn't write it back.
        clientId.setText (settings.getValue (jamendoClientIdKey), juce::dontSendNotification);
        // The field keeps what was typed; the setting gets it without the surrounding spaces.
        clientId.onTextChange = [this] { app.settings().setValue (jamendoClientIdKey, clientId.getText().trim()); };
        addRow ("Jamendo client ID", &clientId, 260, 44);
        addControl (&portalLink, 28, 300);

        // A licence setting that was never stored counts as not accepted.
        addValue (
            "BBC Sound Effects licence (RemArc)",
            [this] { return app.settings().getBoolValue (bbcLicenceKey, false) ? "Accepted" : "Not accepted yet"; },
            Theme::textDim);
        askAgain.setTooltip ("Show the RemArc licence again before the next BBC search");
        // Only clears the stored acceptance; the button is disabled again by refresh(), once the
        // settings report the change.
        askAgain.onClick = [this] { app.settings().setValue (bbcLicenceKey, false); };
        addControl (&askAgain, 40, 170);

        addValue (
            "Downloads", [] { return tarnwick::downloadsFolder().getFullPathName(); }, Theme::textDim);
        showDownloads.onClick = []
        {
            // An empty path means there is no folder to show, so the click does nothing.
            const auto folder = tarnwick::downloadsFolder();
            if (folder.getFullPathName().isEmpty())
                return;
            // The folder may not exist before the first download, so it is created on demand. The
            // check is repeated afterwards because creation can fail, and then nothing is
            // revealed.
            if (!folder.isDirectory())
                folder.createDirectory();
            if (folder.isDirectory())
                revealFolder (folder);
        };
        addControl (&showDownloads, 40, 150);
        addParagraph ("Imports from the Internet Archive, Jamendo and BBC Sound Effects go into a folder per catalogue "
                      "and keep their licence and source page (see Get Info).");

        settings.addChangeListener (this);
        refresh();
    }

    // The settings outlive the page, so they must not keep a pointer to it.
    ~FindMusicSection() override { app.settings().removeChangeListener (this); }

    void refresh()
    {
        // The button works only while there is an acceptance to withdraw. The client ID field is
        // deliberately left alone: typing writes a setting, so a refresh that put the trimmed
        // value back would turn "abc " into "abc" under the user's hands.
        askAgain.setEnabled (app.settings().getBoolValue (bbcLicenceKey, false));
        repaint();
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    AppState& app;
    SettingsTextField clientId {"Client ID"};
    SettingsLink portalLink {juce::String ("Get a free client ID at ") + jamendoPortalHost,
                             juce::URL (juce::String ("https://") + jamendoPortalHost + "/")};
    juce::TextButton askAgain {"Ask again before BBC search"};
    juce::TextButton showDownloads {"Show downloads folder"};
};

//==================================================================================================
class PrivacySection final : public SettingsForm
{
public:
    PrivacySection()
    {
        // Read once, as this page listens to nothing: a change made elsewhere appears when the tab
        // is shown again and a new page is built.
        const bool configured = Analytics::isConfigured();
        const auto& state = Analytics::state();
        addRow ({}, &statisticsSwitch, 44, 44);
        // On only when all three conditions hold, so a stored choice to share still shows as off
        // in a build that isn't configured.
        statisticsSwitch.setToggleState (state.enabled.load() && state.allowed.load() && configured,
                                         juce::dontSendNotification);
        // Without a configuration the switch can't be clicked, and the paragraph below says why.
        statisticsSwitch.setEnabled (configured);
        statisticsSwitch.onClick = [this] { Analytics::setEnabled (statisticsSwitch.getToggleState()); };

        // This wording tells users what is sent, so it has to change together with what the
        // statistics collect.
        addParagraph (configured ? "Anonymous statistics: which features are used (splits, exports, decks, effects, "
                                   "Find music sources), the app version and your system, with a random install id. "
                                   "Never your name, email, music, file names or track titles. Sent to Google "
                                   "Analytics; see the privacy policy on " +
                                       siteHost() + "."
                                 : juce::String ("This build doesn't send usage statistics."));
        addControl (&policyLink, 28, 220);
    }

    void paint (juce::Graphics& g) override
    {
        SettingsForm::paint (g);
        paintSwitchLabel (g, "Share anonymous usage statistics", getWidth());
    }

private:
    SettingsSwitch statisticsSwitch;
    SettingsLink policyLink {"Privacy policy", juce::URL (siteUrl + "/privacy")};
};

//==================================================================================================
class AboutSection final : public SettingsForm
{
public:
    AboutSection()
    {
        // The rows here are fixed once built, so this page needs neither AppState nor a listener.
        addValue (
            "Version", [] { return aboutVersionText(); }, Theme::textDim);
        addControl (&siteLink, 28, 300);
        addControl (&helpLink, 28, 300);
        addParagraph (stemModelCredit());
        addControl (&demucsLink, 28, 200);
        addParagraph (
            "Find music searches the Internet Archive and Jamendo (each track keeps its own licence: check it "
            "before publishing a mix), BBC Sound Effects (RemArc licence), Apple Music for previews and "
            "iTunes Store purchases, and Deezer for previews. Built with JUCE, ONNX Runtime and FFmpeg.");
    }

private:
    SettingsLink siteLink {siteHost(), juce::URL (siteUrl)};
    SettingsLink helpLink {"Help: getting started", juce::URL (siteUrl + "/getting-started")};
    SettingsLink demucsLink {"Demucs on GitHub", juce::URL (demucsSourcePage)};
};
} // namespace

//==================================================================================================
std::unique_ptr<juce::Component> makeWatchedFolderSection (AppState& app)
{
    // Returned as a plain component, yet the window still recognises the form by dynamic_cast and
    // asks it for its height at the given width.
    return std::make_unique<WatchedFolderSection> (app);
}

std::unique_ptr<juce::Component> makeFindMusicSection (AppState& app)
{
    return std::make_unique<FindMusicSection> (app);
}

std::unique_ptr<juce::Component> makePrivacySection()
{
    // Takes no AppState because the statistics state is reached through static functions.
    return std::make_unique<PrivacySection>();
}

std::unique_ptr<juce::Component> makeAboutSection()
{
    return std::make_unique<AboutSection>();
}

juce::String folderDisplayName (const juce::String& fullPath)
{
    // A missing separator gives -1, so the larger index is the last separator of either kind.
    // "C:\Music/New" has them at 2 and 8 and gives "New"; with neither, -1 + 1 = 0 keeps the whole
    // text.
    const int lastSeparator = std::max (fullPath.lastIndexOfChar ('/'), fullPath.lastIndexOfChar ('\\'));
    return fullPath.substring (lastSeparator + 1);
}

juce::String watchedFolderSwitchLabel (const DownloadsWatcher& watcher)
{
    // Checked first, so the folder's name appears only while its drive answers. The label is
    // worked out anew at each paint, which is why refresh() repaints the page.
    if (!watcher.driveAnswers())
        return DownloadsWatcher::driveDoesntAnswerText;
    return juce::String::fromUTF8 ("Import audio files downloaded to \xe2\x80\x9c") +
           folderDisplayName (watcher.folder().getFullPathName()) + juce::String::fromUTF8 ("\xe2\x80\x9d");
}

juce::String aboutVersionText()
{
    return juce::String (applicationVersion) + " (" + tarnwick::platform::operatingSystemDescription() + ")";
}

juce::String stemModelCredit()
{
    // The literal is split after \xa9 on purpose: a hex escape takes in every hex digit that
    // follows, so the "f" of the name would become part of it. fromUTF8 is needed for the accented
    // letter and the © sign.
    return juce::String::fromUTF8 (
        "Stem separation uses Demucs v4 (Hybrid Transformer Demucs) by Simon Rouard, Francisco Massa and Alexandre "
        "D\xc3\xa9"
        "fossez, \xc2\xa9 Meta Platforms, Inc., released under the MIT licence.");
}
