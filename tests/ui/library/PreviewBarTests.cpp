// The preview strip's layout figures, and its play button, seeking and close button driving the real
// preview player on the virtual device with a WAV fixture.
#include "support/HeldPreviewOpenings.h"
#include "support/MessagePump.h"
#include "ui/library/PreviewBar.h"
#include "ui/library/support/LibraryRig.h"
#include "ui/theme/ComponentProbe.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** A bar of the given size over a library of one 4 s track "p1" that is being previewed. */
struct PreviewBarFixture
{
    // play() opens the file in the background, so the constructor waits until that has settled and
    // the tests start with a valid length and position. It uses EXPECT because ASSERT returns from
    // its function, which a constructor doesn't allow.
    explicit PreviewBarFixture (int width = 1000, int height = 48)
    {
        rig.addTrack ("p1", "Previewed");
        rig.start();
        bar = std::make_unique<PreviewBar> (rig.app());
        bar->setSize (width, height);
        rig.app().preview.play ("p1", juce::File (rig.track ("p1").path), 0.0);
        EXPECT_TRUE (settlePreviewOpenings (rig.app().preview));
    }

    // The bar goes first, so that it no longer exists when stop() changes the preview. Left to the
    // members' own order, it would outlive the stop.
    ~PreviewBarFixture()
    {
        bar.reset();
        rig.app().preview.stop();
    }

    // Only the button going down; a test that needs the release sends mouseUp itself.
    void press (juce::Point<float> at) { bar->mouseDown (libraryMouseEvent (*bar, at)); }

    LibraryRig rig;
    std::unique_ptr<PreviewBar> bar;
};
} // namespace

TEST (PreviewBarLayout, PlacesItsPartsInABarOf1000By48)
{
    const auto layout = PreviewBar::layoutFor (1000, 48);
    // The button ends 14 px before the right edge (964 + 22 = 986) and is centred: (48 − 22) / 2 =
    // 13. The wave area runs from 308 to 910, 8 px clear of the position text ending at 300 and of
    // the length text starting at 918.
    EXPECT_EQ (layout.closeButton, juce::Rectangle<int> (964, 13, 22, 22));
    EXPECT_EQ (layout.waveArea, juce::Rectangle<int> (308, 9, 602, 30));
    EXPECT_EQ (layout.positionText, juce::Rectangle<int> (256, 0, 44, 48));
    EXPECT_EQ (layout.lengthText, juce::Rectangle<int> (918, 0, 44, 48));
    EXPECT_EQ (layout.playButton, juce::Rectangle<int> (14, 11, 26, 26));
}

TEST (PreviewBarLayout, LeavesNoWaveAreaAt300PixelsOrLess)
{
    // In the 1000 px bar the wave area ends 90 px before the right edge. At 300 px that gives 210,
    // exactly where the area starts, so its width reaches zero here and must not turn negative
    // below.
    for (int width : {300, 100, 0})
    {
        const auto layout = PreviewBar::layoutFor (width, 48);
        EXPECT_EQ (layout.waveArea.getWidth(), 0) << width;
        // The close button sits 36 px from the right edge in a wide bar, which would put it at −36
        // for a width of 0. It has to stop at 3 instead.
        EXPECT_GE (layout.closeButton.getX(), 14 - 11) << width;
    }
    EXPECT_EQ (PreviewBar::layoutFor (300, 48).waveArea.getX(), 14 + 196);
}

TEST (PreviewBar, APressOnTheWaveformSeeksAndDragsClampToEitherEnd)
{
    PreviewBarFixture f;
    auto& preview = f.rig.app().preview;
    const auto area = f.bar->waveformArea().toFloat();
    const auto length = preview.lengthSeconds();
    // The positions below are fractions of this length, so there is no point in going on with a
    // wrong one.
    ASSERT_NEAR (length, 4.0, 0.01);

    f.press (area.getCentre());
    EXPECT_NEAR (preview.positionSeconds(), length / 2.0, 0.01);

    // Once begun on the waveform, a drag keeps seeking outside it. 200 px to the left clamps to
    // the start and 300 px to the right to the end; y = 5 is above the area's top at 9 and makes
    // no difference.
    f.bar->mouseDrag (libraryMouseEvent (*f.bar, {area.getX() - 200.0f, area.getCentreY()}));
    EXPECT_NEAR (preview.positionSeconds(), 0.0, 0.001);
    f.bar->mouseDrag (libraryMouseEvent (*f.bar, {area.getRight() + 300.0f, 5.0f}));
    EXPECT_NEAR (preview.positionSeconds(), length, 0.01);
    // The release ends the seeking. Without it, the next drag would move the position to the
    // middle.
    f.bar->mouseUp (libraryMouseEvent (*f.bar, {area.getRight() + 300.0f, 5.0f}));

    // After the release, and for a press that starts outside the waveform, dragging seeks nothing.
    f.bar->mouseDrag (libraryMouseEvent (*f.bar, area.getCentre()));
    EXPECT_NEAR (preview.positionSeconds(), length, 0.01);
    // A drag seeks only if its press was on the waveform, even when it later crosses it.
    f.press ({area.getX() - 20.0f, area.getCentreY()});
    f.bar->mouseDrag (libraryMouseEvent (*f.bar, area.getCentre()));
    EXPECT_NEAR (preview.positionSeconds(), length, 0.01);
    EXPECT_TRUE (preview.isPlaying());
}

TEST (PreviewBar, AtThreeHundredPixelsClicksOffTheButtonsDoNothing)
{
    PreviewBarFixture f (300, 48);
    auto& preview = f.rig.app().preview;
    // A quarter of the way in, so that a stray seek to either end would be noticed.
    preview.seekFraction (0.25);
    const auto before = preview.positionSeconds();

    // The points lie between the play button, which ends at 40, and the close button, which starts
    // at 264. 209 and 210 are on either side of where the zero-width wave area sits; it offers no
    // fraction to seek to.
    for (float x : {60.0f, 150.0f, 209.0f, 210.0f, 230.0f})
    {
        f.press ({x, 24.0f});
        f.bar->mouseDrag (libraryMouseEvent (*f.bar, {x + 40.0f, 24.0f}));
        f.bar->mouseUp (libraryMouseEvent (*f.bar, {x + 40.0f, 24.0f}));
    }
    EXPECT_DOUBLE_EQ (preview.positionSeconds(), before);
    EXPECT_TRUE (preview.isPlaying());
}

TEST (PreviewBar, ThePlayButtonPausesAndResumesWhereItWas)
{
    PreviewBarFixture f;
    auto& preview = f.rig.app().preview;
    int changes = 0;
    // In place before the seek, so the 2 expected below stands for the pause and the resume and
    // also shows that seeking reports no change.
    preview.onChange = [&changes] { ++changes; };
    preview.seekFraction (0.5);
    const auto position = preview.positionSeconds();

    f.press ({20.0f, 24.0f});
    EXPECT_FALSE (preview.isPlaying());
    EXPECT_DOUBLE_EQ (preview.positionSeconds(), position);

    // The last pixel that belongs to the button: 14 + 26 − 1 = 39 and 11 + 26 − 1 = 36.
    f.press ({39.0f, 36.0f});
    EXPECT_TRUE (preview.isPlaying());
    EXPECT_DOUBLE_EQ (preview.positionSeconds(), position);
    EXPECT_EQ (preview.currentKey(), "p1");
    EXPECT_EQ (changes, 2);
    // The callback refers to a local that goes out of scope before the fixture, whose destructor
    // still stops the preview.
    preview.onChange = nullptr;
}

TEST (PreviewBar, TheCloseButtonStopsThePreviewAndClearsItsKey)
{
    PreviewBarFixture f;
    EXPECT_EQ (f.bar->stopButton().getTooltip(), "Stop and close the preview");

    f.bar->stopButton().triggerClick(); // delivered as a posted message
    EXPECT_TRUE (pumpUntil ([&f] { return f.rig.app().preview.currentKey().isEmpty(); }));

    EXPECT_TRUE (f.rig.app().preview.currentKey().isEmpty());
    // Closing lets go of the source as well, unlike a pause, which keeps it and its position.
    EXPECT_FALSE (f.rig.app().preview.hasSource());
}

TEST (PreviewBar, PaintsOnlyItsTopEdgeWhenTheKeyIsNoLibraryTrack)
{
    PreviewBarFixture f;
    const auto playing = render (*f.bar);
    // Shows that a playing bar does draw below its edge; otherwise the empty result further down
    // would prove nothing.
    EXPECT_FALSE (inkBounds (playing.getClippedImage ({0, 2, 1000, 46})).isEmpty());

    // Stopping clears the key, so the bar finds no track to show.
    f.rig.app().preview.stop();
    const auto blank = render (*f.bar);
    EXPECT_GT (blank.getPixelAt (500, 0).getAlpha(), 0);
    // Only the close button's icon remains below the edge.
    EXPECT_EQ (inkBounds (blank.getClippedImage ({0, 2, 950, 46})), juce::Rectangle<int>());
}

// The strip shows the preview from the click on: while its file opens it says so, where the artist goes, until it
// sounds; a file that can't be read leaves the strip saying so.
TEST (PreviewBar, SaysThatItsFileOpensUntilItSoundsAndThatAFileCouldntBeRead)
{
    LibraryRig rig;
    rig.addTrack ("p1", "Previewed").artist = "Someone";
    rig.addTrack ("gone", "Gone", false);
    rig.start();
    // Built by hand because PreviewBarFixture waits for its file to open, and here the time before
    // that is what matters.
    PreviewBar bar (rig.app());
    bar.setSize (1000, 48);
    auto& preview = rig.app().preview;
    {
        // Holds the opening back so that the bar can be read in between. The state would otherwise
        // last only as long as the file takes to open.
        HeldPreviewOpenings held (preview);
        preview.play ("p1", juce::File (rig.track ("p1").path), 0.0);
        EXPECT_EQ (bar.shown().subtitle, juce::String::fromUTF8 ("Opening\xe2\x80\xa6"));
        EXPECT_TRUE (bar.shown().playing) << "it plays once open";
        ASSERT_TRUE (held.releaseAndSettle());
    }
    EXPECT_TRUE (preview.isPlaying());
    EXPECT_EQ (bar.shown().subtitle, "Someone");

    preview.play ("gone", juce::File (rig.track ("gone").path), 0.0);
    // Waits for the opening to end rather than for playback, as this file never gets to play.
    ASSERT_TRUE (pumpUntil ([&preview] { return !preview.isOpening(); }));
    // The failed track stays in the strip, with the reason in a notice of its own, instead of the
    // strip going blank.
    EXPECT_EQ (bar.shown().trackId, "gone");
    EXPECT_FALSE (bar.shown().playing);
    EXPECT_EQ (bar.shown().subtitle, "Couldn't read this file");
    EXPECT_EQ (bar.shown().notice, "It is missing.");
    preview.stop();
}
