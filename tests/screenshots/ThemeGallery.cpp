// Renders every icon, every button kind in its states, the controls, the painters and a few panels
// on the backdrop into PNG files (see screenshotFolder), for a person to look at. Part of the
// screenshot program, not of the tests: a run fails only when a picture is blank or cannot be written.
#include "ui/theme/ChannelFader.h"
#include "ui/theme/ChromeButton.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/Crossfader.h"
#include "ui/theme/HelpButton.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/JogWheel.h"
#include "ui/theme/Knob.h"
#include "ui/theme/PadButton.h"
#include "ui/theme/RoundButton.h"
#include "ui/theme/ScreenTab.h"
#include "ui/theme/SearchField.h"
#include "ui/theme/Segmented.h"
#include "ui/theme/TarnwickLookAndFeel.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::inkBounds;
using tarnwick::test::writeScreenshot;

// Stands in for the application's look-and-feel in these pictures: framework fonts through the
// theme's table and transparent text editors, as the screens will show them.
class GalleryLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    // Registers itself as JUCE's default, so components without a look-and-feel of their own pick
    // it up. Each test that builds components makes one as its first local, before the root, so it
    // is destroyed after the root and its widgets.
    GalleryLookAndFeel()
    {
        setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        setColour (juce::TextEditor::textColourId, juce::Colours::white);
        juce::LookAndFeel::setDefaultLookAndFeel (this);
    }

    // Puts JUCE's built-in default back before this object goes. Otherwise the default would point
    // at a dead object when the next test in the same process draws text.
    ~GalleryLookAndFeel() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // JUCE asks the default look-and-feel for the typeface of a font, which is how fonts made
    // without Theme::font also end up in the theme's table. It works while this object is the
    // registered default.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override { return Theme::typefaceFor (font); }
};

// A titled panel card.
class Card final : public juce::Component
{
public:
    explicit Card (const juce::String& cardTitle, float cardRadius = 12.0f)
        : title (cardTitle)
        , radius (cardRadius)
    {
        // Gives the theme the same radius that paint draws with. Both come from the one
        // constructor argument, so a change to one must also reach the other.
        Theme::setPanelRadius (*this, radius);
    }

    // Optional drawing for cards that show painters rather than widgets; may be left empty. It
    // runs in the card's own coordinates on top of the panel and title, but beneath the card's
    // child components, which JUCE paints after their parent. Whatever the function captures by
    // reference must live until the last snapshot.
    std::function<void (juce::Graphics&)> extraPaint;

    void paint (juce::Graphics& g) override
    {
        Theme::paintPanel (g, *this, radius);

        // A card made with an empty title, like the top bar in the panels picture, gets no label
        // at all. The label is inset 14 pixels on both sides, hence the width less 28.
        if (title.isNotEmpty())
            Theme::drawLabel (g, title, {14.0f, 8.0f, (float) getWidth() - 28.0f, 16.0f},
                              juce::Justification::centredLeft, Theme::textMuted, 10.0f);

        if (extraPaint)
            extraPaint (g);
    }

private:
    juce::String title;
    float radius;
};

// The window's backdrop with the panels' shadows, as the root draws it.
class Backdrop final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        Theme::drawBackdrop (g, getLocalBounds().toFloat());
        // The shadows are drawn here because a component is clipped to its own bounds, so a card
        // could not paint one around itself. The root paints before its children, which leaves the
        // shadows under the cards. The panels are collected anew at each paint, so cards added or
        // moved since the last one are taken into account.
        Theme::drawPanelShadows (g, Theme::collectPanels (*this));
    }

    // Puts a widget into `parent` while the backdrop keeps ownership, since JUCE parents don't own
    // their children. `bounds` counts from the parent's top left corner. The returned reference
    // holds for as long as the backdrop lives and keeps the concrete type, so callers can set the
    // widget's own fields after the call.
    template <typename Widget>
    Widget& own (std::unique_ptr<Widget> widget, juce::Component& parent, juce::Rectangle<int> bounds)
    {
        // Taken before the move below, which leaves `widget` empty. Growth of the vector moves the
        // pointers and not the components, so the reference stays good.
        auto& ref = *widget;
        parent.addAndMakeVisible (ref);
        ref.setBounds (bounds);
        owned.push_back (std::move (widget));
        return ref;
    }

    // Adds a titled panel directly to the backdrop. A card meant to sit inside another is made
    // here first and then handed to its new parent, as the deck panels do with their FX card.
    Card& card (const juce::String& title, juce::Rectangle<int> bounds, float radius = 12.0f)
    {
        return own (std::make_unique<Card> (title, radius), *this, bounds);
    }

    // The body runs while all the widgets still exist, before `owned` deletes them. Each one is
    // asked for its present parent, not the one it was given in own(), so a card that was moved
    // into another panel is detached from the right place.
    ~Backdrop() override
    {
        // Children first, deepest last-added first, so nothing is deleted while still a child.
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            if (auto* parent = (*it)->getParentComponent())
                parent->removeChildComponent (it->get());
    }

private:
    // Widgets of all depths in one flat list, in the order they were made. A parent has to exist
    // before own() can put something into it, so walking the list backwards meets children before
    // their parents.
    std::vector<std::unique_ptr<juce::Component>> owned;
};

// Renders the component off screen and writes it as `name`. The result is false for a blank
// picture, which is then not written, and also when writing fails. `scale` multiplies the pixel
// size: the 1180 by 700 button sheet at 2 becomes 2360 by 1400, drawn afresh at that size and not
// enlarged from the first picture.
bool snapshot (juce::Component& component, const juce::String& name, float scale = 1.0f)
{
    // JUCE components start out invisible, and the root is never put into a window that would show
    // it.
    component.setVisible (true);
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    return !inkBounds (image, 0).isEmpty() && writeScreenshot (image, name);
}

// Draws the theme's icons straight into an image, without any component, each in a faint box with
// its index below. The index is the number that the buttons elsewhere in this program take as
// their icon.
juce::Image iconSheet (int iconSize)
{
    // A cell leaves 20 pixels on either side of the icon. Size 24 gives cells 64 wide, so ten
    // columns and the 10 pixel border make an image 660 wide. Rows are 14 taller than a cell, 78
    // here.
    const int cell = iconSize + 40;
    const int columns = 10;
    // Rounds up, so a last row that is only partly filled still gets its space: 41 icons would
    // need 5 rows, 40 need 4.
    const int rows = (Theme::iconCount + columns - 1) / columns;
    juce::Image image (juce::Image::ARGB, columns * cell + 20, rows * (cell + 14) + 20, true);
    juce::Graphics g (image);
    Theme::drawPanel (g, image.getBounds().toFloat(), 14.0f);

    for (int icon = 0; icon < Theme::iconCount; ++icon)
    {
        // The remainder picks the column and the whole quotient the row. At size 24, icon 12 is in
        // column 2 of row 1, so its cell starts at x 138 and y 88.
        const float x = 10.0f + (float) (icon % columns * cell);
        const float y = 10.0f + (float) (icon / columns * (cell + 14));
        const juce::Rectangle<float> box (x + 20.0f, y + 14.0f, (float) iconSize, (float) iconSize);
        // A barely visible white square, 16 of 255 in alpha, marks the box the icon was given, so
        // an icon that is off centre or spills over can be seen.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x10));
        g.fillRect (box);
        Theme::drawIcon (g, icon, box, juce::Colours::white, 1.6f);
        Theme::drawLabel (g, juce::String (icon), {x, y + 18.0f + (float) iconSize, (float) cell, 14.0f},
                          juce::Justification::centred, Theme::textMuted, 9.0f);
    }

    return image;
}

TEST (Gallery, EveryIconAtTwentyFourAndFortyEightPixels)
{
    for (int size : {24, 48})
    {
        const auto sheet = iconSheet (size);
        // An EXPECT and not an ASSERT, so the 48 pixel sheet is still tried when the 24 pixel one
        // fails; the size is added to the failure message.
        EXPECT_TRUE (writeScreenshot (sheet, "icons-" + juce::String (size))) << size;
    }
}

TEST (Gallery, EveryButtonKindInItsStates)
{
    GalleryLookAndFeel lookAndFeel;
    Backdrop root;
    root.setSize (1180, 700);

    const char* stateNames[] = {"normal", "hover", "down", "disabled"};
    // Forces a look without a mouse: 1 is hover, 2 is down, 3 is disabled, and 0 leaves the button
    // as it was made. Call it after own(), because JUCE works out a button's state anew when its
    // visibility or enablement changes and would drop a forced hover or press.
    const auto applyState = [] (juce::Button& b, int state)
    {
        if (state == 1)
            b.setState (juce::Button::buttonOver);
        else if (state == 2)
            b.setState (juce::Button::buttonDown);
        else if (state == 3)
            b.setEnabled (false);
    };

    auto& chrome = root.card ("Chrome buttons: normal, hover, down, disabled", {20, 20, 560, 180});
    // One column for each state, 130 pixels apart, with three rows: two buttons with an icon and
    // one without. The last column starts at 410 and ends at 530, inside the card's 560.
    for (int state = 0; state < 4; ++state)
    {
        auto& a = root.own (std::make_unique<ChromeButton> ("Import", std::optional<int> (0), Theme::mint), chrome,
                            {20 + state * 130, 40, 120, 34});
        applyState (a, state);
        auto& b = root.own (std::make_unique<ChromeButton> ("Export", std::optional<int> (1), Theme::orange), chrome,
                            {20 + state * 130, 84, 120, 34});
        applyState (b, state);
        auto& c = root.own (std::make_unique<ChromeButton> ("Sync", std::nullopt, Theme::sky), chrome,
                            {20 + state * 130, 128, 120, 34});
        applyState (c, state);
    }
    auto& fitted = root.own (std::make_unique<ChromeButton> ("New mix", std::optional<int> (13), Theme::coral), root,
                             {600, 40, 10, 34});
    // The width of 10 given above is a placeholder. The button has to exist before it can be asked
    // for its ideal width, so it is made first and sized afterwards; the screen tabs follow the
    // same pattern.
    fitted.setSize (fitted.idealWidth(), 34);

    auto& tabs = root.card ("Screen tabs and help", {600, 90, 560, 110});
    {
        const struct
        {
            const char* text;
            int icon;
            juce::Colour colour;
            bool selected;
            int state;
        } tabList[] = {{"Library", 2, Theme::coral, true, 0},
                       {"Mix editor", 3, Theme::coral, false, 1},
                       {"Live decks", 4, Theme::mint, false, 0},
                       {"Live decks", 4, Theme::mint, false, 2}};
        int x = 16;

        for (const auto& t : tabList)
        {
            auto& tab = root.own (std::make_unique<ScreenTab> (t.text, t.icon, t.colour), tabs, {x, 36, 10, 32});
            tab.selected = t.selected;
            tab.setSize (tab.idealWidth(), 32);
            applyState (tab, t.state);
            // Advances by the fitted width, so this line must stay after setSize; with the
            // placeholder width the tabs would overlap.
            x += tab.getWidth() + 6;
        }

        // Help buttons are shown in three states; disabled is left out here.
        for (int state = 0; state < 3; ++state)
            applyState (root.own (std::make_unique<HelpButton> ("library"), tabs, {16 + state * 40, 74, 30, 30}),
                        state);
    }

    auto& icons = root.card ("Icon buttons: bare and solid; normal, hover, down, disabled", {20, 220, 560, 150});
    // Each state takes a 130 pixel column with two bare buttons above two solid ones. The widest
    // row, the solid one, ends 86 pixels into its column, which keeps the states visibly apart.
    for (int state = 0; state < 4; ++state)
    {
        applyState (
            root.own (std::make_unique<IconButton> (23, Theme::textMuted), icons, {20 + state * 130, 40, 36, 36}),
            state);
        applyState (root.own (std::make_unique<IconButton> (21, Theme::coral), icons, {62 + state * 130, 40, 36, 36}),
                    state);

        for (int i = 0; i < 2; ++i)
        {
            auto& solid = root.own (std::make_unique<IconButton> (i == 0 ? 5 : 7, i == 0 ? Theme::mint : Theme::coral),
                                    icons, {20 + state * 130 + i * 46, 90, 40, 40});
            solid.solid = true;
            applyState (solid, state);
        }
    }

    auto& rounds = root.card ("Round buttons: inactive, active, hover, down, disabled", {600, 220, 560, 150});
    {
        const struct
        {
            int icon;
            juce::Colour colour;
            bool active;
            int state;
        } list[] = {{5, Theme::mint, false, 0}, {6, Theme::mint, true, 0},     {8, Theme::coral, false, 1},
                    {22, Theme::sky, true, 2},  {24, Theme::orange, false, 3}, {27, Theme::orange, true, 0}};
        int x = 20;

        // Six buttons of 80 pixels at a pitch of 88 run from 20 to 540 in the 560 wide card. The
        // entries mix `active` with the states, so the pressed one is also active while the
        // hovered and disabled ones are not.
        for (const auto& r : list)
        {
            auto& button = root.own (std::make_unique<RoundButton> (r.icon, r.colour), rounds, {x, 40, 80, 80});
            button.active = r.active;
            applyState (button, r.state);
            x += 88;
        }
    }

    auto& pads =
        root.card ("Pads: unlit, lit, level 0.25, level 0.6, hint, long text, down, disabled", {20, 390, 1140, 150});
    {
        const juce::Colour colours[] = {Theme::coral, Theme::mint, Theme::sky, Theme::orange};
        // One feature per pad, picked by index: 1 is simply lit, 2 and 3 are lit with a level, 4
        // has its text replaced and a hint added, 5 has the long name, 6 is lit and pressed, 7 is
        // unlit and disabled. The card's title lists them in this order, so change both together.
        for (int i = 0; i < 8; ++i)
        {
            auto& pad = root.own (std::make_unique<PadButton> (
                                      i == 5 ? "Very long sample name" : "Cue " + juce::String (i + 1), colours[i % 4]),
                                  pads, {16 + i * 96, 36, 90, 90});
            pad.lit = i == 1 || i == 2 || i == 3 || i == 6;
            if (i == 2)
                pad.level = 0.25;
            if (i == 3)
                pad.level = 0.6;
            if (i == 4)
            {
                pad.text = "Kick";
                pad.hint = "Q";
            }
            if (i == 6)
                applyState (pad, 2);
            if (i == 7)
                applyState (pad, 3);
        }

        for (int i = 0; i < 3; ++i) // narrow pads: the font steps down
        {
            // Widths of 54, 46 and 38 for the same text at the same height, so the width is what
            // makes the font differ.
            auto& pad = root.own (std::make_unique<PadButton> ("Loop 32", colours[i]), pads,
                                  {790 + i * 70, 36, 54 - i * 8, 90});
            pad.lit = i % 2 == 0;
        }

        // The same small pad twice, unlit and lit, to show the hint in both looks on a pad of 56
        // pixels.
        auto& smallHint = root.own (std::make_unique<PadButton> ("Clap", Theme::sky), pads, {1000, 36, 56, 56});
        smallHint.hint = "W";
        auto& smallHintLit = root.own (std::make_unique<PadButton> ("Clap", Theme::sky), pads, {1060, 36, 56, 56});
        smallHintLit.hint = "W";
        smallHintLit.lit = true;
    }

    EXPECT_TRUE (snapshot (root, "buttons"));
    // Drawn a second time from the same components, whose states are still in place, to show the
    // detail on a high-density screen.
    EXPECT_TRUE (snapshot (root, "buttons@2x", 2.0f));
    (void) stateNames;
}

/** The largest difference in any channel between two equally sized areas of the image along their outermost
    rows and columns. */
int largestEdgeDifference (const juce::Image& image, juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    // Stays 0 when the edges are identical, and also when `a` is empty, as then nothing is
    // compared.
    int largest = 0;
    // Takes offsets from each area's own corner, so the two areas can lie anywhere in the image.
    // The result is the worst single channel and not a sum: differences of 1, 4 and 2 in red,
    // green and blue count as 4. Alpha is not looked at.
    const auto compare = [&] (int dx, int dy)
    {
        const auto p = image.getPixelAt (a.getX() + dx, a.getY() + dy);
        const auto q = image.getPixelAt (b.getX() + dx, b.getY() + dy);
        largest = std::max ({largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                             std::abs (p.getBlue() - q.getBlue())});
    };

    // The top and bottom rows, then below the left and right columns. The corners are compared
    // twice, which doesn't matter for a maximum. The size is taken from `a` alone, so `b` has to
    // be equally large.
    for (int dx = 0; dx < a.getWidth(); ++dx)
    {
        compare (dx, 0);
        compare (dx, a.getHeight() - 1);
    }

    for (int dy = 0; dy < a.getHeight(); ++dy)
    {
        compare (0, dy);
        compare (a.getWidth() - 1, dy);
    }

    return largest;
}

// Glowing round buttons and pads next to unlit twins, the disabled looks of icon buttons, round buttons and tick
// boxes, and progress bars with text. Besides the picture it checks what the picture is for: a glowing button's
// outermost pixels match its unlit twin's, so no glow is cut off by a straight edge.
TEST (Gallery, GlowsDisabledLooksAndProgressBarText)
{
    GalleryLookAndFeel lookAndFeel;
    // Declared before the root, so it outlives the tick boxes that point at it. It is used for the
    // tick boxes and progress bars alone; they are given it explicitly.
    TarnwickLookAndFeel programLookAndFeel;
    Backdrop root;
    root.setSize (1100, 390);
    // Pairs whose edges are compared once the picture exists. The members of a pair must have the
    // same size, colour and enablement and stand on the same kind of background, so that the glow
    // is the one thing that could make their edges differ. The pointers are borrowed from the
    // root.
    std::vector<std::pair<juce::Component*, juce::Component*>> twins; // glowing, unlit

    auto& rounds = root.card ("Round buttons: active, inactive; active and inactive disabled", {20, 20, 660, 150});
    {
        const struct
        {
            int icon, width;
            bool active, enabled;
        } list[] = {{5, 80, true, true},    {5, 80, false, true}, {22, 120, true, true},
                    {22, 120, false, true}, {5, 80, true, false}, {5, 80, false, false}};
        int x = 16;
        std::vector<RoundButton*> made;

        for (const auto& r : list)
        {
            auto& button = root.own (std::make_unique<RoundButton> (r.icon, r.icon == 5 ? Theme::mint : Theme::coral),
                                     rounds, {x, 46, r.width, 80});
            button.active = r.active;
            button.setEnabled (r.enabled);
            made.push_back (&button);
            x += r.width + 8;
        }

        // Pairs by position in the list above: the first two are the enabled 80 wide buttons, the
        // next two the 120 wide ones. The two disabled buttons are for the eye only. Reordering
        // the list means changing these indices.
        twins.insert (twins.end(), {{made[0], made[1]}, {made[2], made[3]}});
    }

    auto& pads = root.card ("Pads: lit, unlit, lit at 0.4, lit disabled", {700, 20, 380, 150});
    {
        const juce::Colour colours[] = {Theme::sky, Theme::sky, Theme::orange, Theme::coral};
        std::vector<PadButton*> made;

        for (int i = 0; i < 4; ++i)
        {
            auto& pad = root.own (std::make_unique<PadButton> ("Cue " + juce::String (i + 1), colours[i]), pads,
                                  {14 + i * 80, 46, 76, 84});
            pad.lit = i != 1;
            // Only the third pad has a level; the others get none, which is not the same as a
            // level of 0.
            pad.level = i == 2 ? std::optional<double> (0.4) : std::nullopt;
            pad.setEnabled (i != 3);
            made.push_back (&pad);
        }

        // The first two pads share the sky colour for this comparison. They differ in `lit` and in
        // the digit of their text, which is well inside the pad.
        twins.emplace_back (made[0], made[1]);
    }

    auto& icons = root.card ("Icon buttons and tick boxes: enabled, then disabled", {20, 190, 660, 150});
    for (int state = 0; state < 2; ++state)
    {
        const auto enabled = state == 0;
        const int left = 16 + state * 290;
        // The second pass draws the same set 290 pixels further right and disabled.
        root.own (std::make_unique<IconButton> (23, Theme::textMuted), icons, {left, 40, 36, 36}).setEnabled (enabled);
        root.own (std::make_unique<IconButton> (21, Theme::coral), icons, {left + 44, 40, 36, 36}).setEnabled (enabled);

        for (int i = 0; i < 2; ++i)
        {
            auto& solid = root.own (std::make_unique<IconButton> (i == 0 ? 5 : 7, i == 0 ? Theme::mint : Theme::coral),
                                    icons, {left + 88 + i * 46, 38, 40, 40});
            solid.solid = true;
            solid.setEnabled (enabled);
        }

        for (int ticked = 0; ticked < 2; ++ticked)
        {
            auto& box = root.own (std::make_unique<juce::ToggleButton> (ticked == 1 ? "Ticked" : "Not ticked"), icons,
                                  {left, 90 + ticked * 26, 140, 24});
            // Set on each box itself, which takes precedence over the default look-and-feel. It
            // must be taken off again before `programLookAndFeel` is destroyed; the loop at the
            // end of the test does that.
            box.setLookAndFeel (&programLookAndFeel);
            box.setToggleState (ticked == 1, juce::dontSendNotification);
            box.setEnabled (enabled);
        }
    }

    // The bar keeps a reference to this variable rather than a copy of its value, so it is
    // declared first and outlives the bar.
    double progressValue = 0.0;
    juce::ProgressBar styleOfBar (progressValue); // only answers which style a bar of this size draws
    styleOfBar.setLookAndFeel (&programLookAndFeel);
    styleOfBar.setSize (300, 22);
    auto& bars = root.card ("Progress bars with text: 0, 35, 48 and 100 %", {700, 190, 380, 170});
    // Captures by reference, which works because both snapshots are taken inside this test while
    // the bar and the look-and-feel still exist.
    bars.extraPaint = [&] (juce::Graphics& g)
    {
        const double values[] = {0.0, 0.35, 0.48, 1.0};
        const char* texts[] = {"Waiting", "Splitting 35%", "Splitting 48%", "Done"};

        for (int i = 0; i < 4; ++i)
        {
            // setOrigin moves relative to the current origin, so each pass has to restore it.
            // Without this the second bar would land at x 40 and y 104 instead of x 20 and y 68.
            const juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (20, 36 + i * 32);
            programLookAndFeel.drawProgressBar (g, styleOfBar, 300, 22, values[i], texts[i]);
        }
    };

    root.setVisible (true);
    // Taken here and not through snapshot() because the pixels are needed below. At scale 1 one
    // component unit is one pixel, so areas in root coordinates can be used directly on the image;
    // in the double-size picture they would miss.
    const auto picture = root.createComponentSnapshot (root.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (writeScreenshot (picture, "glows-and-disabled"));
    EXPECT_TRUE (snapshot (root, "glows-and-disabled@2x", 2.0f));

    // Converts each button's bounds to root coordinates: the first round button is at 16, 46 in a
    // card at 20, 20, so its area starts at 36, 66, and its twin's at 124, 66. The twins stand at
    // different places, so a difference of up to 2 steps out of 255 is let through.
    for (const auto& [glowing, unlit] : twins)
        EXPECT_LE (largestEdgeDifference (picture, root.getLocalArea (glowing, glowing->getLocalBounds()),
                                          root.getLocalArea (unlit, unlit->getLocalBounds())),
                   2)
            << "a glow is cut off at the edge of the button at "
            << root.getLocalArea (glowing, glowing->getLocalBounds()).toString();

    // JUCE expects that no component still refers to a look-and-feel when it is deleted. The tick
    // boxes sit exactly two levels below the root, which is as deep as this loop goes; a box
    // nested deeper would need its own reset. For widgets that never had a look set, this changes
    // nothing.
    for (auto* child : root.getChildren())
        for (auto* grandChild : child->getChildren())
            grandChild->setLookAndFeel (nullptr);

    styleOfBar.setLookAndFeel (nullptr);
}

TEST (Gallery, ControlsPaintersAndFonts)
{
    GalleryLookAndFeel lookAndFeel;
    Backdrop root;
    root.setSize (1180, 760);

    // The list covers both ends and the middle of a range, ranges that start at -1, 0 and 0.5, and
    // a knob with an empty name.
    auto& knobs = root.card ("Knobs", {20, 20, 560, 140});
    {
        const struct
        {
            const char* name;
            double minimum, maximum, value;
        } list[] = {{"Low", -1, 1, -1},   {"Mid", -1, 1, 0},   {"High", -1, 1, 0.6},
                    {"Filter", -1, 1, 1}, {"Echo", 0, 1, 0.3}, {"", 0.5, 2, 1.2}};
        int x = 16;

        for (const auto& k : list)
        {
            auto& knob = root.own (std::make_unique<Knob> (k.name, juce::Range<double> (k.minimum, k.maximum)), knobs,
                                   {x, 36, 60, 60});
            knob.setValue (k.value, false);
            x += 70;
        }

        // Six small knobs at a pitch of 70 end at 426, which leaves room for this one at 440. Its
        // diameter is set separately from its bounds.
        auto& big = root.own (std::make_unique<Knob> ("Gain", juce::Range<double> (0, 1)), knobs, {440, 30, 100, 100});
        big.diameter = 80.0f;
        big.setValue (0.75, false);
    }

    auto& search = root.card ("Search and segments", {600, 20, 560, 140});
    {
        root.own (std::make_unique<SearchField> ("Search tracks, artists, keys"), search, {16, 34, 260, 30});
        auto& filled = root.own (std::make_unique<SearchField> ("Search"), search, {290, 34, 250, 30});
        filled.editor.setText ("deep house 124", false);

        auto& s1 = root.own (std::make_unique<Segmented> (juce::StringArray {"Browse", "Auto mix", "History"}), search,
                             {16, 80, 300, 32});
        s1.selected = 1;
        // Four labels of uneven length in 214 pixels, next to three in 300, show how the text
        // copes when space is short.
        auto& s2 =
            root.own (std::make_unique<Segmented> (juce::StringArray {"4 stems", "6 stems", "Off", "Long label here"}),
                      search, {330, 80, 214, 32});
        s2.selected = 0;
    }

    auto& faders = root.card ("Faders and crossfader", {20, 180, 560, 260});
    {
        const double values[] = {1.0, 0.85, 0.5, 0.0};
        // own() returns the new widget, so its value can be set in the same expression.
        for (int i = 0; i < 4; ++i)
            root.own (std::make_unique<ChannelFader>(), faders, {16 + i * 50, 36, 40, 200}).setValue (values[i], false);

        const double crossValues[] = {-1.0, 0.0, 0.6};
        for (int i = 0; i < 3; ++i)
            root.own (std::make_unique<Crossfader>(), faders, {230, 40 + i * 60, 300, 40})
                .setValue (crossValues[i], false);
    }

    auto& jogs = root.card ("Jog wheels", {600, 180, 560, 260});
    {
        auto& a = root.own (std::make_unique<JogWheel>(), jogs, {20, 30, 226, 226});
        a.colour = Theme::coral;
        auto& b = root.own (std::make_unique<JogWheel>(), jogs, {300, 30, 226, 226});
        b.colour = Theme::mint;
        // The other wheel keeps its starting angle, so the pair shows what a turn changes.
        b.angle = 130.0;
    }

    auto& painters = root.card ("Key badges, dots, meters, labels", {20, 460, 560, 280});
    painters.extraPaint = [] (juce::Graphics& g)
    {
        const char* keys[] = {"1A", "2A", "3A", "4A", "5A", "6A", "7A", "8A", "9A", "10A", "11A", "12A",
                              "1B", "2B", "3B", "4B", "5B", "6B", "7B", "8B", "9B", "10B", "11B", "12B"};
        // Twelve badges to a row: index 13, which is 2B, falls in column 1 of row 1, at x 60 and y
        // 60. The A keys therefore fill the first row and the B keys the second, with equal
        // numbers above each other.
        for (int i = 0; i < 24; ++i)
            Theme::drawKeyBadge (g, keys[i],
                                 {16.0f + (float) (i % 12) * 44.0f, 34.0f + (float) (i / 12) * 26.0f, 44.0f, 22.0f},
                                 juce::Justification::centredLeft);
        // Two inputs outside the 24 keys above, an empty key and a number past 12, to show what
        // the painter makes of them.
        Theme::drawKeyBadge (g, "", {16.0f, 88.0f, 44.0f, 22.0f}, juce::Justification::centredLeft);
        Theme::drawKeyBadge (g, "13A", {60.0f, 88.0f, 44.0f, 22.0f}, juce::Justification::centredLeft);

        Theme::drawDot (g, {130.0f, 99.0f}, true, Theme::coral, 7.0f);
        Theme::drawDot (g, {150.0f, 99.0f}, false, Theme::coral, 7.0f);
        Theme::drawDot (g, {170.0f, 99.0f}, true, Theme::mint, 7.0f);
        Theme::drawDot (g, {190.0f, 99.0f}, false, Theme::mint, 7.0f);

        const float levels[] = {0.0f, 0.3f, 0.55f, 0.6f, 0.75f, 0.95f};
        for (int i = 0; i < 6; ++i)
            Theme::drawLevelMeter (g, {16.0f + (float) i * 24.0f, 124.0f, 20.0f, 68.0f}, levels[i]);

        const double energies[] = {0.0, 0.3, 0.5, 0.7, 1.0};
        for (int i = 0; i < 5; ++i)
            Theme::drawEnergyMeter (g, energies[i], {180.0f, 124.0f + (float) i * 16.0f, 50.0f, 14.0f});

        // Both deck labels use the same rectangle and are kept apart by their justification alone.
        Theme::drawLabel (g, "Deck A", {270.0f, 124.0f, 270.0f, 16.0f}, juce::Justification::centredLeft, Theme::coral,
                          11.0f);
        Theme::drawLabel (g, "Deck B", {270.0f, 124.0f, 270.0f, 16.0f}, juce::Justification::centredRight, Theme::mint,
                          11.0f);
        Theme::drawLabel (g, "Centred label", {270.0f, 146.0f, 270.0f, 16.0f}, juce::Justification::centred,
                          juce::Colours::white, 9.0f);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::monoFont (22.0f, 3));
        g.drawText ("124.00 BPM  -3.2%  01:23.4", juce::Rectangle<float> (270.0f, 170.0f, 280.0f, 30.0f),
                    juce::Justification::centredLeft);
        g.setColour (Theme::hairline);
        g.fillRect (16.0f, 210.0f, 528.0f, 1.0f);
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (13.0f));
        g.drawText ("Secondary text in textDim, a hairline above",
                    juce::Rectangle<float> (16.0f, 216.0f, 528.0f, 20.0f), juce::Justification::centredLeft);
    };

    auto& fonts = root.card ("Fonts", {600, 460, 560, 280});
    fonts.extraPaint = [] (juce::Graphics& g)
    {
        const char* weights[] = {"Regular", "Medium", "SemiBold", "Bold", "ExtraBold", "Black"};
        // The loop index is passed as the weight, so the names in the table must stay in the order
        // of the theme's weight numbers. The mono column shows the number instead of the name.
        for (int w = 0; w < 6; ++w)
        {
            g.setColour (juce::Colours::white);
            g.setFont (Theme::font (17.0f, w));
            g.drawText (juce::String ("Inter ") + weights[w] + " 0123",
                        juce::Rectangle<float> (16.0f, 32.0f + (float) w * 24.0f, 260.0f, 22.0f),
                        juce::Justification::centredLeft);
            g.setFont (Theme::monoFont (15.0f, w));
            g.drawText (juce::String ("Mono ") + juce::String (w) + " 1:23.45",
                        juce::Rectangle<float> (290.0f, 32.0f + (float) w * 24.0f, 260.0f, 22.0f),
                        juce::Justification::centredLeft);
        }
        g.setFont (Theme::font (17.0f, 5, true));
        g.drawText ("Black Italic", juce::Rectangle<float> (16.0f, 182.0f, 260.0f, 22.0f),
                    juce::Justification::centredLeft);
        g.setFont (Theme::font (17.0f, 0, true));
        g.drawText ("Regular italic (framework)", juce::Rectangle<float> (16.0f, 206.0f, 260.0f, 22.0f),
                    juce::Justification::centredLeft);
        // Made with plain JUCE and not through the theme, so its typeface comes by way of
        // GalleryLookAndFeel::getTypefaceForFont. This line shows whether that route works.
        g.setFont (juce::Font (juce::FontOptions (15.0f, juce::Font::bold)));
        g.drawText ("Framework default bold: SemiBold", juce::Rectangle<float> (16.0f, 230.0f, 300.0f, 22.0f),
                    juce::Justification::centredLeft);
    };

    EXPECT_TRUE (snapshot (root, "controls"));
    EXPECT_TRUE (snapshot (root, "controls@2x", 2.0f));
}

TEST (Gallery, PanelsOnTheBackdrop)
{
    GalleryLookAndFeel lookAndFeel;
    Backdrop root;
    root.setSize (1000, 620);

    auto& topBar = root.card ({}, {12, 12, 976, 52}, 14.0f);
    {
        int x = 12;
        const struct
        {
            const char* text;
            int icon;
            juce::Colour colour;
        } list[] = {{"Library", 2, Theme::coral}, {"Mix editor", 3, Theme::coral}, {"Live decks", 4, Theme::mint}};

        for (const auto& t : list)
        {
            auto& tab = root.own (std::make_unique<ScreenTab> (t.text, t.icon, t.colour), topBar, {x, 10, 10, 32});
            // The icon number serves as the key here: 4 belongs to Live decks alone in this list.
            tab.selected = t.icon == 4;
            tab.setSize (tab.idealWidth(), 32);
            x += tab.getWidth() + 6;
        }

        auto& import = root.own (std::make_unique<ChromeButton> ("Import", std::optional<int> (0), Theme::mint), topBar,
                                 {700, 11, 10, 30});
        import.setSize (import.idealWidth(), 30);
        // Placed 8 pixels after the Import button, so that button must have its final width by
        // now.
        auto& exportButton = root.own (std::make_unique<ChromeButton> ("Export", std::optional<int> (1), Theme::orange),
                                       topBar, {700 + import.getWidth() + 8, 11, 10, 30});
        exportButton.setSize (exportButton.idealWidth(), 30);
        root.own (std::make_unique<HelpButton> ("live-decks"), topBar, {900, 11, 30, 30});
        root.own (std::make_unique<IconButton> (23, Theme::textMuted), topBar, {936, 11, 30, 30});
    }

    // Builds one deck. The colour also tells the two apart: coral gets the wheel angle 30, any
    // other colour 250, and only mint has its play button active. A third deck in a new colour
    // would need its own choice for both.
    const auto deck = [&] (juce::Rectangle<int> bounds, juce::Colour colour, const char* title)
    {
        auto& panel = root.card (title, bounds, 16.0f);
        auto& jog = root.own (std::make_unique<JogWheel>(), panel, {20, 34, 200, 200});
        jog.colour = colour;
        jog.angle = colour == Theme::coral ? 30.0 : 250.0;

        auto& play = root.own (std::make_unique<RoundButton> (5, colour), panel, {240, 40, 64, 64});
        play.active = colour == Theme::mint;
        root.own (std::make_unique<RoundButton> (8, Theme::sky), panel, {310, 40, 64, 64});

        for (int i = 0; i < 4; ++i)
        {
            auto& pad = root.own (std::make_unique<PadButton> ("Cue " + juce::String (i + 1), colour), panel,
                                  {240 + i * 46, 120, 46, 46});
            pad.lit = i == 1;
        }

        // A panel inside the panel: its shadow follows its parent's.
        auto& inner = root.card ("FX", {240, 176, 180, 66}, 10.0f);
        // Adding the card to the deck takes it off the root, as a JUCE component has one parent at
        // a time. The root still owns it, and its bounds now count from the deck's corner.
        panel.addAndMakeVisible (inner);
        inner.setBounds (240, 176, 180, 66);
        for (int i = 0; i < 3; ++i)
            root.own (
                    std::make_unique<Knob> (juce::StringArray {"Echo", "Verb", "Crush"}[i], juce::Range<double> (0, 1)),
                    inner, {8 + i * 56, 20, 50, 44})
                .setValue (0.2 + 0.3 * i, false);
    };

    deck ({12, 80, 440, 260}, Theme::coral, "Deck A");
    deck ({548, 80, 440, 260}, Theme::mint, "Deck B");

    auto& mixer = root.card ("Mixer", {464, 80, 72, 400}, 12.0f);
    mixer.extraPaint = [] (juce::Graphics& g)
    {
        Theme::drawLevelMeter (g, {4.0f, 30.0f, 30.0f, 68.0f}, 0.72f);
        Theme::drawLevelMeter (g, {38.0f, 30.0f, 30.0f, 68.0f}, 0.45f);
    };
    // Left at its starting value, next to one set to 0.6.
    root.own (std::make_unique<ChannelFader>(), mixer, {2, 110, 34, 180});
    root.own (std::make_unique<ChannelFader>(), mixer, {36, 110, 34, 180}).setValue (0.6, false);

    auto& library = root.card ("Library", {12, 356, 440, 252});
    library.extraPaint = [] (juce::Graphics& g)
    {
        const struct
        {
            const char* title;
            const char* key;
            double energy;
            const char* bpm;
        } rows[] = {{"Night Drive", "8A", 0.7, "124.0"},
                    {"Summer Rain", "11B", 0.4, "118.5"},
                    {"Low Tide", "3A", 0.9, "126.0"},
                    {"Untitled", "", 0.1, "\xe2\x80\x94"}};

        for (int i = 0; i < 4; ++i)
        {
            // Rows are 44 pixels high and start below the title. The fourth begins at 166 and its
            // hairline lies at 208, inside the card's 252.
            const float y = 34.0f + (float) i * 44.0f;
            g.setColour (Theme::hairline);
            g.fillRect (14.0f, y + 42.0f, 412.0f, 1.0f);
            g.setColour (juce::Colours::white);
            g.setFont (Theme::font (14.0f, 2));
            g.drawText (rows[i].title, juce::Rectangle<float> (14.0f, y + 4.0f, 200.0f, 18.0f),
                        juce::Justification::centredLeft);
            g.setColour (Theme::textDim);
            g.setFont (Theme::font (12.0f));
            g.drawText ("Some Artist", juce::Rectangle<float> (14.0f, y + 22.0f, 200.0f, 16.0f),
                        juce::Justification::centredLeft);
            Theme::drawKeyBadge (g, rows[i].key, {220.0f, y + 4.0f, 50.0f, 34.0f}, juce::Justification::centredLeft);
            Theme::drawEnergyMeter (g, rows[i].energy, {280.0f, y + 4.0f, 50.0f, 34.0f});
            g.setColour (juce::Colours::white);
            g.setFont (Theme::monoFont (13.0f, 2));
            // The last row's text holds bytes outside ASCII, which a juce::String made straight
            // from a char pointer doesn't accept as UTF-8; fromUTF8 decodes it. The other rows are
            // plain ASCII and come out the same either way.
            g.drawText (juce::String::fromUTF8 (rows[i].bpm), juce::Rectangle<float> (340.0f, y + 4.0f, 80.0f, 34.0f),
                        juce::Justification::centredRight);
        }
    };

    auto& side = root.card ("Browse", {548, 356, 440, 252});
    root.own (std::make_unique<SearchField> ("Search the library"), side, {14, 32, 300, 30});
    root.own (std::make_unique<Segmented> (juce::StringArray {"Browse", "Auto mix", "History"}), side,
              {14, 72, 300, 30});
    root.own (std::make_unique<Crossfader>(), side, {14, 120, 300, 40}).setValue (-0.3, false);

    EXPECT_TRUE (snapshot (root, "panels"));
    EXPECT_TRUE (snapshot (root, "panels@2x", 2.0f));
    // Top bar, two decks, the FX card inside each, mixer, library and browse make eight. The count
    // shows that nested panels are found too and that the buttons, knobs and other widgets are not
    // taken for panels. A card added to or removed from this test changes the number.
    EXPECT_EQ (Theme::collectPanels (root).size(), 8u);
}
} // namespace
