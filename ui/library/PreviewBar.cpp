/*
 * Draws the strip of the previewed track and turns presses on it into play, pause and seek. The
 * player in the application state holds the key, position and condition, and shown() reduces these
 * to what the strip says. layoutFor() supplies the positions for resized(), paint() and
 * mouseDown(), so what is drawn and what is hit agree. The bar itself keeps the waveform's
 * rectangle from the last resize and whether a drag is under way.
 */
#include "ui/library/PreviewBar.h"

#include "model/FileReads.h"
#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/Theme.h"

namespace
{
constexpr int edgeInset = 14;
constexpr int buttonSide = 22;
constexpr int playSide = 26;
constexpr int textBoxWidth = 44;
constexpr int textGap = 8;
constexpr int titleLeft = 52;
constexpr int titleWidth = 200;
} // namespace

PreviewBar::Layout PreviewBar::layoutFor (int w, int h)
{
    Layout layout;
    // The width inside the insets is handed out from the right and the wave gets what is left. At
    // 600 px there are 572 inside: the close button lands at 564, 496 remain after the gap and the
    // length text, and the wave runs from 308 to 510. At 398 px or less the wave has no width.
    auto r = std::max (0, w - 2 * edgeInset);
    const auto hc = std::max (0, h);

    const auto d = std::min (r, buttonSide);
    r -= d;
    layout.closeButton = {edgeInset + r + (d - buttonSide) / 2, (hc - buttonSide) / 2, buttonSide, buttonSide};

    r -= std::min (r, 10);           // gap before the close button
    r -= std::min (r, textBoxWidth); // room for the length text
    // Kept for the play button, title and position text: with the wave at 308 the position starts
    // at 256, 4 px after the title ends.
    const auto left = std::min (r, 294);
    layout.waveArea = {edgeInset + left, (hc - 30) / 2, r - left, 30};

    layout.playButton = {edgeInset, (h - playSide) / 2, playSide, playSide};
    layout.positionText = {layout.waveArea.getX() - textGap - textBoxWidth, 0, textBoxWidth, h};
    layout.lengthText = {layout.waveArea.getRight() + textGap, 0, textBoxWidth, h};
    return layout;
}

PreviewBar::PreviewBar (AppState& state)
    : appState (state)
    , closeButton (Theme::Icon::stop, Theme::textDim)
{
    closeButton.solid = false;
    closeButton.setTooltip ("Stop and close the preview");
    closeButton.onClick = [this] { appState.preview.stop(); };
    addAndMakeVisible (closeButton);
}

void PreviewBar::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight());
    closeButton.setBounds (layout.closeButton);
    waveArea = layout.waveArea;
}

PreviewBar::Shown PreviewBar::shown() const
{
    const auto& preview = appState.preview;
    const auto* track = preview.currentKey().isEmpty() ? nullptr : appState.library.findTrack (preview.currentKey());
    // A preview whose track isn't in the library shows nothing. From here the first match wins:
    // failed read, silent drive, opening, then the artist. A failed read shows play as off
    // whatever was asked.
    if (track == nullptr)
        return {};
    // A file that can't be read says so where its artist was, as a deck says it of its own, and why.
    if (preview.couldNotRead())
        return {preview.currentKey(), false, "Couldn't read this file",
                "It " + preview.whyCouldNotRead() + (preview.whyCouldNotRead().endsWithChar ('.') ? "" : ".")};
    // Reads that bring nothing: said instead of "Opening…" for good, or of silence with play lit.
    if (preview.driveDoesntAnswer())
        return {preview.currentKey(), preview.isAskedToPlay(), "Waiting for the drive",
                "Nothing of this file has come for " + juce::String (tarnwick::driveAnswerPatienceMs / 1000) +
                    " s: the drive doesn't answer. It goes on once it does."};
    if (preview.isOpening())
        return {preview.currentKey(), preview.isAskedToPlay(), juce::String::fromUTF8 ("Opening\xe2\x80\xa6"), {}};
    return {preview.currentKey(), preview.isAskedToPlay(), track->artist, {}};
}

void PreviewBar::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setColour (Theme::hairline);
    g.fillRect (0, 0, w, 1);

    const auto shownNow = shown();
    const auto* track = appState.library.findTrack (shownNow.trackId);
    if (track == nullptr)
        return;

    auto& preview = appState.preview;

    const auto& waveform = *appState.library.waveform (track->id);
    // Until the player reports a length above zero, the track's own duration is used.
    const auto length =
        preview.lengthSeconds() > 0.0 ? preview.lengthSeconds() : trackDurationSeconds (*track, waveform);
    const auto position = preview.positionSeconds();
    const auto layout = layoutFor (w, h);

    // Hover is read at paint time: the bar follows no mouse moves.
    const auto mouse = getMouseXYRelative();
    // 14 to 39 inclusive is the 26 px play button. mouseDown() makes the same test, so the two
    // must change together.
    const auto hovered = isMouseOver() && mouse.x >= 14 && mouse.x <= 39 && mouse.y >= layout.playButton.getY() &&
                         mouse.y < layout.playButton.getBottom();
    drawPlayButton (g, layout.playButton.toFloat(), shownNow.playing, hovered);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (14.0f, 2));
    const auto half = (float) h * 0.5f;
    g.drawText (
        track->title,
        juce::Rectangle<float> ((float) titleLeft, 4.0f, (float) titleWidth, std::max (0.0f, (float) h - half - 4.0f)),
        juce::Justification::bottomLeft, true);
    // Tested in the same order as in shown(), so the colour fits the text.
    g.setColour (preview.couldNotRead() || preview.driveDoesntAnswer() ? Theme::orange
                 : preview.isOpening()                                 ? Theme::sky
                                                                       : Theme::textDim);
    g.setFont (Theme::font (11.5f));
    g.drawText (shownNow.subtitle,
                juce::Rectangle<float> ((float) titleLeft, half + 1.0f, (float) titleWidth,
                                        std::max (0.0f, (float) h - (half + 1.0f))),
                juce::Justification::topLeft, true);

    g.setFont (Theme::monoFont (11.5f, 0));
    g.setColour (Theme::textMuted);
    // No play position while nothing is open: the file has none yet.
    const auto open = preview.hasSource();
    if (open)
        g.drawText (formatTime (position), layout.positionText, juce::Justification::centredRight, false);

    // A notice takes the waveform's place in up to two lines; the scale of 1.0 keeps its letters
    // from being squeezed.
    if (shownNow.notice.isNotEmpty())
    {
        g.setColour (Theme::orange);
        g.setFont (Theme::font (11.5f));
        g.drawFittedText (shownNow.notice, waveArea, juce::Justification::centredLeft, 2, 1.0f);
    }
    else
    {
        // Converts the player's time to the waveform's: 3000 points at 150 a second make 20 s, so
        // position 10.5 of a 21 s length puts the playhead at 10. The floor of 0.001 prevents a
        // division by zero.
        const auto total = waveform.low.empty() ? 0.0 : (double) waveform.low.size() / waveform.pointsPerSecond;
        drawWaveform (g, waveform, waveArea.toFloat(), Theme::coral, 0.0, 0.0, std::nullopt,
                      open ? std::optional<double> (total * position / std::max (length, 0.001)) : std::nullopt);
    }

    g.setColour (Theme::textDim);
    g.drawText (formatTime (length), layout.lengthText, juce::Justification::centredLeft, false);
}

void PreviewBar::mouseDown (const juce::MouseEvent& e)
{
    const auto play = layoutFor (getWidth(), getHeight()).playButton;
    if (e.x >= 14 && e.x <= 39 && e.y >= play.getY() && e.y < play.getBottom())
    {
        auto& preview = appState.preview;
        if (preview.isAskedToPlay())
            preview.pause();
        else if (preview.hasSource() || preview.isOpening())
            preview.resume();

        // Runs after a pause, a resume or neither, so whoever is chained onto the callback hears
        // of each press on the button.
        if (preview.onChange)
            preview.onChange();
        return;
    }

    // Only a press inside the wave starts a drag; calling mouseDrag() directly makes a plain click
    // seek too.
    dragging = waveArea.contains (e.getPosition());
    mouseDrag (e);
}

void PreviewBar::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging || waveArea.getWidth() < 1)
        return;

    // A drag that leaves the wave is held at its ends. With the wave at 308 and 202 wide, x 409
    // gives 101 / 202 = 0.5.
    const auto fraction = juce::jlimit (0.0, 1.0, (e.position.x - waveArea.getX()) / (double) waveArea.getWidth());
    appState.preview.seekFraction (fraction);
    repaint();
}

void PreviewBar::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}
