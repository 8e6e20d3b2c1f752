/*
 * Draws a track's waveform in a zoomed view and an overview, and turns mouse drags into either a
 * shift of the track's first beat or a move of the view. A press picks the drag mode, the drag
 * acts on that mode and the release ends it. Painting and hit tests share the same bounds
 * functions, so what is drawn and what can be grabbed stay together. The track is looked up by id
 * when it is needed, never kept as a pointer, since it may leave the library meanwhile. Without a
 * waveform, painting asks for a text, which may start a background look that reports back on the
 * message thread.
 */
#include "ui/library/BeatGridEditor.h"

#include "model/AudioFileGate.h"
#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/Theme.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int gridMargin = 10;
constexpr int zoomHeight = 120;
constexpr int overviewTop = 136;
constexpr int overviewHeight = 34;
constexpr int scrubSlack = 4; // the overview takes presses a little above and below itself
} // namespace

BeatGridEditor::BeatGridEditor (AppState& state, juce::String trackIdToShow)
    : app (state)
    , trackId (std::move (trackIdToShow))
{
    // A track shorter than a minute opens on its middle, a longer one at 30 s: 40 s of music opens
    // at 20 s, 300 s at 30 s. An unknown id leaves the default centre.
    if (const auto* track = app.library.findTrack (trackId))
        viewCentre = std::min (track->duration * 0.5, 30.0);
}

BeatGridEditor::~BeatGridEditor()
{
    alive->store (false); // a look still under way finds the strip gone
}

juce::Rectangle<int> BeatGridEditor::zoomBoundsFor (int width) noexcept
{
    // A strip narrower than both margins gets width 0 rather than a negative one; the callers test
    // for 0 before they divide by it.
    return {gridMargin, gridMargin, std::max (width - 2 * gridMargin, 0), zoomHeight};
}

juce::Rectangle<int> BeatGridEditor::overviewBoundsFor (int width) noexcept
{
    return {gridMargin, overviewTop, std::max (width - 2 * gridMargin, 0), overviewHeight};
}

double BeatGridEditor::wrapIntoFirstBar (double firstBeatSeconds, double bpm) noexcept
{
    const auto bar = 4.0 * 60.0 / bpm;
    // fmod keeps the sign of its first argument, so a grid dragged before the start needs one bar
    // added. At 120 BPM a bar is 2 s: 5.3 becomes 1.3, and -0.5 becomes 1.5.
    auto wrapped = std::fmod (firstBeatSeconds, bar);
    if (wrapped < 0.0)
        wrapped += bar;
    return wrapped;
}

void BeatGridEditor::drawCueMarker (juce::Graphics& g, juce::Rectangle<float> area, float x)
{
    if (x < area.getX() || x > area.getRight())
        return;

    g.setColour (Theme::orange);
    g.fillRect (juce::Rectangle<float> (x - 0.75f, area.getY(), 1.5f, area.getHeight()));
    juce::Path flag;
    flag.addTriangle (x, area.getY(), x + 7.0f, area.getY(), x, area.getY() + 7.0f);
    g.fillPath (flag);
}

double BeatGridEditor::trackLengthSeconds (const tarnwick::Track& track)
{
    return trackDurationSeconds (track, *app.library.waveform (track.id));
}

void BeatGridEditor::paint (juce::Graphics& g)
{
    Theme::drawPanel (g, getLocalBounds().toFloat(), 12.0f);

    const auto* track = app.library.findTrack (trackId);
    if (track == nullptr)
        return;

    const auto& waveform = *app.library.waveform (trackId);
    const auto zoom = zoomBounds().toFloat();
    const auto overview = overviewBounds().toFloat();
    const auto zoomWidth = zoom.getWidth();
    // Near the start of the track this is negative: a centre at 2 s puts the window's left edge at
    // -4 s.
    const auto windowStart = viewCentre - zoomSeconds * 0.5;

    {
        // The clip holds for this block only; the overview below the zoomed view is drawn after it
        // is lifted.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (zoom.toNearestInt());
        drawWaveform (g, waveform, zoom, Theme::coral, windowStart, zoomSeconds, track->beatGrid());
    }
    drawWaveform (g, waveform, overview, Theme::coral, 0.0, 0.0, std::nullopt, viewCentre);

    const auto length = trackDurationSeconds (*track, waveform);
    // The overview position divides by the length, so no cue is drawn while the length is unknown.
    if (length > 0.0)
    {
        for (int i = 0; i < tarnwick::Track::numHotCues; ++i)
        {
            const auto& cue = track->hotCues[(size_t) i];
            if (!cue.has_value())
                continue;

            // The overview places a cue by its share of the whole track: 60 s of 240 s lies a
            // quarter of the way along.
            drawCueMarker (g, overview, (float) (gridMargin + zoomWidth * *cue / length));
            // The zoomed view places it by its distance from the window's start: with the centre
            // at 30 s the window starts at 24 s, so a cue at 27 s lies a quarter of the way along.
            const auto zoomX = (float) (gridMargin + zoomWidth * (*cue - windowStart) / zoomSeconds);
            drawCueMarker (g, zoom, zoomX);
            // The number needs room beside the marker, so it is left out for a cue within 12
            // pixels of the right edge.
            if (zoomX >= (float) gridMargin && zoomX <= (float) gridMargin + zoomWidth - 12.0f)
            {
                g.setColour (juce::Colours::black);
                g.setFont (Theme::font (10.0f, 2));
                g.drawText (juce::String (i + 1), juce::Rectangle<float> (zoomX + 1.0f, zoom.getY(), 7.0f, 8.0f),
                            juce::Justification::centredLeft, true);
            }
        }
    }

    if (waveform.low.empty())
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (13.0f, 0));
        // A long reason goes onto a second line at the font's own width rather than squeezed onto one.
        g.drawFittedText (textWithoutWaveform(), zoom.toNearestInt().reduced (12, 0), juce::Justification::centred, 2,
                          1.0f);
    }
}

juce::String BeatGridEditor::textWithoutWaveform()
{
    const auto* track = app.library.findTrack (trackId);
    if (track == nullptr || track->analysis != tarnwick::AnalysisStatus::failed)
        return juce::String (juce::CharPointer_UTF8 ("Analysing\xe2\x80\xa6"));
    // A reason the library already knows comes first and spares the look at the file.
    if (const auto stamped = track->whyNotReadableAsStamped(); stamped.isNotEmpty())
        return "Can't read this file: " + stamped;
    // Painting calls this again and again, so the flag is set in the same step that tests it and
    // the thread starts once. The thread gets its own copy of the path and never touches the
    // track.
    if (!std::exchange (lookedAtTheFile, true))
        fileLooks.start ("Tarnwick first bytes look",
                         [file = juce::File (track->path), flag = alive, strip = this]
                         {
                             auto why = tarnwick::whyNotAudioAtAGlance (file);
                             juce::MessageManager::callAsync (
                                 [why = std::move (why), flag, strip]
                                 {
                                     // The flag is shared, so it can still be read after the strip
                                     // is gone. This runs on the message thread, which also
                                     // destroys the strip, so the strip can't vanish between the
                                     // test and its use.
                                     if (!flag->load())
                                         return;
                                     strip->whyUnreadable = why;
                                     strip->repaint();
                                 });
                         });
    return whyUnreadable && whyUnreadable->isNotEmpty() ? "Can't read this file: it " + *whyUnreadable
                                                        : juce::String ("Can't read this file");
}

bool BeatGridEditor::insideZoom (juce::Point<float> p) const noexcept
{
    const auto w = (float) zoomBounds().getWidth();
    // The right and bottom edges are outside, so a view of width 0 contains no point.
    return p.x >= gridMargin && p.y >= gridMargin && p.x < w + gridMargin && p.y < gridMargin + zoomHeight;
}

bool BeatGridEditor::insideScrubArea (juce::Point<float> p) const noexcept
{
    const auto w = (float) overviewBounds().getWidth();
    // With the slack the area runs from y 132 to just under 174. The zoomed view ends at 130, so
    // no press belongs to both.
    return p.x >= gridMargin && p.y >= overviewTop - scrubSlack && p.x < w + gridMargin &&
           p.y < overviewTop + overviewHeight + scrubSlack;
}

void BeatGridEditor::mouseMove (const juce::MouseEvent& e)
{
    setTooltip (insideZoom (e.position) ? "Drag to line the grid up with the beats" : "Drag to move through the track");
}

void BeatGridEditor::scrubTo (float x, const tarnwick::Track& track)
{
    const auto w = (double) overviewBounds().getWidth();
    const auto length = trackLengthSeconds (track);
    const auto fraction = w > 0.0 ? ((double) x - gridMargin) / w : 0.0;
    // A drag may go on beyond the strip's edges, so the centre is held within the track. With a
    // width of 400 and a track of 240 s, x 110 is a quarter along and gives 60 s.
    viewCentre = juce::jlimit (0.0, std::max (length, 0.0), fraction * length);
}

void BeatGridEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto* track = app.library.findTrack (trackId);
    if (track == nullptr)
        return;

    if (insideZoom (e.position))
    {
        // A press in the zoomed view of a track without tempo does nothing, not even a scrub.
        if (track->bpm.has_value())
        {
            mode = DragMode::grid;
            // Each drag event is worked out from this value and the press position, so rounding to
            // pixels doesn't add up over a long drag.
            dragStartFirstBeat = track->firstBeat;
        }
        return;
    }

    if (insideScrubArea (e.position))
    {
        mode = DragMode::scrub;
        // Handled as a drag at once, so that a plain click in the overview already moves the view
        // and repaints.
        mouseDrag (e);
    }
}

void BeatGridEditor::mouseDrag (const juce::MouseEvent& e)
{
    auto* track = app.library.findTrack (trackId);
    if (track == nullptr)
        return;

    if (mode == DragMode::grid)
    {
        const auto w = (double) zoomBounds().getWidth();
        const auto pixels = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
        // On a view 400 pixels wide, 100 pixels to the right make the first beat 3 s later. The
        // value may leave the first bar, or go below 0, until the release.
        if (w > 0.0)
            track->firstBeat = dragStartFirstBeat + (double) pixels / w * zoomSeconds;
    }
    else if (mode == DragMode::scrub)
    {
        scrubTo (e.position.x, *track);
    }
    repaint();
}

void BeatGridEditor::mouseUp (const juce::MouseEvent&)
{
    const auto endedGridDrag = mode == DragMode::grid;
    // Reset before the early return, so that a scrub ends here too.
    mode = DragMode::none;
    if (!endedGridDrag)
        return;

    auto* track = app.library.findTrack (trackId);
    // The tempo is tested again because the track may have changed since the press, and the wrap
    // divides by it.
    if (track == nullptr || !track->bpm.has_value())
        return;

    // Wrapping takes off or adds whole bars, so the beats stay where the drag left them. It has to
    // come before onChange, which saves the value.
    track->firstBeat = wrapIntoFirstBar (track->firstBeat, *track->bpm);
    if (onChange)
        onChange();
}
