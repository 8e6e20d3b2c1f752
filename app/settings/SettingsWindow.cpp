/*
 * Keeps a process-wide list of page factories and shows those of one tab in a scrolled list inside
 * a modal sheet. Opening goes through show(), which closes any earlier sheet, creates the window,
 * has showTab() build the pages and hands the window to an overlay held in current(). The
 * constructor itself builds no pages. Switching tabs destroys the old pages and creates new ones,
 * so a page must store its state elsewhere. The static instance pointer only observes the window;
 * the overlay owns it.
 */
#include "app/settings/SettingsWindow.h"

#include "app/AppState.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/pages/GeneralSettingsPages.h"
#include "ui/theme/SheetOverlay.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace
{
constexpr int windowSideMargin = 24;
constexpr int topBottomMargin = 20;
constexpr int stripHeight = 30;
constexpr int stripGap = 14;
// Taken off the viewport's width for the pages, so the vertical scroll bar has room beside the
// cards.
constexpr int scrollBarAllowance = 14;
constexpr int titleBand = 30;
constexpr int pageGap = 52;
constexpr const char* tabKey = "settingsTab";

std::vector<SettingsWindow::Section>& registry()
{
    // Created on first use, so a section can be registered even during static initialisation of
    // another source file.
    static std::vector<SettingsWindow::Section> sections;
    return sections;
}

/** Takes up to `amount` from the top of `area` (never below zero). */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromTop (std::min (amount, area.getHeight()));
}

juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromBottom (std::min (amount, area.getHeight()));
}
} // namespace

//==================================================================================================
void SettingsWindow::Sections::layout (int contentWidth)
{
    // Each page sits titleBand below y, and y then moves on by its height plus pageGap. Pages of
    // 100 and 50 px land at 34 and 186, and y ends at 258, which leaves 22 px under the last card.
    int y = 4;
    for (auto& entry : entries)
    {
        int height = entry.page->getHeight();
        // A form's height depends on the width it gets, so it is asked; another component keeps
        // the height it already has. Either way a page gets at least 10 px.
        if (auto* form = dynamic_cast<SettingsForm*> (entry.page.get()))
            height = form->contentHeight (contentWidth);
        height = std::max (height, 10);

        entry.bounds = {0, y + titleBand, contentWidth, height};
        entry.page->setBounds (entry.bounds);
        y += height + pageGap;
    }
    setSize (contentWidth, std::max (60, y));
}

void SettingsWindow::Sections::paint (juce::Graphics& g)
{
    if (entries.empty())
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (14.0f, Theme::regularWeight));
        g.drawFittedText (emptyText, juce::Rectangle<int> (20, 20, getWidth() - 40, getHeight() - 40),
                          juce::Justification::centredTop, 3);
        return;
    }

    for (const auto& entry : entries)
    {
        const auto& page = entry.bounds;
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (15.0f, 2));
        // The title takes 24 px starting 28 px above the card, so it ends 4 px short of it and
        // fits in the titleBand that layout() reserved.
        g.drawText (entry.title, juce::Rectangle<int> (page.getX() + 4, page.getY() - 28, page.getWidth() - 4, 24),
                    juce::Justification::centredLeft, true);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0E));
        g.fillRoundedRectangle (page.toFloat(), 10.0f);
    }
}

//==================================================================================================
SettingsWindow::Layout SettingsWindow::layoutFor (int windowWidth, int windowHeight)
{
    // Cuts strips off the window from the outside in, and the viewport gets what remains. For 600
    // × 720 the top strip covers y 20 to 50 and the bottom one 670 to 700, so the viewport is 552
    // × 592 at (24, 64). The title spans the same strip as the centred tabs.
    Layout layout;
    auto area = juce::Rectangle<int> (0, 0, windowWidth, windowHeight);
    area.removeFromLeft (std::min (windowSideMargin, area.getWidth()));
    area.removeFromRight (std::min (windowSideMargin, area.getWidth()));
    takeTop (area, topBottomMargin);
    takeBottom (area, topBottomMargin);

    layout.title = {windowSideMargin, topBottomMargin, std::max (0, windowWidth - 2 * windowSideMargin), stripHeight};

    const auto topStrip = takeTop (area, stripHeight);
    layout.tabs = topStrip.withSizeKeepingCentre (220, 28);
    takeTop (area, stripGap);

    auto bottomStrip = takeBottom (area, stripHeight);
    layout.done = bottomStrip.removeFromRight (std::min (80, bottomStrip.getWidth()));
    layout.help = bottomStrip.removeFromLeft (std::min (30, bottomStrip.getWidth()));
    takeBottom (area, stripGap);

    layout.viewport = area;
    return layout;
}

int SettingsWindow::heightFor (int topLevelHeight)
{
    // Leaves 80 px of the top-level height free within the limits: 700 gives 620, 1000 gives 760
    // and 450 gives 420.
    return std::clamp (topLevelHeight - 80, 420, 760);
}

//==================================================================================================
const std::vector<SettingsWindow::Section>& SettingsWindow::registeredSections()
{
    return registry();
}

void SettingsWindow::registerSection (Section section)
{
    // Overwriting in place keeps the registration order, which showTab() uses to settle equal
    // orders, and stops the list from growing each time a window registers the built-in pages
    // again.
    auto& sections = registry();
    const auto existing =
        std::find_if (sections.begin(), sections.end(),
                      [&] (const Section& entry) { return entry.tab == section.tab && entry.title == section.title; });
    if (existing != sections.end())
        *existing = std::move (section);
    else
        sections.push_back (std::move (section));
}

void SettingsWindow::registerBuiltInSections()
{
    registerSection ({"General", "Watched folder", 30, [] (AppState& app) { return makeWatchedFolderSection (app); }});
    registerSection ({"General", "Find music", 40, [] (AppState& app) { return makeFindMusicSection (app); }});
    registerSection ({"General", "Privacy", 55, [] (AppState&) { return makePrivacySection(); }});
    registerSection ({"General", "About", 60, [] (AppState&) { return makeAboutSection(); }});
}

//==================================================================================================
std::unique_ptr<juce::Component>& SettingsWindow::current()
{
    static std::unique_ptr<juce::Component> openSheet;
    return openSheet;
}

void SettingsWindow::show (juce::Component& parent, AppState& app, const juce::String& page)
{
    // Destroys the old window before the new one is constructed, so the two never exist together
    // here.
    close();

    auto window = std::make_unique<SettingsWindow> (app);
    const auto* topLevel = parent.getTopLevelComponent();
    window->setSize (width, heightFor (topLevel != nullptr ? topLevel->getHeight() : parent.getHeight()));

    // "MIDI:bottom" gives "MIDI", and text without a colon is taken whole. ":bottom" alone gives
    // an empty tab, so the remembered one opens, scrolled to its end.
    auto tab = page.upToFirstOccurrenceOf (":", false, false);
    if (tab.isEmpty())
        tab = app.settings().getValue (tabKey, "General");
    window->showTab (tab);

    // Kept because the move below empties `window`, while the scrolling still needs to reach it.
    auto* shown = window.get();
    auto overlay = std::make_unique<SheetOverlay> (parent, std::move (window));
    // Scrolled once the overlay has fitted the window, so the end is the end of the final viewport.
    if (page.endsWith (":bottom"))
        shown->viewport.setViewPosition (0, shown->sections.getHeight());

    // Posted, because close() destroys the overlay that owns this very callback. Without a window
    // there is nothing to close, so nothing is posted.
    overlay->onDismiss = []
    {
        if (SettingsWindow::instance != nullptr)
            juce::MessageManager::callAsync ([] { SettingsWindow::close(); });
    };
    auto* overlayComponent = overlay.get();
    current() = std::move (overlay);
    overlayComponent->grabKeyboardFocus();
}

void SettingsWindow::close()
{
    // The sheet is moved out first, so current() is already empty while the destructors run, and a
    // nested close() would find nothing to delete twice.
    auto sheet = std::move (current());
    sheet.reset();
}

//==================================================================================================
SettingsWindow::SettingsWindow (AppState& appState)
    : app (appState)
{
    registerBuiltInSections();

    tabs.onChange = [this] (int index) { showTab (index == 1 ? "MIDI" : "General"); };
    addAndMakeVisible (tabs);

    // False leaves ownership with this window: `sections` is a member, and the viewport must not
    // delete it.
    viewport.setViewedComponent (&sections, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    done.setColour (juce::TextButton::buttonColourId, Theme::accent);
    // Posted, so the window is never deleted inside its own click.
    done.onClick = [] { juce::MessageManager::callAsync ([] { SettingsWindow::close(); }); };
    addAndMakeVisible (done);
    addAndMakeVisible (help);

    setSize (width, 720);
    instance = this;
}

SettingsWindow::~SettingsWindow()
{
    // Members are destroyed in reverse order, so `sections` goes before `viewport`; detaching it
    // first leaves the viewport no reference to it.
    viewport.setViewedComponent (nullptr, false);
    if (instance == this)
        instance = nullptr;
}

void SettingsWindow::showTab (const juce::String& tab)
{
    const bool midi = tab == "MIDI";
    tabs.selected = midi ? 1 : 0;
    tabs.repaint();
    app.settings().setValue (tabKey, midi ? "MIDI" : "General");
    help.setTopic (midi ? "midi-controllers" : "getting-started");

    const juce::String tabName = midi ? "MIDI" : "General";
    // Works on copies, so sorting leaves the registry's own order alone, and a factory that
    // registers a section can't invalidate the loop that is creating pages.
    std::vector<Section> shown;
    for (const auto& entry : registry())
        if (entry.tab == tabName)
            shown.push_back (entry);
    std::stable_sort (shown.begin(), shown.end(),
                      [] (const Section& a, const Section& b) { return a.order < b.order; });

    // Only detaches the pages; clearing the entries then deletes them, which also runs the
    // destructors that unregister their listeners.
    sections.removeAllChildren();
    sections.entries.clear();
    for (const auto& entry : shown)
    {
        auto page = entry.create ? entry.create (app) : nullptr;
        if (page == nullptr)
            continue;
        sections.addAndMakeVisible (*page);
        sections.entries.push_back ({entry.title, std::move (page), {}});
    }
    sections.emptyText = midi ? "MIDI controller mapping isn't in this version yet." : "No settings yet.";

    // Called directly because the window's size hasn't changed, so the framework wouldn't call it;
    // until then the new entries have empty bounds.
    resized();
    viewport.setViewPosition (0, 0);
    sections.repaint();
}

void SettingsWindow::paint (juce::Graphics& g)
{
    const auto layout = layoutFor (getWidth(), getHeight());
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (20.0f, 2));
    g.drawText ("Settings", layout.title, juce::Justification::centredLeft, true);

    g.setColour (Theme::hairline);
    // Runs through the middle of the 14 px gap between the tab strip and the viewport.
    g.fillRect (windowSideMargin, layout.viewport.getY() - 7, std::max (0, getWidth() - 2 * windowSideMargin), 1);
}

void SettingsWindow::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight());
    tabs.setBounds (layout.tabs);
    done.setBounds (layout.done);
    help.setBounds (layout.help);
    viewport.setBounds (layout.viewport);
    // At the usual width of 600 the viewport is 552 wide and the pages get 538.
    sections.layout (std::max (0, layout.viewport.getWidth() - scrollBarAllowance));
}
