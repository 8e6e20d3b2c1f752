/*
 * Runs the bar above the mix editor: transport, mix name and mix menu, master tempo, zoom, browser
 * switch and auto-mix. The shared state lives in the MixEditorController; controls write to it,
 * then call commit() or one of its callbacks. The other way round, refresh() copies the
 * controller's state into the controls without sending notifications, so an update doesn't come
 * back as an edit. refresh() ends in updateTransport(), which can also run alone to follow
 * playback. resized() stores the rectangles for the time, tempo and dividers that paint() draws
 * into.
 */
#include "ui/mixeditor/MixToolbar.h"

#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

using namespace tarnwick;

namespace
{
constexpr float toolbarRadius = 16.0f;
// The stepper's tooltip in the constructor spells out this range and the step size as text, so
// change them together.
constexpr double lowestMasterBpm = 60.0;
constexpr double highestMasterBpm = 200.0;
} // namespace

//==============================================================================
void Stepper::mouseDown (const juce::MouseEvent& e)
{
    // clicked() gets no mouse position, so the half that was pressed is remembered here, before
    // the base class handles the press. At a height of 28, y = 13.9 truncates to 13 and steps up,
    // while y = 14 steps down.
    upward = (int) e.position.y < getHeight() / 2;
    PressButton::mouseDown (e);
}

void Stepper::clicked()
{
    if (onStep)
        onStep (upward ? 1 : -1);
}

void Stepper::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    Theme::drawIcon (g, Theme::Icon::chevronsUpDown, getLocalBounds().toFloat().withSizeKeepingCentre (16.0f, 22.0f),
                     highlighted ? juce::Colours::white : Theme::textMuted, 1.8f);
}

// The shown state wins over the hover colour, so hovering changes the icon only while the browser
// is hidden.
juce::Colour MixToolbar::BrowserToggle::colourFor (bool highlighted) const noexcept
{
    if (shown)
        return Theme::mint;

    return highlighted ? juce::Colours::white : Theme::textMuted;
}

void MixToolbar::BrowserToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto box = getLocalBounds().toFloat().withSizeKeepingCentre (19.0f, 15.0f);
    g.setColour (colourFor (highlighted));
    g.drawRoundedRectangle (box.getX() + 0.8f, box.getY() + 0.8f, 17.4f, 13.4f, 2.5f, 1.5f);
    g.fillRoundedRectangle (box.getX() + 3.0f, box.getY() + 3.0f + 8.25f, 13.0f, 0.75f, 1.0f);
}

//==============================================================================
MixToolbar::MixToolbar (MixEditorController& controllerToUse)
    : controller (controllerToUse)
    , playButton (Theme::Icon::play, Theme::sky)
    , backButton (Theme::Icon::backToStart, Theme::textMuted)
    , mixMenuButton (Theme::Icon::chevronsUpDown, Theme::textDim)
    , autoMixButton ("Auto-mix", Theme::Icon::wand, Theme::orange)
{
    playButton.setTooltip ("Play / pause the mix (Space)");
    playButton.onClick = [this] { controller.togglePlay(); };

    backButton.setTooltip ("Back to start");
    backButton.onClick = [this] { controller.seek (0.0); };

    nameEditor.setMultiLine (false);
    nameEditor.setFont (Theme::font (15.0f, 2));
    nameEditor.setTextToShowWhenEmpty ("Mix name", Theme::textDim);
    nameEditor.setIndents (0, 6);
    // Giving away the focus runs commitName() a second time through onFocusLost; by then the name
    // matches and that call returns without another commit.
    nameEditor.onReturnKey = [this]
    {
        commitName();
        giveAwayKeyboardFocus();
    };
    // The stored name must be back in the editor before the focus goes, because the focus loss
    // commits whatever text is there. With the old name restored, commitName() finds no difference
    // and the typing is dropped.
    nameEditor.onEscapeKey = [this]
    {
        if (const auto* mix = controller.currentMix())
            nameEditor.setText (mix->name, juce::dontSendNotification);

        giveAwayKeyboardFocus();
    };
    nameEditor.onFocusLost = [this] { commitName(); };

    mixMenuButton.setTooltip ("Switch to another mix or start a new one");
    mixMenuButton.onClick = [this] { showMixMenu(); };

    bpmStepper.setTooltip ("Master BPM (60-200, steps of 0.5)");
    bpmStepper.onStep = [this] (int direction) { stepMasterTempo (direction); };

    zoomSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    zoomSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    zoomSlider.setRange (4.0, 40.0, 0.0);
    zoomSlider.setValue (controller.pixelsPerBar, juce::dontSendNotification);
    zoomSlider.setTooltip ("Zoom");
    zoomSlider.onValueChange = [this]
    {
        controller.pixelsPerBar = zoomSlider.getValue();

        if (controller.onChange)
            controller.onChange();
    };

    browserToggle.setTooltip ("Show or hide the track browser");
    // The button's own shown flag isn't touched here; it follows showBrowser at the next
    // refresh().
    browserToggle.onClick = [this]
    {
        controller.showBrowser = !controller.showBrowser;

        if (controller.onMixChanged)
            controller.onMixChanged();
    };

    autoMixButton.setTooltip ("Reorder the tracks for harmonic, tempo-matched transitions");
    autoMixButton.onClick = [this] { controller.autoArrange(); };

    for (juce::Component* child :
         std::initializer_list<juce::Component*> {&playButton, &backButton, &nameEditor, &mixMenuButton, &bpmStepper,
                                                  &zoomSlider, &browserToggle, &autoMixButton})
        addAndMakeVisible (child);

    refresh();
}

MixToolbar::~MixToolbar()
{
    // The editor would report a focus loss while being destroyed; the mix must not change then.
    nameEditor.onFocusLost = nullptr;
}

//==============================================================================
void MixToolbar::refresh()
{
    const auto* mix = controller.currentMix();

    // While the editor has the focus its text is left alone, so a refresh in the middle of typing
    // doesn't overwrite the unfinished name.
    if (mix != nullptr && !nameEditor.hasKeyboardFocus (true) && nameEditor.getText() != mix->name)
        nameEditor.setText (mix->name, juce::dontSendNotification);

    playButton.setEnabled (mix != nullptr && !mix->entries.empty());

    browserToggle.shown = controller.showBrowser;
    browserToggle.repaint();

    if (std::abs (zoomSlider.getValue() - controller.pixelsPerBar) > 1.0e-6)
        zoomSlider.setValue (controller.pixelsPerBar, juce::dontSendNotification);

    updateTransport();
    repaint();
}

void MixToolbar::updateTransport()
{
    // playButton.active doubles as the last state shown, so the button is repainted only when
    // playback starts or stops.
    if (controller.playing != playButton.active)
    {
        playButton.active = controller.playing;
        playButton.icon = controller.playing ? Theme::Icon::pause : Theme::Icon::play;
        playButton.repaint();
    }

    const auto timeline = controller.currentTimeline();
    auto lengthBars = 0.0;

    // The length is the latest end of any placement, since blocks can overlap. Placements of 64
    // bars at bars 0 and 48 give 112 bars; a timeline without placements gives 0.
    for (const auto& placement : timeline.placements)
        lengthBars = std::max (lengthBars, placement.startBar + placement.lengthBars);

    const auto text = formatMinutesSeconds (controller.playPosition().value_or (0.0)) + " / " +
                      formatMinutesSeconds (timeline.barsToSeconds (lengthBars));

    // Repaints only the time area, and only when the formatted text differs from the one shown.
    if (text != timeText)
    {
        timeText = text;
        repaint (timeArea);
    }
}

void MixToolbar::stepMasterTempo (int direction)
{
    auto* mix = controller.currentMix();

    if (mix == nullptr)
        return;

    // Steps first, then rounds to the nearest half, so a tempo off the grid lands on it: 127.3
    // goes up to 127.8 and becomes 128.0, or down to 126.8 and becomes 127.0.
    const auto stepped = mix->masterBPM + 0.5 * direction;
    mix->masterBPM = std::clamp (std::round (stepped * 2.0) / 2.0, lowestMasterBpm, highestMasterBpm);
    controller.commit(); // also when the clamp left the value unchanged
}

// Blank or unchanged text leaves the mix alone and commits nothing. After blank input the next
// refresh() without focus puts the stored name back.
void MixToolbar::commitName()
{
    auto* mix = controller.currentMix();

    if (mix == nullptr)
        return;

    const auto name = nameEditor.getText().trim();

    if (name.isEmpty() || name == mix->name)
        return;

    mix->name = name;
    controller.commit();
}

juce::PopupMenu MixToolbar::makeMixMenu()
{
    juce::PopupMenu menu;
    const auto* current = controller.currentMix();
    // The menu is shown asynchronously and its actions run later, when the toolbar may be gone, so
    // they check this pointer first. For the same reason each action holds a copy of the mix id
    // and no reference into the library.
    juce::Component::SafePointer<MixToolbar> alive (this);

    for (const auto& mix : controller.library.mixes)
    {
        juce::PopupMenu::Item item (mix.name + "  (" + juce::String ((int) mix.entries.size()) + " tracks)");
        item.setTicked (current != nullptr && current->id == mix.id);
        item.setAction (
            [alive, mixId = mix.id]
            {
                if (alive != nullptr)
                    alive->chooseMix (mixId);
            });
        menu.addItem (std::move (item));
    }

    menu.addSeparator();
    menu.addItem ("New mix",
                  [alive]
                  {
                      if (alive != nullptr)
                          alive->controller.newMix();
                  });
    return menu;
}

void MixToolbar::showMixMenu()
{
    makeMixMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&mixMenuButton));
}

void MixToolbar::chooseMix (const juce::String& mixId)
{
    // Playback is left alone: a mix that plays goes on playing.
    controller.app.currentMixId = mixId;
    // The selection and the opened blocks are cleared before onMixChanged runs, so its listeners
    // don't see the new mix paired with state left from the previous one.
    controller.selectedTransition = {};
    controller.selectedEntry = {};
    controller.expanded.clear();

    if (controller.onMixChanged)
        controller.onMixChanged();
}

//==============================================================================
void MixToolbar::resized()
{
    auto inner = getLocalBounds().reduced (12, 6);
    const auto height = inner.getHeight();

    // Both helpers cut a slice off what is left of the row, so the order of the calls below is the
    // layout. The width is limited to the remaining space; in a toolbar that is too narrow, later
    // slices shrink to zero.
    const auto left = [&inner] (int width) { return inner.removeFromLeft (std::clamp (width, 0, inner.getWidth())); };
    const auto right = [&inner] (int width) { return inner.removeFromRight (std::clamp (width, 0, inner.getWidth())); };
    const auto centre = [] (juce::Component& control, juce::Rectangle<int> slot, int width, int controlHeight)
    { control.setBounds (slot.withSizeKeepingCentre (std::min (width, slot.getWidth()), controlHeight)); };

    centre (playButton, left (46), 46, 46);
    left (10);
    centre (backButton, left (22), 22, 22);
    left (14);
    timeArea = left (124);
    dividers[0] = juce::Rectangle<int> (timeArea.getRight(), inner.getY() + (height - 22) / 2, 1, 22);
    left (14);

    // The right-hand group is placed before the name field, which then sizes itself from the space
    // left between the two sides.
    const auto autoMixWidth = autoMixButton.idealWidth() + 6;
    centre (autoMixButton, right (autoMixWidth), autoMixWidth, 32);
    right (14);
    centre (browserToggle, right (22), 22, 22);
    right (14);
    // The slider gives way first to keep 360 pixels for the controls still to come: with 430 left
    // it gets 70, and from 450 on its full 90.
    const auto zoomWidth = std::clamp (inner.getWidth() - 360, 40, 90);
    centre (zoomSlider, right (zoomWidth), zoomWidth, 24);
    right (14);

    // The 230 held back cover the 210 used below: 18 for the menu button, 10 and 14 around the
    // divider, 148 for the tempo and 20 for the stepper. With 350 left the name gets 120.
    const auto nameWidth = std::clamp (inner.getWidth() - 230, 60, 180);
    centre (nameEditor, left (nameWidth), nameWidth, 26);
    centre (mixMenuButton, left (18), 18, 18);
    const auto gap = left (10);
    dividers[1] = juce::Rectangle<int> (gap.getRight(), inner.getY() + (height - 22) / 2, 1, 22);
    left (14);
    bpmArea = left (148);
    centre (bpmStepper, left (20), 20, 28);
}

void MixToolbar::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, toolbarRadius);
    Theme::drawPanel (g, getLocalBounds().toFloat(), toolbarRadius);

    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (15.0f, 4));
    g.drawText (timeText, timeArea, juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1F));

    for (const auto& divider : dividers)
        g.fillRect (divider);

    // Without a mix the panel, time and dividers are still drawn; only the tempo is left out.
    const auto* mix = controller.currentMix();

    if (mix == nullptr)
        return;

    // Works on a copy because removeFromLeft shrinks the rectangle, and bpmArea must survive until
    // the next resized(). Of its full 148 pixels the label takes 78 and the number 70.
    auto area = bpmArea;
    Theme::drawLabel (g, "Master BPM", area.removeFromLeft (std::min (area.getWidth(), 78)).toFloat(),
                      juce::Justification::centredLeft, Theme::textMuted, 9.0f);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (19.0f, 5));
    g.drawText (juce::String (mix->masterBPM, 1), area, juce::Justification::centredLeft, true);
}
