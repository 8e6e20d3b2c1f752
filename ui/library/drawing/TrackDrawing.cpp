/*
 * Draws the parts that picture a track: its waveform lane, the play button and the card shown
 * while dragging, along with the time text and stem colours that go with them. The waveform takes
 * two steps: layoutWaveform turns points, beat grid and playhead into rectangles without painting,
 * and drawWaveform fills those from back to front. Beat lines come first, then the low, mid and
 * high bands, and the playhead last, so the order of the fills decides what stays visible.
 */
#include "ui/library/drawing/TrackDrawing.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>

namespace
{
constexpr float dragCardWidth = 240.0f;
constexpr float dragCardHeight = 40.0f;
constexpr float minimumBeatSpacingPixels = 3.0f;
// A bar has to be more than half a pixel high in all to be laid out.
constexpr float smallestBandHalfHeight = 0.25f;

const juce::String& emDash()
{
    static const juce::String dash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    return dash;
}

/** Fills the bars on whole pixels one by one: the renderer fills an integer rectangle straight into the
    image, where a list of fractional ones first goes through an edge table sorted row by row, which costs
    several times more on a wide lane. */
void fillBars (juce::Graphics& g, const juce::RectangleList<float>& bars)
{
    for (const auto& bar : bars)
    {
        // Both edges are rounded, rather than the height, so each stays within half a pixel of the
        // layout. A thin bar can vanish this way: 9.6 to 10.4 rounds to 10 at both ends and is
        // skipped.
        const int top = juce::roundToInt (bar.getY()), bottom = juce::roundToInt (bar.getBottom());

        if (bottom > top)
            g.fillRect (juce::roundToInt (bar.getX()), top, juce::roundToInt (bar.getWidth()), bottom - top);
    }
}

/** i mod n for negative i as well, so that beats before the first one keep the pattern of four. */
bool isMultipleOf (long long index, long long n) noexcept
{
    return ((index % n) + n) % n == 0;
}
} // namespace

double trackDurationSeconds (const tarnwick::Track& track, const tarnwick::Waveform& waveform)
{
    if (track.duration > 0.0)
        return track.duration;

    // Without a stored duration the length follows from the low band: 3000 points at 150 a second
    // make 20 seconds.
    if (!waveform.low.empty() && waveform.pointsPerSecond > 0.0)
        return static_cast<double> (waveform.low.size()) / waveform.pointsPerSecond;

    return 0.0;
}

juce::String formatTime (double seconds)
{
    // NaN and negative times read as 0; the cap keeps the cast defined for absurd inputs.
    if (!(seconds > 0.0))
        seconds = 0.0;

    // Fractions are cut off, not rounded, and minutes run on past the hour: 59.9 gives "0:59" and
    // 3725 gives "62:05".
    const auto whole = static_cast<long long> (std::min (seconds, 1.0e15));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

void drawPlayButton (juce::Graphics& g, juce::Rectangle<float> area, bool playing, bool hovered)
{
    const float d = std::min (area.getWidth(), area.getHeight());

    if (d <= 0.0f)
        return;

    const auto button = juce::Rectangle<float> (d, d).withCentre (area.getCentre());
    // Playing takes precedence over hovering, so the button of a playing track looks the same with
    // the mouse over it.
    g.setColour (Theme::sky.withAlpha (static_cast<juce::uint8> (playing ? 0xFF : hovered ? 0xB2 : 0x8C)));
    g.fillEllipse (button);

    // The icon takes the middle 40 percent of the circle: with a diameter of 20 it is an 8 pixel
    // square, 6 pixels in from each side.
    auto iconArea = juce::Rectangle<float> (button.getX() + 0.3f * d, button.getY() + 0.3f * d, 0.4f * d, 0.4f * d);

    if (!playing)
        iconArea.translate (1.0f, 0.0f); // the play triangle looks centred a pixel to the right

    Theme::drawIcon (g, playing ? Theme::Icon::pause : Theme::Icon::play, iconArea,
                     juce::Colours::black.withAlpha (static_cast<juce::uint8> (0xB2)), 1.6f);
}

juce::ScaledImage makeTrackDragImage (const tarnwick::Track& track)
{
    // Stays at 1 when no primary display is reported.
    float scale = 1.0f;

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        scale = static_cast<float> (display->scale);

    return makeTrackDragImage (track, scale);
}

juce::ScaledImage makeTrackDragImage (const tarnwick::Track& track, float displayScale)
{
    // The image grows with the scale while the drawing below keeps its 240 by 40 coordinates: at
    // scale 2 it has 480 by 80 pixels. Scales below 1 count as 1.
    const float s = std::max (1.0f, displayScale);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (dragCardWidth * s), juce::roundToInt (dragCardHeight * s),
                       true);
    {
        // The inner block ends this context before the image is wrapped and returned, so all
        // drawing on it is finished by then.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (s));

        g.setColour (Theme::surface.withAlpha (static_cast<juce::uint8> (0xF2)));
        g.fillRoundedRectangle ({1.0f, 1.0f, 238.0f, 38.0f}, 8.0f);
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x40)));
        // A line one unit wide is centred on its path, so starting at 1.5 it covers 1 to 2 and
        // stays within the filled card.
        g.drawRoundedRectangle ({1.5f, 1.5f, 237.0f, 37.0f}, 8.0f, 1.0f);

        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (13.0f, 2));
        g.drawText (track.title, juce::Rectangle<float> (13.0f, 5.0f, 214.0f, 17.0f), juce::Justification::bottomLeft,
                    true);

        juce::String detail = track.artist;

        if (detail.isEmpty())
            detail = track.bpm.has_value() ? juce::String (*track.bpm, 1) : emDash();

        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.0f, 0));
        g.drawText (detail, juce::Rectangle<float> (13.0f, 22.0f, 214.0f, 13.0f), juce::Justification::topLeft, true);
    }
    return juce::ScaledImage (image, s);
}

WaveformLayout layoutWaveform (const tarnwick::Waveform& waveform, juce::Rectangle<float> area, double startSeconds,
                               double lengthSeconds, const std::optional<tarnwick::BeatGrid>& beatGrid,
                               std::optional<double> playheadSeconds)
{
    WaveformLayout layout;
    const auto n = static_cast<long long> (waveform.low.size());
    const double pointsPerSecond = waveform.pointsPerSecond;
    const double total = n > 0 && pointsPerSecond > 0.0 ? static_cast<double> (n) / pointsPerSecond : 0.0;
    // A positive length selects a window that begins at startSeconds; any other length means the
    // whole waveform, and startSeconds is then ignored.
    const bool windowed = lengthSeconds > 0.0;

    if (!windowed)
    {
        startSeconds = 0.0;
        lengthSeconds = total;
    }

    // Only a whole view without usable points ends here. A window without points goes on and still
    // gets its beat lines and playhead.
    if (!(lengthSeconds > 0.0))
    {
        layout.emptyLineOnly = true;
        layout.centreLine = {area.getX(), area.getY() + (area.getHeight() - 1.0f) / 2.0f, area.getWidth(), 1.0f};
        return layout;
    }

    const double width = area.getWidth();

    // Beat lines under the bands.
    if (beatGrid.has_value() && beatGrid->bpm > 0.0)
    {
        const double beat = 60.0 / beatGrid->bpm;

        // Beats that would crowd together are left out altogether. At 120 bpm a beat lasts 0.5 s:
        // in 800 pixels, 240 s leave about 1.7 pixels a beat and no lines, while 8 s leave 50.
        if (width * beat / lengthSeconds >= minimumBeatSpacingPixels)
        {
            const double end = startSeconds + lengthSeconds;

            // Starts with the beat at or before the left edge, so the first line may lie left of
            // the area. Each time is worked out from the index, so rounding errors do not add up
            // along the lane.
            for (auto i = static_cast<long long> (std::floor ((startSeconds - beatGrid->firstBeat) / beat));
                 beatGrid->firstBeat + static_cast<double> (i) * beat < end; ++i)
            {
                const double seconds = beatGrid->firstBeat + static_cast<double> (i) * beat;
                const auto x = static_cast<float> (area.getX() + (seconds - startSeconds) / lengthSeconds * width);
                // Beats are counted from firstBeat, so the wider line on every fourth and the
                // strongest on every sixteenth are placed relative to it.
                const bool bar = isMultipleOf (i, 4);
                const float alpha = isMultipleOf (i, 16) ? 0.4f : bar ? 0.28f : 0.1f;
                layout.beatLines.push_back ({{x, area.getY(), bar ? 1.5f : 1.0f, area.getHeight()}, alpha});
            }
        }
    }

    // One column per whole pixel: the loudest point of each band in the column's time range.
    const int columns = static_cast<int> (area.getWidth());
    const float centre = area.getY() + area.getHeight() / 2.0f;
    const float half = area.getHeight() / 2.0f;

    for (int k = 0; k < columns && n > 0; ++k)
    {
        // For 8 s at 128 points a second in 512 columns, each column spans two points: column 3
        // runs from 6 up to 8 and reads points 6 and 7.
        const double from = pointsPerSecond * (startSeconds + static_cast<double> (k) / columns * lengthSeconds);
        const double to = pointsPerSecond * (startSeconds + static_cast<double> (k + 1) / columns * lengthSeconds);
        auto first = static_cast<long long> (from);
        // Zoomed in, a column can span less than one point; it still reads one, so neighbours
        // repeat it instead of leaving gaps. With 2 s in the same 512 columns, columns 6 and 7
        // both read point 3.
        auto last = std::max (static_cast<long long> (to), first + 1);

        // Columns before the first point or after the last stay blank, as in a window that reaches
        // past either end of the track.
        if (last <= 0 || first >= n)
            continue;

        first = std::max (first, 0LL);
        last = std::min (last, n);

        float lowPeak = 0.0f, midPeak = 0.0f, highPeak = 0.0f;

        for (auto point = first; point < last; ++point)
        {
            lowPeak = std::max (lowPeak, waveform.low[(size_t) point]);
            // The low band sets the number of points; a shorter mid or high band counts as silent
            // beyond its end.
            midPeak = std::max (midPeak, point < (long long) waveform.mid.size() ? waveform.mid[(size_t) point] : 0.0f);
            highPeak =
                std::max (highPeak, point < (long long) waveform.high.size() ? waveform.high[(size_t) point] : 0.0f);
        }

        const float x = area.getX() + static_cast<float> (k);
        const auto addBar = [&] (juce::RectangleList<float>& list, float peak, float share)
        {
            const float halfHeight = half * juce::jlimit (0.0f, 1.0f, peak) * share;

            // Each bar has a pixel column to itself within its list, so there is nothing to merge
            // and the overlap checks can be skipped.
            if (halfHeight > smallestBandHalfHeight)
                list.addWithoutMerging ({x, centre - halfHeight, 1.0f, 2.0f * halfHeight});
        };
        // The falling shares keep the bands nested: at full peak in a lane 100 high the bars are
        // 95, 70 and 45 high, so a band painted later leaves the edges of the earlier one showing.
        addBar (layout.low, lowPeak, 0.95f);
        addBar (layout.mid, midPeak, 0.7f);
        addBar (layout.high, highPeak, 0.45f);
    }

    if (playheadSeconds.has_value())
    {
        // In a window the playhead always stands in the middle and only the presence of its time
        // matters, so the caller has to choose startSeconds to put the current time there. In the
        // whole view, 30 s of 120 s in 400 pixels falls at 100.
        const double p = windowed ? width / 2.0 : *playheadSeconds / lengthSeconds * width;
        layout.playhead =
            juce::Rectangle<float> (static_cast<float> (area.getX() + p) - 1.0f, area.getY(), 2.0f, area.getHeight());
    }

    return layout;
}

void drawWaveform (juce::Graphics& g, const tarnwick::Waveform& waveform, juce::Rectangle<float> area,
                   juce::Colour colour, double startSeconds, double lengthSeconds,
                   const std::optional<tarnwick::BeatGrid>& beatGrid, std::optional<double> playheadSeconds)
{
    const auto layout = layoutWaveform (waveform, area, startSeconds, lengthSeconds, beatGrid, playheadSeconds);

    if (layout.emptyLineOnly)
    {
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x14)));
        g.fillRect (layout.centreLine);
        return;
    }

    for (const auto& line : layout.beatLines)
    {
        g.setColour (Theme::withAlpha (juce::Colours::white, line.alpha));
        g.fillRect (line.bounds);
    }

    g.setColour (colour.withAlpha (static_cast<juce::uint8> (0xE6)));
    fillBars (g, layout.low);
    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x8C)));
    fillBars (g, layout.mid);
    g.setColour (Theme::sky.withAlpha (static_cast<juce::uint8> (0xCC)));
    fillBars (g, layout.high);

    if (layout.playhead.has_value())
    {
        g.setColour (Theme::red);
        g.fillRect (*layout.playhead);
    }
}

juce::Colour stemColour (int stemIndex)
{
    // Vocals, drums, bass, other, guitar, piano: the float channels × 255, rounded half to even.
    static const std::array<juce::Colour, 6> colours {juce::Colour (0xFFFFD14C), juce::Colour (0xFF8CC9F2),
                                                      juce::Colour (0xFFFF6138), juce::Colour (0xFF7DE678),
                                                      juce::Colour (0xFFF578C7), juce::Colour (0xFFA88FFF)};
    // An index outside the table takes the nearest end: -1 gives the first colour and 9 the last.
    return colours[(size_t) juce::jlimit (0, 5, stemIndex)];
}
