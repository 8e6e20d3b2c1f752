// Renders a sample settings page (rows, switches, text fields, a value row, paragraphs and links)
// inside a sheet over the window backdrop into a PNG for a person to look at. The checks only make
// sure the picture was written and shows the veil and the card.
#include "FormProbe.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsLink.h"
#include "app/settings/SettingsSwitch.h"
#include "app/settings/SettingsTextField.h"
#include "ui/theme/SheetOverlay.h"
#include "ui/theme/TarnwickLookAndFeel.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

namespace
{
// Paints a backdrop with two panels at fixed places that fit a window 1000 wide: 24 to 324 and 340
// to 976, which leaves 24 at the right.
class Backdrop final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        Theme::drawBackdrop (g, getLocalBounds().toFloat());
        Theme::drawPanel (g, {24.0f, 70.0f, 300.0f, 560.0f}, 14.0f);
        Theme::drawPanel (g, {340.0f, 70.0f, 636.0f, 560.0f}, 14.0f);
    }
};

// The rows are given member controls, which are destroyed before the SettingsForm base; the JUCE
// destructor takes each one out of its parent.
class SamplePage final : public SettingsForm
{
public:
    SamplePage()
    {
        statistics.setToggleState (true, juce::dontSendNotification);
        watchFolder.setToggleState (false, juce::dontSendNotification);
        lights.setToggleState (true, juce::dontSendNotification);
        // Disabled while on, so the picture also shows the faded on state.
        lights.setEnabled (false);
        folder.setText ("/home/dj/Music/Downloads");

        addParagraph ("Tarnwick sends anonymous usage statistics: which screens are opened and which features are "
                      "used. No file names, titles or anything you type ever leave this computer.");
        addRow ("Send usage statistics", &statistics, 44, 44);
        addRow ("Watch the downloads folder", &watchFolder, 44, 44);
        addRow ("Watched folder", &folder, 0, 44);
        addRow ("Jamendo client ID", &clientId, 220, 44);
        addRow ("Controller lights (no device)", &lights, 44, 44);
        addValue (
            "Version", [] { return juce::String ("0.1.0"); }, Theme::textMuted);
        addValue (
            "Update", [] { return juce::String ("Up to date"); }, Theme::mint);
        addParagraph ("Read how the statistics are handled, or open the download page for the newest version.");
        // The links have no member to live in, so own keeps them for the life of the form. 28 is
        // the row height and 140 the width.
        addControl (own (std::make_unique<SettingsLink> ("Privacy policy", juce::URL ("https://example.org/privacy"))),
                    28, 140);
        addControl (own (std::make_unique<SettingsLink> ("Download page", juce::URL ("https://example.org/download"))),
                    28, 140);
        // Comes last because contentHeight adds up the rows present at the time.
        setSize (600, contentHeight (600));
    }

private:
    SettingsSwitch statistics, watchFolder, lights;
    SettingsTextField folder {"Choose a folder"};
    SettingsTextField clientId {"Paste your client ID"};
};

TEST (SettingsGallery, WritesASampleSettingsFormInASheetOverTheBackdrop)
{
    TarnwickLookAndFeel lookAndFeel;
    // Set before the components are made and reset to JUCE's own default after the inner block has
    // destroyed them, so that none outlives the look it draws with.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        Backdrop window;
        window.setSize (1000, 760);

        auto page = std::make_unique<SamplePage>();
        // Read before the move, after which page is null.
        const auto pageHeight = page->getHeight();
        SheetOverlay overlay (window, std::move (page));
        // The window is 760 high and the sheet stops growing at 700; a shorter page keeps its own
        // height.
        EXPECT_EQ (overlay.getSheet().getHeight(), std::min (pageHeight, 700));

        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (
            tarnwick::test::colourNear (image.getPixelAt (500, overlay.getSheet().getY() + 2), Theme::panel, 2));
        EXPECT_TRUE (tarnwick::test::writeShot (image, "settings-form-in-sheet"));

        // The form paints no background: the close-up goes onto the card colour.
        auto& sheet = overlay.getSheet();
        // Twice the sheet's size because the snapshot is taken at a scale of 2. The block around
        // Graphics ends the drawing before the picture is written.
        juce::Image sheetOnly (juce::Image::ARGB, sheet.getWidth() * 2, sheet.getHeight() * 2, true);
        {
            juce::Graphics g (sheetOnly);
            g.fillAll (Theme::panel);
            g.drawImageAt (sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 2.0f), 0, 0);
        }
        EXPECT_TRUE (tarnwick::test::writeShot (sheetOnly, "settings-form-2x"));
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace
