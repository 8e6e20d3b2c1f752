// The settings window and its page registry: registering and replacing pages, the order and the
// layout of the pages, which tab a page text opens and how far it scrolls, the window's size under
// different top-level windows, and opening and closing it. Test pages live on the "MIDI" tab and
// appear only for the test that registered them, since the registry lives as long as the process.
#include "FormProbe.h"
#include "app/AppState.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsGearButton.h"
#include "app/settings/SettingsWindow.h"
#include "app/support/AppStateRig.h"
#include "support/MessagePump.h"
#include "ui/theme/SheetOverlay.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

using tarnwick::test::AppStateRig;

namespace
{
// Holds the id of the running fixture test, 0 between tests. Page factories stay in the registry
// after their test, so they read this value when a window builds its pages, not when they were
// registered. Returning a reference lets the fixture change what the factories see.
int& activeTest()
{
    static int test = 0;
    return test;
}

/** A plain page of a given height, named so that a test can tell pages apart. */
std::unique_ptr<juce::Component> plainPage (const juce::String& name, int height)
{
    auto page = std::make_unique<juce::Component> (name);
    page->setSize (100, height);
    return page;
}

/** A form page with one value row and one paragraph. */
class SmallForm final : public SettingsForm
{
public:
    SmallForm()
    {
        setName ("form");
        addValue (
            "Value", [] { return juce::String ("text"); }, Theme::textDim);
        addParagraph ("A paragraph that wraps over a line or two when the page is narrow enough to need it.");
    }
};

// Gives a test its own application state, a parent component for the sheet and an id that marks
// its pages. Constructor and destructor switch the test's pages on and off through activeTest().
class SettingsWindowTest : public ::testing::Test
{
protected:
    SettingsWindowTest()
    {
        static int nextTest = 0;
        // Counting starts at 1, so the 0 that the destructor stores matches no test.
        testId = ++nextTest;
        activeTest() = testId;
        // At 840 pixels high the parent gives a window of 760, the largest in the height table
        // further down.
        parent.setSize (1000, 840);
    }

    ~SettingsWindowTest() override
    {
        // The destructor body runs before the members are destroyed, so the window goes while the
        // parent and the application state still exist.
        SettingsWindow::close();
        activeTest() = 0;
    }

    /** Registers a MIDI page that only this test sees. */
    void registerMidiPage (const juce::String& title, int order,
                           std::function<std::unique_ptr<juce::Component>()> create)
    {
        // The id in the title keeps pages of the same name from different tests apart in the
        // registry, where tab and title identify a page. The id is captured by value, so the
        // factory still compares against the test that registered it after the fixture is gone,
        // and returns null for a different one.
        SettingsWindow::registerSection (
            {"MIDI", title + " #" + juce::String (testId), order,
             [test = testId, create = std::move (create)] (AppState&) -> std::unique_ptr<juce::Component>
             { return activeTest() == test ? create() : nullptr; }});
    }

    // Needs an open window, since it goes through SettingsWindow::instance. It reads component
    // names rather than section titles, because the titles carry the test id.
    juce::StringArray shownPageNames() const
    {
        juce::StringArray names;
        for (const auto& entry : SettingsWindow::instance->getSections().entries)
            names.add (entry.page->getName());
        return names;
    }

    // The rig must be declared before the reference that its create() fills. Members are destroyed
    // in reverse order, so the parent goes before the rig.
    AppStateRig rig;
    AppState& app = rig.create();
    juce::Component parent;
    int testId = 0;
};
} // namespace

//==================================================================================================
TEST_F (SettingsWindowTest, replacingAPageKeepsItsPlaceInTheRegistryWithTheNewOrderAndFactory)
{
    SettingsWindow::registerBuiltInSections(); // as the window does; in place after the first time
    registerMidiPage ("A", 10, [] { return plainPage ("A old", 40); });
    registerMidiPage ("B", 20, [] { return plainPage ("B", 40); });
    // The checks below rely on this reference following later registrations. Places are kept as
    // indexes, which stay meaningful when the list grows.
    const auto& registry = SettingsWindow::registeredSections();
    // Returns the place in the registry, or -1 when this test has no MIDI page of that title.
    const auto indexOf = [&] (const juce::String& title)
    {
        for (size_t i = 0; i < registry.size(); ++i)
            if (registry[i].tab == "MIDI" && registry[i].title == title + " #" + juce::String (testId))
                return (int) i;
        return -1;
    };
    const int placeOfA = indexOf ("A");
    const auto sizeBefore = registry.size();

    // Tab and title match the first "A", so the entry is overwritten where it stands: the size is
    // unchanged and its order goes from 10 to 30, past B at 20.
    registerMidiPage ("A", 30, [] { return plainPage ("A new", 40); });
    EXPECT_EQ (registry.size(), sizeBefore);
    EXPECT_EQ (indexOf ("A"), placeOfA);
    EXPECT_EQ (registry[(size_t) placeOfA].order, 30);

    // Registry place and display place differ here: A still stands before B in the registry, but
    // the window sorts by order and shows B (20) before A (30).
    SettingsWindow::show (parent, app, "MIDI");
    EXPECT_EQ (shownPageNames(), juce::StringArray ({"B", "A new"})) << "the page moved with its new order";

    // Titles are compared exactly: another letter case is another page.
    SettingsWindow::registerSection ({"MIDI", "a #" + juce::String (testId), 0, nullptr});
    // "a #id" and "A #id" differ in case alone, so this adds an entry. Its empty factory does not
    // matter, because no window is opened afterwards.
    EXPECT_EQ (registry.size(), sizeBefore + 1);
}

// "Late" is registered first but has order 50, so a window that showed plain registration order
// would fail. The two pages of order 5 need a stable sort. Orders 6 and 7 fall between the shown
// pages and must leave no gap: one has no factory at all, the other has a factory that returns
// null.
TEST_F (SettingsWindowTest, pagesOfEqualOrderKeepTheirRegistrationOrderAndEmptyFactoriesAreLeftOut)
{
    registerMidiPage ("Late", 50, [] { return plainPage ("Late", 40); });
    registerMidiPage ("First of two", 5, [] { return plainPage ("First of two", 40); });
    registerMidiPage ("Nothing", 7, [] { return nullptr; });
    registerMidiPage ("Second of two", 5, [] { return plainPage ("Second of two", 40); });
    SettingsWindow::registerSection ({"MIDI", "No factory #" + juce::String (testId), 6, nullptr});

    SettingsWindow::show (parent, app, "MIDI");
    EXPECT_EQ (shownPageNames(), juce::StringArray ({"First of two", "Second of two", "Late"}));
    // The names alone would not show a leftover entry without a page, so the titles of the entries
    // are searched as well.
    for (const auto& entry : SettingsWindow::instance->getSections().entries)
        EXPECT_FALSE (entry.title.startsWith ("Nothing") || entry.title.startsWith ("No factory"));
}

// Covers the three ways a page gets its height: a plain page keeps the one it set, a very low one
// is raised to a minimum, and a form is asked for its height at the final width.
TEST_F (SettingsWindowTest, pagesAreStackedUnderTheirTitlesAndOnlyFormsAreMeasured)
{
    registerMidiPage ("Tall", 0, [] { return plainPage ("Tall", 123); });
    registerMidiPage ("Tiny", 1, [] { return plainPage ("Tiny", 3); });
    registerMidiPage ("Form", 2, [] { return std::make_unique<SmallForm>(); });

    parent.setSize (1000, 600);
    SettingsWindow::show (parent, app, "MIDI");
    auto& window = *SettingsWindow::instance;
    EXPECT_EQ (window.getBounds().getWidth(), 600);
    EXPECT_EQ (window.getBounds().getHeight(), 520);
    // Margins of 24 at the sides and 64 above and below leave a viewport of 552 by 392.
    EXPECT_EQ (window.getViewport().getBounds(), juce::Rectangle<int> (24, 64, 600 - 48, 520 - 128));

    const auto& entries = window.getSections().entries;
    ASSERT_EQ (entries.size(), 3u);
    // The pages are 14 pixels narrower than the viewport: 552 - 14 = 538.
    const int contentWidth = 600 - 48 - 14;
    // The form's paragraph wraps, so its height depends on the width and has to be asked for at
    // the content width. SmallForm sets no size of its own. The reference cast throws if the third
    // entry is not a form.
    const int formHeight = dynamic_cast<SettingsForm&> (*entries[2].page).contentHeight (contentWidth);
    // 123 is kept as set, while the 3 of "Tiny" becomes 10.
    const int expectedHeights[] = {123, 10, formHeight};
    // The first page starts at 34, below a top gap of 4 and 30 for its title. With 52 between
    // pages, "Tiny" starts at 34 + 123 + 52 = 209 and the form at 209 + 10 + 52 = 271.
    int expectedY = 4 + 30;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE (entries[i].title);
        EXPECT_EQ (entries[i].bounds, juce::Rectangle<int> (0, expectedY, contentWidth, expectedHeights[i]));
        EXPECT_EQ (entries[i].page->getBounds(), entries[i].bounds);
        expectedY += expectedHeights[i] + 52;
    }
    // After the loop expectedY is where a fourth page would start. Without the 30 for that page's
    // title, the list ends 22 pixels below the last page.
    EXPECT_EQ (window.getSections().getHeight(), expectedY - 30);
}

// The layout and height functions are static, so most sizes are checked without opening a window.
// Just the last case needs a real sheet, because there the overlay limits the height further.
TEST_F (SettingsWindowTest, theWindowLayoutFollowsItsSize)
{
    struct Case
    {
        int width, height;
    };
    // For 600 by 420 this gives a viewport of 552 by 292 at (24, 64), tabs centred at x = 300 -
    // 110 = 190, the Done button at (496, 370) and the help button at (24, 370).
    for (const auto& c : {Case {600, 420}, Case {600, 760}, Case {700, 500}})
    {
        const auto layout = SettingsWindow::layoutFor (c.width, c.height);
        EXPECT_EQ (layout.viewport, juce::Rectangle<int> (24, 64, c.width - 48, c.height - 128));
        EXPECT_EQ (layout.tabs, juce::Rectangle<int> (c.width / 2 - 110, 21, 220, 28));
        EXPECT_EQ (layout.done, juce::Rectangle<int> (c.width - 24 - 80, c.height - 50, 80, 30));
        EXPECT_EQ (layout.help, juce::Rectangle<int> (24, c.height - 50, 30, 30));
    }
    // Plain subtraction would give 40 - 48 = -8 and 30 - 128 = -98, so the layout has to stop at
    // zero.
    const auto tiny = SettingsWindow::layoutFor (40, 30);
    EXPECT_GE (tiny.viewport.getWidth(), 0);
    EXPECT_GE (tiny.viewport.getHeight(), 0);

    struct HeightCase
    {
        int topLevel, window;
    };
    // The cases fit a height of the top level less 80, held between 420 and 760: 600 gives 520 and
    // 840 gives 760, while 450 would give 370 and is raised to 420, and 1400 is cut to 760.
    for (const auto& c : {HeightCase {450, 420}, HeightCase {600, 520}, HeightCase {840, 760}, HeightCase {1400, 760}})
        EXPECT_EQ (SettingsWindow::heightFor (c.topLevel), c.window) << c.topLevel;

    // Under a 450-pixel window the sheet then shrinks to what the overlay leaves (450 - 60).
    parent.setSize (1000, 450);
    SettingsWindow::show (parent, app, "General");
    EXPECT_EQ (SettingsWindow::instance->getHeight(), 390);
    EXPECT_EQ (SettingsWindow::instance->getWidth(), 600);
}

// A page text is a tab name, optionally followed by ":bottom". Without a name the remembered tab
// is used; a name that matches no tab opens General.
TEST_F (SettingsWindowTest, thePageTextNamesTheTabAndWhetherToScrollToTheEnd)
{
    // Three pages of 400 make a list of 34 + 3 * 452 - 30 = 1360 pixels. The 760-pixel window
    // shows 632 of them, so the end lies at 728 and differs clearly from the top.
    for (int i = 0; i < 3; ++i)
        registerMidiPage ("Page " + juce::String (i), i, [] { return plainPage ("Page", 400); });

    struct Case
    {
        const char* pageText;
        const char* remembered;
        const char* expectedTab;
        bool atEnd;
    };
    // "midi" shows that tab names are compared exactly: it opens General although MIDI is
    // remembered. In the last row the named tab wins over the remembered one.
    const Case cases[] = {
        {"MIDI:bottom", "General", "MIDI", true},
        {":bottom", "MIDI", "MIDI", true},
        {":bottom", "General", "General", true},
        {"midi", "MIDI", "General", false},
        {"", "MIDI", "MIDI", false},
        {"", "General", "General", false},
        {"General:bottom", "MIDI", "General", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pageText) + " after " + c.remembered);
        // Set again for each row, because show() stores the tab it opened and would otherwise pass
        // it on to the next row.
        app.settings().setValue ("settingsTab", c.remembered);
        SettingsWindow::show (parent, app, c.pageText);
        // Each show() replaces the window, so the instance has to be fetched anew on every pass.
        auto& window = *SettingsWindow::instance;
        const bool midi = juce::String (c.expectedTab) == "MIDI";
        EXPECT_EQ (window.getTabs().selected, midi ? 1 : 0);
        EXPECT_EQ (app.settings().getValue ("settingsTab"), c.expectedTab);
        EXPECT_EQ (window.getHelpButton().topic, midi ? "midi-controllers" : "getting-started");

        auto& viewport = window.getViewport();
        // The furthest scroll position is the height of the list less the height that is visible.
        const int end = window.getSections().getHeight() - viewport.getViewHeight();
        // If a tab fitted into the window, top and end would both be 0 and the check below could
        // not tell them apart.
        ASSERT_GT (end, 0) << "both tabs are taller than the window here";
        EXPECT_EQ (viewport.getViewPositionY(), c.atEnd ? end : 0);
    }
}

// The tab is remembered but the ":bottom" is not: the second window opens General again, this time
// at the top.
TEST_F (SettingsWindowTest, reopeningReplacesTheWindowOnTheRememberedTabScrolledToTheTop)
{
    SettingsWindow::show (parent, app, "General:bottom");
    // A SafePointer turns null when its component is deleted, so it shows that the old window
    // really went and was not merely hidden behind the new one.
    juce::Component::SafePointer<SettingsWindow> first (SettingsWindow::instance);
    ASSERT_NE (first.getComponent(), nullptr);
    // Confirms that the first window was scrolled; otherwise the 0 expected from the second would
    // prove nothing.
    ASSERT_GT (first->getViewport().getViewPositionY(), 0);

    SettingsWindow::show (parent, app, "");
    EXPECT_EQ (first.getComponent(), nullptr) << "the first window was deleted";
    ASSERT_NE (SettingsWindow::instance, nullptr);
    EXPECT_EQ (SettingsWindow::instance->getTabs().selected, 0);
    EXPECT_EQ (SettingsWindow::instance->getViewport().getViewPositionY(), 0);
    EXPECT_EQ (parent.getNumChildComponents(), 1) << "one sheet over the window";
}

// Asks for the close twice before a message can run, by the Done button and by Escape. Both
// requests together must end in one orderly close.
TEST_F (SettingsWindowTest, doneAndThenEscapeCloseTheWindowOnce)
{
    SettingsWindow::show (parent, app, "General");
    // current() gives the sheet that lies over the parent, while instance is the settings window
    // itself. This raw pointer is good until messages are pumped, since the posted close deletes
    // the sheet.
    auto* overlay = dynamic_cast<SheetOverlay*> (SettingsWindow::current().get());
    ASSERT_NE (overlay, nullptr);

    SettingsWindow::instance->getDoneButton().onClick();
    EXPECT_NE (SettingsWindow::current(), nullptr) << "the close is posted, never run inside the click";
    // The first close is still waiting in the message queue, so this second request reaches a
    // sheet that is about to go.
    overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_NE (SettingsWindow::current(), nullptr);

    // The posted close needs the message loop. Afterwards both pointers must be null and the
    // parent must have no child left.
    tarnwick::test::pumpFor (50);
    EXPECT_EQ (SettingsWindow::current(), nullptr);
    EXPECT_EQ (SettingsWindow::instance, nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 0);

    // Escape on a sheet whose window has gone posts nothing; close with nothing open does nothing.
    SettingsWindow::close();
    EXPECT_EQ (SettingsWindow::current(), nullptr);
}

// This test registers no MIDI page, and the factories left by other tests return null for it, so
// the MIDI tab is empty here.
TEST_F (SettingsWindowTest, switchingTabsRebuildsThePagesAndAnEmptyTabShowsItsText)
{
    SettingsWindow::show (parent, app, "General");
    auto& window = *SettingsWindow::instance;
    EXPECT_FALSE (window.getSections().entries.empty());
    // Watches a General page, to tell a real deletion from a page that was just taken out of the
    // list.
    juce::Component::SafePointer<juce::Component> generalPage (window.getSections().entries.front().page.get());

    // Calls the handler directly with the index of the MIDI tab, so the pages are already rebuilt
    // when it returns. The window stays the same, and the reference to it remains good.
    window.getTabs().onChange (1);
    EXPECT_EQ (generalPage.getComponent(), nullptr) << "the General pages were deleted";
    EXPECT_EQ (app.settings().getValue ("settingsTab"), "MIDI");
    auto& sections = window.getSections();
    EXPECT_TRUE (sections.entries.empty());
    EXPECT_EQ (sections.getNumChildComponents(), 0);
    EXPECT_EQ (sections.emptyText, "MIDI controller mapping isn't in this version yet.");

    const auto image = tarnwick::test::renderOnto (sections, Theme::panel);
    const int width = sections.getWidth();
    // The strip from y = 20 to 40 must contain drawn text. The first eighth of the width, about 67
    // of 538 pixels, must be bare panel, which rules out text set at the left.
    EXPECT_GT (tarnwick::test::inkPixels (image, {20, 20, width - 40, 20}, Theme::panel), 50)
        << "the text sits at the top of the list";
    EXPECT_EQ (tarnwick::test::inkPixels (image, {20, 20, width / 8, 20}, Theme::panel), 0) << "and is centred";
}

// At 40 by 30 the centre is (20, 15), and the circle of 22 pixels reaches 11 to either side. The
// sample points below are offsets from that centre.
TEST (SettingsGearButton, aFaintCircleThatBrightensUnderTheMouseWithTheGearInTheMiddle)
{
    SettingsGearButton button;
    button.setSize (40, 30);
    const auto paint = [&] (bool highlighted)
    {
        juce::Image image (juce::Image::ARGB, 40, 30, true);
        juce::Graphics g (image);
        // On black, the brightness of a pixel shows directly how strong the fill over it is.
        g.fillAll (juce::Colours::black);
        button.paintButton (g, highlighted, false);
        return image;
    };
    const auto normal = paint (false);
    const auto hovered = paint (true);

    // Inside the 22-pixel circle but outside the 13-pixel gear: only the circle's fill.
    const auto ring = juce::Point<int> (20 + 9, 15);
    // 0.08 * 255 is about 20 and 0.16 * 255 about 41, so a tolerance of 2 absorbs rounding and
    // still keeps the two states apart.
    EXPECT_NEAR (normal.getPixelAt (ring.x, ring.y).getRed(), 0.08 * 255, 2);
    EXPECT_NEAR (hovered.getPixelAt (ring.x, ring.y).getRed(), 0.16 * 255, 2);
    // 13 from the centre is beyond the radius of 11, so the black background must show unchanged.
    EXPECT_EQ (normal.getPixelAt (20 + 13, 15).getRed(), 0) << "nothing outside the circle";
    // The box is the 13-pixel square around the centre. It is compared with the circle's fill
    // instead of black, so the circle itself does not count as part of the gear.
    EXPECT_GT (tarnwick::test::inkPixels (normal, {14, 9, 13, 13}, normal.getPixelAt (ring.x, ring.y), 30), 10)
        << "the gear is drawn in the middle";
}
