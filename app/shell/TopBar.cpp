/*
 * Builds the bar, computes where its parts go and carries an update offer from the check to the
 * screen. The constructor wires the buttons and tabs to the application state and may start a
 * background check, whose answer goes through onLatest to updateFound. That widens the version
 * label, lays the bar out again and may ask a question through showPrompt. Geometry is worked out
 * in layoutFor from plain numbers, and resized only measures the parts and applies the result.
 */
#include "app/shell/TopBar.h"

#include "app/ApplicationVersion.h"
#include "model/Analytics.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WebPageOpener.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float wordmarkHeight = 24.0f;
constexpr int wordmarkWeight = 5;
constexpr float barRadius = 16.0f;

// Used both to measure and to paint the wordmark, so the version label's offset in layoutFor fits
// the text as drawn.
juce::Font wordmarkFont()
{
    return Theme::font (wordmarkHeight, wordmarkWeight, true);
}

void showUpdateBox (juce::Component& attachedTo, const juce::String& title, const juce::String& message,
                    std::function<void (int)> onResult)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::InfoIcon)
                       .withTitle (title)
                       .withMessage (message)
                       .withButton ("Download")
                       .withButton ("Later")
                       .withAssociatedComponent (&attachedTo);
    // The first button reports 1 and the second 0, as the framework numbers two-button boxes.
    juce::AlertWindow::showAsync (options,
                                  [onResult = std::move (onResult)] (int result)
                                  {
                                      // The box is asynchronous, so this runs after showUpdateBox
                                      // has returned, which is why the callback is moved into the
                                      // lambda. Calling an empty std::function would throw.
                                      if (onResult)
                                          onResult (result);
                                  });
}
} // namespace

//==================================================================================================
TopBar::VersionLabel::VersionLabel()
{
    setTooltip (juce::String ("Tarnwick ") + applicationVersion);
    // The badge colour in paint depends on isMouseOver, so entering and leaving must trigger a
    // repaint or the old colour would stay.
    setRepaintsOnMouseActivity (true);
}

void TopBar::VersionLabel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The text keeps its plain width and the badge gets the rest: a label 146 wide gives 46 to the
    // text and 100 to the badge. Without an offer the label is 46 wide and nothing is left over.
    const int textWidth = std::min (w, plainWidth);
    g.setColour (Theme::textDim);
    g.setFont (Theme::monoFont (11.0f, 2));
    g.drawText (juce::String ("v") + applicationVersion, juce::Rectangle<int> (0, 0, textWidth, h),
                juce::Justification::centredLeft, true);

    if (!offeredVersion.has_value())
        return;

    const juce::Rectangle<float> badge (static_cast<float> (textWidth), static_cast<float> (h - 18) / 2.0f,
                                        static_cast<float> (w - textWidth), 18.0f);
    g.setColour (isMouseOver() ? Theme::brighter (Theme::orange, 0.2) : Theme::orange);
    g.fillRoundedRectangle (badge, 9.0f);
    g.setColour (juce::Colours::black);
    g.setFont (Theme::font (9.0f, 4));
    Theme::drawSpacedText (g, "UPDATE " + *offeredVersion, badge, juce::Justification::centred, 0.6f);
}

void TopBar::VersionLabel::mouseUp (const juce::MouseEvent& event)
{
    // The click position is not tested, so the version text opens the page as well as the badge.
    // Releasing after a drag does nothing.
    if (offeredVersion.has_value() && !event.mouseWasDraggedSinceMouseDown() && pageAddress.isNotEmpty())
        openWebPage (juce::URL (pageAddress));
}

//==================================================================================================
TopBar::Layout TopBar::layoutFor (int width, int height, int wordmark, int versionLabelWidth,
                                  const std::array<int, 3>& tabIdealWidths, int exportIdealWidth, int importIdealWidth)
{
    Layout layout;
    layout.versionLabel = {wordmark + 66, height / 2 - 6, versionLabelWidth, 20};

    // 16 pixels stay free at each end. The clamps here and below keep a very small bar from
    // producing negative sizes.
    const int rowWidth = std::max (0, width - 32);
    const int controlHeight = std::max (0, height - 20);
    const int buttonHeight = std::max (0, height - 22);

    int tabsWidth = 12;
    for (const int ideal : tabIdealWidths)
        tabsWidth += ideal + 6;
    // Worked example: a bar 1032 wide has a row of 1000, and three tabs of 100 count as 12 + 3 *
    // 106 = 330. The first tab starts at 16 + 335 = 351, the others at 457 and 563.
    int x = 16 + (rowWidth - tabsWidth) / 2;
    for (size_t index = 0; index < tabIdealWidths.size(); ++index)
    {
        layout.tabs[index] = {x, 10, tabIdealWidths[index], controlHeight};
        x += tabIdealWidths[index] + 6;
    }

    // The right-hand controls are taken from the right end of the free space, leftwards; a gap never takes
    // more than is left, so in a narrow bar they shrink to nothing rather than run off the left.
    int right = 16 + rowWidth;
    // Both numbers drop by the same amount in take and gap, so right is 16 + free throughout and
    // cannot pass the left margin.
    int free = rowWidth;
    const auto take = [&] (int wanted, int y, int controlH)
    {
        const int w = std::min (free, wanted);
        right -= w;
        free -= w;
        return juce::Rectangle<int> (right, y, w, controlH);
    };
    const auto gap = [&] (int wanted)
    {
        const int g = std::min (free, wanted);
        right -= g;
        free -= g;
    };
    // The order of these calls is the order of priority: Export gets its width first and the gear
    // last. With a width of 1032 and both buttons 90 wide, the left edges are 926 for Export, 826
    // for Import, 784 for help and 746 for the gear. With a width of 132, Export takes 90, the gap
    // the last 10, and the other three get no width.
    layout.exportButton = take (exportIdealWidth, 11, buttonHeight);
    gap (10);
    layout.importButton = take (importIdealWidth, 11, buttonHeight);
    gap (10);
    layout.help = take (32, 10, controlHeight);
    gap (6);
    layout.gear = take (32, 10, controlHeight);
    return layout;
}

int TopBar::wordmarkWidth()
{
    return static_cast<int> (std::ceil (Theme::textWidth (wordmarkFont(), "Tarnwick")));
}

//==================================================================================================
TopBar::TopBar (AppState& appState)
    : app (appState)
    , tabs {ScreenTab ("Library", 2, Theme::coral), ScreenTab ("Mix editor", 3, Theme::coral),
            ScreenTab ("Live decks", 4, Theme::mint)}
    , importButton ("Import", 0, juce::Colour (0xFFEBEBEB))
    , exportButton ("Export", 1, Theme::orange)
{
    // Installed before the check starts, so an answer finds a prompt to call.
    showPrompt = [this] (const juce::String& title, const juce::String& message, std::function<void (int)> onResult)
    { showUpdateBox (*this, title, message, std::move (onResult)); };

    addAndMakeVisible (versionLabel);

    if (UpdateChecker::isEnabled())
    {
        // The callback holds a weak reference, so an answer that finds the bar gone is dropped
        // instead of reaching a dead object.
        updateCheck = UpdateChecker::checkAsync (
            [weakThis = juce::WeakReference<TopBar> (this)] (std::optional<UpdateChecker::Latest> latest)
            {
                if (auto* bar = weakThis.get())
                    bar->onLatest (std::move (latest));
            });
    }

    for (int index = 0; index < 3; ++index)
    {
        // The index is captured by value because the loop variable is gone by the time of a click.
        // It is also the number updateTabs compares with app.screen, so the tabs must stay in
        // screen order.
        tabs[(size_t) index].onClick = [this, index] { app.setScreen (index); };
        addAndMakeVisible (tabs[(size_t) index]);
    }

    addAndMakeVisible (help);

    addAndMakeVisible (gear);
    gear.setTooltip ("Settings (Ctrl+,)");
    gear.onClick = [this]
    {
        // Tested at the click, not here at construction, so the handler may be set after the bar
        // exists.
        if (app.onOpenSettings)
            app.onOpenSettings();
    };

    addAndMakeVisible (importButton);
    addAndMakeVisible (exportButton);
    importButton.setTooltip ("Add music files or folders to the library");
    exportButton.setTooltip ("Render the open mix to an audio file");
    importButton.onClick = [this] { app.chooseImport(); };
    exportButton.onClick = [this]
    {
        if (app.onExportMix)
            app.onExportMix();
    };

    updateTabs();
}

TopBar::~TopBar()
{
    // Aborts a check still running; its result is then never delivered.
    updateCheck.reset();
}

void TopBar::updateTabs()
{
    for (int index = 0; index < 3; ++index)
    {
        auto& screenTab = tabs[(size_t) index];
        // A screen number outside 0 to 2 leaves all three tabs unselected.
        screenTab.selected = app.screen == index;
        screenTab.repaint();
    }
    help.setTopic (app.helpTopic());
}

//==================================================================================================
void TopBar::onLatest (std::optional<UpdateChecker::Latest> latest)
{
    if (latest.has_value())
        updateFound (latest->version, latest->url, latest->notes);
}

juce::String TopBar::promptMessage (const juce::String& pageAddress, const juce::String& notes)
{
    // The host the download really comes from, which the update file chooses, not the product's own site.
    auto message = juce::String ("You have ") + applicationVersion + ". Download the new version from " +
                   juce::URL (pageAddress).getDomain() + "?";
    if (notes.isNotEmpty())
        message << "\n\n" << notes;
    return message;
}

void TopBar::updateFound (const juce::String& version, const juce::String& pageAddress, const juce::String& notes)
{
    // Must be set before resized below, because preferredWidth grows from 46 to 146 once a version
    // is present.
    versionLabel.offeredVersion = version;
    versionLabel.pageAddress = pageAddress;

    juce::NamedValueSet parameters;
    parameters.set ("new_version", version);
    // Sent before the rememberOffer test, so it also goes out when no question follows.
    Analytics::send ("update_available", parameters);

    versionLabel.setTooltip ("Tarnwick " + version + " is available (you have " + applicationVersion +
                             "). Click to download it.");
    versionLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The bar's own size has not changed, so the framework would not call this by itself, and the
    // label would keep its narrow bounds.
    resized();
    repaint();

    // On false the badge is already showing and only the question is skipped.
    if (!UpdateChecker::rememberOffer (app.settings(), version))
        return;

    if (showPrompt)
        showPrompt ("Tarnwick " + version + " is available", promptMessage (pageAddress, notes),
                    [pageAddress] (int result)
                    {
                        // Captures the address and not the bar, so the answer does not depend on
                        // the bar still existing. Results other than 1 leave just the badge.
                        if (result == 1)
                            openWebPage (juce::URL (pageAddress));
                    });
}

//==================================================================================================
void TopBar::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight(), wordmarkWidth(), versionLabel.preferredWidth(),
                                   {tabs[0].idealWidth(), tabs[1].idealWidth(), tabs[2].idealWidth()},
                                   exportButton.idealWidth(), importButton.idealWidth());
    versionLabel.setBounds (layout.versionLabel);
    for (size_t index = 0; index < tabs.size(); ++index)
        tabs[index].setBounds (layout.tabs[index]);
    exportButton.setBounds (layout.exportButton);
    importButton.setBounds (layout.importButton);
    help.setBounds (layout.help);
    gear.setBounds (layout.gear);
}

void TopBar::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, barRadius);
    Theme::drawPanel (g, getLocalBounds().toFloat(), barRadius);

    const float h = static_cast<float> (getHeight());
    // Halved as an integer, like height / 2 in layoutFor, so the mark and the version label share
    // one middle line at odd heights too.
    const float middle = static_cast<float> (getHeight() / 2);
    g.setColour (Theme::backdrop);
    g.fillEllipse (18.0f, middle - 7.0f, 14.0f, 14.0f);
    g.setColour (Theme::panel);
    g.fillRect (24.0f, middle - 5.0f, 2.0f, 6.0f);

    // The text box starts at 40 and ends 18 before the right edge: a width of 1032 gives 974. It
    // is empty at widths of 58 or less.
    const int boxWidth = std::max (0, std::max (0, getWidth() - 36) - 22);
    g.setFont (wordmarkFont());
    g.setColour (juce::Colours::black);
    // The black copy, one pixel right and down, is a shadow and must be drawn before the white
    // text, or it would cover it.
    g.drawText ("Tarnwick", juce::Rectangle<float> (41.0f, 1.0f, static_cast<float> (boxWidth), h),
                juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::white);
    g.drawText ("Tarnwick", juce::Rectangle<float> (40.0f, 0.0f, static_cast<float> (boxWidth), h),
                juce::Justification::centredLeft, true);
}
