// The find-music view's scripted cycles of quick preview clicks (TARNWICK_DEMO_FIND_PREVIEW_CYCLES).
#include "ui/findmusic/FindMusicView.h"

namespace
{
/** The clicks of a cycle: 'A' and 'B' on the preview buttons of its two rows, 'a' on A's once A's preview has
    arrived, 'L' on a library track's preview button (clicked just before the view was shown). */
struct PreviewCycleShape
{
    const char* name;
    const char* clicks;
};
// One round of all five shapes uses seven rows (1 + 1 + 2 + 2 + 1) and one library track.
const PreviewCycleShape previewCycleShapes[] = {
    {"A, A", "AA"},     {"A, A once it plays", "Aa"},     {"A, B, B", "ABB"},
    {"A, B, A", "ABA"}, {"library track L, A, A", "LAA"},
};
} // namespace

// Builds the whole list of cycles first, then hands it to the runner. Each cycle takes the next
// unused rows and the shapes repeat in order, so cycle 6 is "A, A" again.
void FindMusicView::runPreviewCycles (const std::vector<tarnwick::OnlineTrack>& rows)
{
    std::vector<PreviewClickCycles::Cycle> cycles;
    size_t nextRow = 0, nextLibraryTrack = 0;
    for (int number = 1; number <= demo.previewCycles; ++number)
    {
        const auto& shape = previewCycleShapes[(size_t) (number - 1) % std::size (previewCycleShapes)];
        const juce::String clicks (shape.clicks);
        const auto usesB = clicks.containsChar ('B');
        const auto usesLibrary = clicks.containsChar ('L');
        // Checked before any row is taken. With five rows, cycles 1 to 3 use four and cycle 4
        // needs two more, so building stops and the log says 3; those three still run.
        if (nextRow + (usesB ? 2u : 1u) > rows.size() || (usesLibrary && nextLibraryTrack >= app.library.tracks.size()))
        {
            findLog ("preview cycles: there are rows and tracks for " + juce::String (number - 1) + " only");
            break;
        }
        // Copies, because the clicks and the report run later, when the caller's `rows` may be
        // gone.
        const auto a = rows[nextRow++];
        const auto b = usesB ? rows[nextRow++] : tarnwick::OnlineTrack();
        const auto libraryTrack = usesLibrary ? app.library.tracks[nextLibraryTrack++] : tarnwick::Track();

        PreviewClickCycles::Cycle cycle;
        cycle.name = shape.name;
        for (const auto click : clicks)
        {
            if (click == 'L')
            {
                // A library preview is toggled under the track's bare id, the key that `role`
                // looks for below.
                cycle.clicks.push_back ({[this, id = libraryTrack.id, file = juce::File (libraryTrack.path)]
                                         {
                                             app.preview.toggle (id, file);
                                             return true;
                                         },
                                         {}});
                continue;
            }
            const auto row = click == 'B' ? b : a;
            PreviewClickCycles::Click press {[this, row]
                                             {
                                                 toggleStream (row);
                                                 return true;
                                             },
                                             {}};
            // Just this click waits, until no preview is loading; the others leave `ready` empty.
            if (click == 'a')
                press.ready = [this] { return loadingId.isEmpty(); };
            cycle.clicks.push_back (std::move (press));
        }

        // Runs after this function has returned: the ids are captured by value, while player, row
        // states and message are read at the time of the report.
        cycle.report = [this, number, name = juce::String (shape.name), a = a.id, b = b.id,
                        library = libraryTrack.id] (const PreviewClickCycles::Tally& tally)
        {
            // Streamed rows play under a prefixed key, library tracks under their plain id. The
            // isNotEmpty tests keep a B or L that the cycle doesn't use from matching.
            const auto role = [a, b, library] (const juce::String& key)
            {
                if (key == findmusic::previewKeyPrefix + a)
                    return juce::String ("A");
                if (b.isNotEmpty() && key == findmusic::previewKeyPrefix + b)
                    return juce::String ("B");
                return library.isNotEmpty() && key == library ? juce::String ("L") : juce::String ("another");
            };
            const auto rowShows = [this] (const juce::String& id)
            {
                // Without this test an unused B, whose id is empty, would equal an empty playingId
                // and be reported as playing.
                if (id.isEmpty())
                    return juce::String ("-");
                return id == playingId ? juce::String ("playing") : id == loadingId ? "loading" : "-";
            };
            return "preview cycle " + juce::String (number) + " (" + name +
                   "): " + PreviewClickCycles::describe (tally) + "; sounds " +
                   (app.preview.isPlaying() ? role (app.preview.currentKey()) : juce::String ("nothing")) +
                   "; rows A " + rowShows (a) + ", B " + rowShows (b) +
                   (message.isEmpty() ? juce::String() : "; message \"" + message + "\"");
        };
        cycles.push_back (std::move (cycle));
    }

    // The runner is a member so that it outlives this call. Its second argument tells it whether
    // the view is still loading a preview or has jobs pending.
    previewCycles = std::make_unique<PreviewClickCycles> (
        app.preview, [this] { return loadingId.isNotEmpty() || jobsPending() > 0; },
        [this] (const juce::String& line) { findLog (line); });
    previewCycles->run (std::move (cycles), "preview cycles done");
}
