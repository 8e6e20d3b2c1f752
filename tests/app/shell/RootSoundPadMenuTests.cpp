// The root joins the find-music results to the decks screen's sound pads: the menu it gives the find-music
// view shows the running feature hub's six pads, a pad chosen there receives the catalogue sound (served from
// 127.0.0.1) with the view's start and completion called, and without a hub the menu does nothing.
#include "app/shell/support/ShellRig.h"
#include "fx/builtin/BuiltinFormat.h"
#include "fx/ui/TarnwickPro.h"
#include "online/CatalogueHosts.h"
#include "online/DownloadsFolder.h"
#include "support/AudioFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"
#include "ui/library/LibraryScreen.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** While it lives, every decks screen builds the real feature hub on quiet services: reports and boxes are
    kept, no delayed steps run, no plug-in folders are scanned and the hub's timer is stopped. */
struct ScopedShellHub
{
    // The factory is a static of LiveDecksScreen, so it must be in place before a test creates its
    // root; a decks screen built earlier would get no hub from it.
    ScopedShellHub()
    {
        LiveDecksScreen::setFeatureHubFactory (
            [this] (AppState& state, LiveDecks& decks, LiveDecksScreen& screen) -> std::unique_ptr<juce::Timer>
            {
                TarnwickPro::Services services;
                // Reports and boxes land in this object's lists, where a test can count them,
                // instead of opening windows that would wait for a user.
                services.output = [this] (const juce::String& line) { lines.add (line); };
                services.showBox = [this] (const juce::String& title, const juce::String& message)
                { boxes.add (title + ": " + message); };
                services.showError = [this] (const juce::String& message) { boxes.add (message); };
                // A delayed step is dropped rather than run at once, so nothing the hub schedules
                // can change a result later.
                services.schedule = [] (int, std::function<void()>) {};
                // Each variable reads as empty to the hub, so the settings of the machine running
                // the tests do not reach it.
                services.environment = [] (const char*) { return juce::String(); };
                services.pluginFormats = []
                {
                    PluginHost::Formats formats;
                    formats.push_back (std::make_unique<builtin::Format>());
                    return formats;
                };
                auto hub = std::make_unique<TarnwickPro> (state, decks, screen, std::move (services));
                // The timer is stopped once the hub is built, since the tests pump the message
                // loop and its callback would otherwise run in the middle of a check.
                hub->stopTimer();
                return hub;
            });
    }
    // An empty function replaces the lambda, which holds a pointer to this object and must not be
    // called by a screen that a later test builds.
    ~ScopedShellHub() { LiveDecksScreen::setFeatureHubFactory ({}); }

    // An error is kept as its bare message and a box as "title: message", both in `boxes`, so one
    // emptiness check covers the two.
    juce::StringArray lines, boxes;
};

// Null means either that the library screen has another type or that its view has no menu
// installed; callers assert on it before use.
SoundPadMenu* findMusicPadMenu (RootComponent& root)
{
    auto* library = dynamic_cast<LibraryScreen*> (root.getScreen (AppState::libraryScreen));
    return library != nullptr ? library->getFindMusicView().getSoundPadMenu() : nullptr;
}

/** The pop-up menu on the desktop, or null. */
juce::AccessibilityHandler* shownPopupMenu()
{
    // The menu is recognised by its accessibility role because JUCE keeps the window class of a
    // pop-up menu private. Hidden components are passed over and the first match is returned.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* component = desktop.getComponent (i); component != nullptr && component->isShowing())
            if (auto* handler = component->getAccessibilityHandler();
                handler != nullptr && handler->getRole() == juce::AccessibilityRole::popupMenu)
                return handler;
    return nullptr;
}

// Children with another role are left out, so the indexes count menu items in the order they are
// shown.
juce::StringArray menuItemTitles (juce::AccessibilityHandler& menu)
{
    juce::StringArray titles;
    for (auto* item : menu.getChildren())
        if (item->getRole() == juce::AccessibilityRole::menuItem)
            titles.add (item->getTitle());
    return titles;
}

bool shellTestsHaveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// The sound goes through a temporary file because the helper writes files; the bytes are in memory
// before the file is deleted on return. Three seconds at 44100 Hz make 132300 frames.
juce::MemoryBlock shellWavBytes (double seconds)
{
    const juce::TemporaryFile file (".wav");
    writeAudioFile (file.getFile(), makeSine (440.0, seconds, 44100.0), 44100.0);
    juce::MemoryBlock bytes;
    file.getFile().loadFileAsData (bytes);
    return bytes;
}
} // namespace

// No ScopedShellHub is set up here, which is what leaves TarnwickPro::instance() null.
TEST (RootSoundPadMenu, WithoutAFeatureHubTheFindMusicPadMenuDoesNothing)
{
    ShellRig rig;
    auto& root = rig.create();
    ASSERT_EQ (TarnwickPro::instance(), nullptr);
    auto* menu = findMusicPadMenu (root);
    ASSERT_NE (menu, nullptr) << "the root installs the menu whether or not a hub runs";

    bool started = false, done = false;
    OnlineTrack sound;
    sound.source = online::Source::bbcSoundEffects;
    sound.duration = 5.0;
    menu->showPadMenu (
        sound, [&started] { started = true; }, [&done] (const juce::String&) { done = true; });
    // The pop-up opens asynchronously, so the checks wait 50 ms; made straight after the call they
    // would pass even with a menu on its way.
    tarnwick::test::pumpFor (50);
    EXPECT_FALSE (started);
    EXPECT_FALSE (done);
    EXPECT_EQ (shownPopupMenu(), nullptr);
}

TEST (RootSoundPadMenu, TheFindMusicPadMenuShowsTheHubsPadsAndSendsTheSoundToTheChosenOne)
{
    if (!shellTestsHaveDisplay())
        GTEST_SKIP() << "the pad menu pops up on the display";

    // The server is declared before the rig and so destroyed after it, which keeps it answering
    // for as long as the root exists.
    LocalHttpServer server;
    ASSERT_TRUE (server.isListening());
    ShellRig rig;
    // The order matters: the rig's constructor clears TARNWICK_DOWNLOADS, so it is set after that
    // and before create() builds the root.
    rig.environment.set ("TARNWICK_DOWNLOADS", rig.data.folder().getChildFile ("Music/Downloads").getFullPathName());
    rig.environment.set (online::endpointVariable (online::Endpoint::bbcMedia).toStdString(),
                         server.url ("/bbc-media"));
    server.setResponse ("/bbc-media/horn.wav", {200, {}, {}, shellWavBytes (3.0)});

    ScopedShellHub hubs;
    auto& root = rig.create();
    auto* hub = TarnwickPro::instance();
    ASSERT_NE (hub, nullptr);
    auto* menu = findMusicPadMenu (root);
    ASSERT_NE (menu, nullptr);

    OnlineTrack sound;
    sound.source = online::Source::bbcSoundEffects;
    sound.id = "horn";
    sound.title = "Horn";
    sound.artist = "BBC";
    sound.duration = 3.0;
    sound.format = "wav";
    sound.downloadUrl = server.url ("/bbc-media/horn.wav");

    // A counter shows a second start that a flag would hide. The optional separates a completion
    // not yet called from one called with an empty message, which stands for success.
    int started = 0;
    std::optional<juce::String> done;
    menu->showPadMenu (
        sound, [&started] { ++started; }, [&done] (const juce::String& error) { done = error; });
    juce::AccessibilityHandler* popup = nullptr;
    // The condition stores the handler it finds, so `popup` is set for the checks below once the
    // wait succeeds.
    ASSERT_TRUE (pumpUntil ([&popup] { return (popup = shownPopupMenu()) != nullptr; }));
    EXPECT_EQ (menuItemTitles (*popup), hub->padMenuItems());
    ASSERT_EQ (menuItemTitles (*popup).size(), 6);
    EXPECT_EQ (started, 0) << "nothing starts before a pad is chosen";

    // Choosing "Pad 3" as an accessibility client would press it.
    auto* third = popup->getChildren()[2];
    // Index 2 is the third pad; its title is checked first so that a changed menu order stops the
    // test before a wrong pad is pressed.
    ASSERT_EQ (third->getTitle(), hub->padMenuItems()[2]);
    ASSERT_TRUE (third->getActions().invoke (juce::AccessibilityActionType::press));
    ASSERT_TRUE (pumpUntil ([&done] { return done.has_value(); }));

    EXPECT_EQ (started, 1);
    EXPECT_EQ (*done, "");
    EXPECT_EQ (hub->padBank->getEntries()[2].name, "Horn");
    // The pad must refer to a file in the sound pads folder, not to the address the sound was
    // fetched from.
    EXPECT_TRUE (juce::File (hub->padBank->getEntries()[2].file).isAChildOf (soundPadsFolder()));
    ASSERT_EQ (hubs.lines.size(), 1);
    EXPECT_TRUE (hubs.lines[0].startsWith ("send to pad 3: ")) << hubs.lines[0];
    EXPECT_TRUE (hubs.boxes.isEmpty()) << hubs.boxes.joinIntoString ("\n");
}
