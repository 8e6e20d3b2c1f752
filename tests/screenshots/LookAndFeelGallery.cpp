// Renders the framework's widgets dressed by the look-and-feel on the backdrop into a PNG (see
// screenshotFolder) for a person to look at: alert boxes with and without an icon, a combo box, a
// popup menu, table headers with sort arrows, tick boxes, scroll bars and a few other widgets. No
// modal loop runs: alert windows are built and snapshotted, the menu is drawn item by item. Part of
// the screenshot program, not of the tests.
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/TarnwickLookAndFeel.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WindowManagerAtoms.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::inkBounds;
using tarnwick::test::writeScreenshot;

// Builds one picture of many widgets in two ways. Alerts, the menu, the tooltip and the table
// headers are first rendered to images of their own, which the gallery paints at fixed positions;
// the other widgets are live children of the gallery. A snapshot of the whole gallery is then
// written out. One look-and-feel object on the test's stack dresses everything, so it is detached
// from the gallery and from the framework's default before it is destroyed.
juce::Image snapshotOf (juce::Component& component)
{
    component.setVisible (true);
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Image alertImage (TarnwickLookAndFeel& lookAndFeel, const juce::String& title, const juce::String& message,
                        juce::MessageBoxIconType icon, bool twoButtons)
{
    tarnwick::test::ensureWindowManagerAtoms(); // the alert puts itself on the desktop, never shown
    juce::AlertWindow alert (title, message, icon);
    // Set before the buttons are added, because the alert asks its look-and-feel for button sizes
    // as it lays them out.
    alert.setLookAndFeel (&lookAndFeel);
    alert.setOpaque (false); // the snapshot keeps the rounded corners
    alert.addButton ("OK", 1);
    if (twoButtons)
        alert.addButton ("Cancel", 0);
    // Never made visible: a visible alert would open a window of its own.
    auto image = alert.createComponentSnapshot (alert.getLocalBounds(), true, 1.0f);
    alert.setLookAndFeel (nullptr);
    return image;
}

// Imitates an open menu by calling the look-and-feel's drawing methods directly, the background
// first and then each row from top to bottom. An empty string in the list stands for a separator.
juce::Image popupMenuImage (TarnwickLookAndFeel& lookAndFeel)
{
    const int width = 220;
    const int itemHeight = 26;
    const juce::StringArray items {"Load to deck A", "Load to deck B", "", "Split into stems", "Show in folder"};
    // Four items of 26 and one separator of 10, plus 4 above and 4 below: 8 + 104 + 10 = 122. The
    // list must hold exactly one empty string for this to fit.
    const int height = 8 + itemHeight * (items.size() - 1) + 10;
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    lookAndFeel.drawPopupMenuBackground (g, width, height);

    int y = 4;
    for (int i = 0; i < items.size(); ++i)
    {
        const bool separator = items[i].isEmpty();
        const int h = separator ? 10 : itemHeight;
        // One row for each state: the first shows a shortcut, the second is highlighted and the
        // fourth, "Split into stems", is ticked. All are active and none has a submenu.
        lookAndFeel.drawPopupMenuItem (g, {0, y, width, h}, separator, true, i == 1, i == 3, false, items[i],
                                       i == 0 ? "Ctrl+1" : juce::String(), nullptr, nullptr);
        y += h;
    }

    return image;
}

juce::Image tooltipImage (TarnwickLookAndFeel& lookAndFeel)
{
    // Starts out transparent, so the gallery's panel shows through wherever the tooltip paints
    // nothing.
    juce::Image image (juce::Image::ARGB, 200, 26, true);
    juce::Graphics g (image);
    lookAndFeel.drawTooltip (g, "Split this track into stems", 200, 26);
    return image;
}

// Two table headers, one above the other, that show both directions of the sort arrow. Each is as
// wide as its columns, 180 + 140 + 70 + 60 = 450, and the height is 28 + 8 + 28 = 64 with the gap.
class TableContents final : public juce::Component
{
public:
    explicit TableContents (TarnwickLookAndFeel& galleryLookAndFeel)
    {
        for (auto* header : {&forwards, &backwards})
        {
            header->addColumn ("Title", 1, 180);
            header->addColumn ("Artist", 2, 140);
            header->addColumn ("BPM", 3, 70);
            header->addColumn ("Key", 4, 60);
            header->setLookAndFeel (&galleryLookAndFeel);
            addAndMakeVisible (*header);
        }

        // The numbers are the column ids given above, not positions: BPM sorted forwards, Title
        // backwards. Ids start at 1 because the framework keeps 0 for "no column".
        forwards.setSortColumnId (3, true);
        backwards.setSortColumnId (1, false);
        forwards.setBounds (0, 0, 450, 28);
        backwards.setBounds (0, 36, 450, 28);
        setSize (450, 64);
    }

    ~TableContents() override
    {
        // The headers do not own the look-and-feel, so they let go of it before they are
        // destroyed.
        forwards.setLookAndFeel (nullptr);
        backwards.setLookAndFeel (nullptr);
    }

private:
    juce::TableHeaderComponent forwards, backwards;
};

// The backdrop with one panel card on which the widgets sit.
class Gallery final : public juce::Component
{
public:
    // Paints the backdrop, then the panel, then the pictures in list order. The framework paints
    // child components after this, so the live widgets lie on top.
    void paint (juce::Graphics& g) override
    {
        Theme::drawBackdrop (g, getLocalBounds().toFloat());
        Theme::drawPanel (g, getLocalBounds().reduced (16).toFloat(), 14.0f);

        for (const auto& [image, position] : pictures)
            g.drawImageAt (image, position.x, position.y);
    }

    // Each finished image with its top left corner in the gallery; filled before the snapshot is
    // taken.
    std::vector<std::pair<juce::Image, juce::Point<int>>> pictures;
};

TEST (LookAndFeelGallery, WritesTheFrameworkWidgetsInThePaletteToAPicture)
{
    TarnwickLookAndFeel lookAndFeel;
    // Serves components that have neither a look-and-feel of their own nor a parent to inherit one
    // from.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    Gallery gallery;
    gallery.setSize (1300, 620);
    gallery.setLookAndFeel (&lookAndFeel);

    const auto warning =
        alertImage (lookAndFeel, "Remove 3 tracks?", "The files stay on disk; their stems and cue points are deleted.",
                    juce::MessageBoxIconType::WarningIcon, true);
    const auto question = alertImage (lookAndFeel, "Install the stem model?", "About 300 MB will be downloaded.",
                                      juce::MessageBoxIconType::QuestionIcon, true);
    const auto plain = alertImage (lookAndFeel, "Export finished", "The mix was written next to its CUE sheet.",
                                   juce::MessageBoxIconType::NoIcon, false);
    gallery.pictures.push_back ({warning, {40, 40}});
    // The alerts size themselves, so each position is worked out from the heights above it, with a
    // gap of 20: 40 + height + 20 here, and the same again for the third.
    gallery.pictures.push_back ({question, {40, 60 + warning.getHeight()}});
    gallery.pictures.push_back ({plain, {40, 80 + warning.getHeight() + question.getHeight()}});
    gallery.pictures.push_back ({popupMenuImage (lookAndFeel), {580, 40}});
    gallery.pictures.push_back ({tooltipImage (lookAndFeel), {580, 230}});

    TableContents table (lookAndFeel);
    gallery.pictures.push_back ({snapshotOf (table), {820, 40}});

    // Live widgets placed directly on the gallery.
    juce::ComboBox combo;
    // Item ids count up from 1, since 0 means that nothing is selected. The next combo box has no
    // items and shows its placeholder text.
    combo.addItemList ({"Speakers (Realtek)", "Headphones"}, 1);
    combo.setSelectedId (1);
    gallery.addAndMakeVisible (combo);
    combo.setBounds (820, 130, 220, 30);

    juce::ComboBox emptyCombo;
    emptyCombo.setTextWhenNothingSelected ("Choose an output");
    gallery.addAndMakeVisible (emptyCombo);
    emptyCombo.setBounds (1050, 130, 200, 30);

    juce::ToggleButton ticked ("Key lock"), unticked ("Quantise"), disabled ("Sync (no tempo)");
    ticked.setToggleState (true, juce::dontSendNotification);
    disabled.setToggleState (true, juce::dontSendNotification);
    disabled.setEnabled (false);
    // Boxes of 140 at steps of 150 start at 820, 970 and 1120. The last ends at 1260, inside the
    // panel's right edge at 1300 - 16 = 1284.
    int x = 820;
    for (auto* toggle : {&ticked, &unticked, &disabled})
    {
        gallery.addAndMakeVisible (*toggle);
        toggle->setBounds (x, 180, 140, 26);
        x += 150;
    }

    juce::ScrollBar vertical (true), horizontal (false);
    for (auto* bar : {&vertical, &horizontal})
    {
        bar->setRangeLimits (0.0, 100.0);
        // The arguments are start and size, so the thumb covers 30 to 55 of the 100.
        bar->setCurrentRange (30.0, 25.0);
        gallery.addAndMakeVisible (*bar);
    }
    vertical.setBounds (1240, 230, 10, 220);
    horizontal.setBounds (820, 470, 400, 10);

    juce::TextButton button ("Export mix"), offButton ("Cancel");
    gallery.addAndMakeVisible (button);
    gallery.addAndMakeVisible (offButton);
    button.setBounds (820, 230, 120, 30);
    offButton.setBounds (950, 230, 120, 30);

    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.62);
    gallery.addAndMakeVisible (slider);
    slider.setBounds (820, 280, 380, 24);

    juce::ProgressBar::Style style = juce::ProgressBar::Style::linear;
    // The bar keeps a reference to this variable instead of a copy, so it must be declared before
    // the bar and outlive it.
    double progress = 0.4;
    juce::ProgressBar bar (progress, style);
    gallery.addAndMakeVisible (bar);
    bar.setBounds (820, 320, 380, 14);

    juce::TextEditor editor;
    editor.setText ("Late night set");
    gallery.addAndMakeVisible (editor);
    editor.setBounds (820, 360, 380, 30);

    juce::Label label ({}, "Framework label in white");
    gallery.addAndMakeVisible (label);
    label.setBounds (820, 410, 380, 24);

    // Taken while the widgets are still in scope: they are locals that the gallery shows but does
    // not own.
    const auto image = snapshotOf (gallery);
    EXPECT_FALSE (inkBounds (image, 0).isEmpty());
    EXPECT_TRUE (writeScreenshot (image, "lookandfeel-framework-widgets"));

    gallery.setLookAndFeel (nullptr);
    // The default is shared by the whole program, while the object it points to ends with this
    // test.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace
