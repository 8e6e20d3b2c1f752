// The "Get info" sheet of one library track, shown by the library screen over the whole window: artwork,
// title, licence, stem state and source link, and the controls that correct a track by hand: tags, tempo,
// first beat, key, hot cues and the beat grid. It keeps no copy of the track: every operation looks it up
// by id, edits it in place and saves the library. It closes only by calling `onClose`. Message thread only.
#pragma once

#include "app/AppState.h"
#include "model/FileReads.h"
#include "platform/WorkerStop.h"
#include "ui/library/BeatGridEditor.h"
#include "ui/library/HotCuePads.h"
#include "ui/library/drawing/ArtworkArrivals.h"
#include "ui/theme/HelpButton.h"
#include "ui/theme/LongTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TrackInfoSheet final : public juce::Component, private juce::ChangeListener, private juce::Timer
{
public:
    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 780;
    static constexpr int fullBeatGridHeight = 180;
    static constexpr int leastBeatGridHeight = 100;
    /** The shortest the sheet lays out in without overlaps (a shorter window scrolls it). */
    static constexpr int leastHeight = defaultHeight - (fullBeatGridHeight - leastBeatGridHeight);
    static constexpr double lowestBpm = 1.0;
    static constexpr double highestBpm = 1000.0;

    /** The tag editors, in table order. */
    enum class TagId
    {
        title,
        artist,
        album,
        albumArtist,
        label,
        isrc,
        genre,
        year,
        composer,
        license,
        comment,
    };

    /** Where everything goes in a sheet of the given size; a sheet shorter than leastHeight is laid out at
        that height. */
    struct Layout
    {
        juce::Rectangle<int> header, beatGrid, bpmEditor, keyBox, infoRow, sourceLink, cueLabelRow, hotCues;
        juce::Rectangle<int> tempoColumn, downbeatColumn, keyColumn, firstBeatLine;
        std::array<juce::Rectangle<int>, 8> smallButtons; // ½, 2×, −, +, ⇤, ‹, ›, ⇥
        std::array<juce::Rectangle<int>, 11> tagFields;   // in TagId order
        juce::Rectangle<int> redetect, reread, help, done, playButton;
        juce::Rectangle<int> rereadNote; // beside the buttons: what the last "Re-read tags" found
    };
    static Layout layoutFor (int width, int height);
    /** The font of the note beside the buttons, and the most lines it takes. */
    static juce::Font rereadNoteFont();
    static constexpr int rereadNoteLines = 3;

    TrackInfoSheet (AppState& state, juce::String trackIdToShow);
    ~TrackInfoSheet() override;

    /** Set by the host; the sheet calls it and never deletes itself. */
    std::function<void()> onClose;

    /** Applies the BPM text and saves when a tag or the tempo changed. */
    void commitEdits();
    /** Copies the track into the controls; without `force` the control being edited is left alone. */
    void refresh (bool force);
    /** Commits, then applies the change to the track when it exists and saves. */
    void editTrack (const std::function<void (tarnwick::Track&)>& change);

    /** Reads the tags and the picture from the file again on a thread of its own, then replaces what the file has;
        a file that is missing or that the system won't let the program read replaces nothing, and the sheet says why
        beside its buttons. Meanwhile the sheet says it reads, and while its reads bring nothing for the drive's
        patience, that the drive doesn't answer. Neither a later "Re-read tags" nor closing the sheet waits for it:
        only the latest read is applied, and none once the sheet is gone. */
    void rereadTags();
    /** A "Re-read tags" is under way. */
    bool readingTags() const noexcept { return rereadUnderWay; }
    /** What the sheet says of the last "Re-read tags" that couldn't read the file; empty otherwise. */
    const juce::String& tagsNotReadText() const noexcept { return tagsNotRead; }
    /** What the sheet says beside its buttons of the last "Re-read tags", if anything. */
    juce::String rereadNoteText() const;
    /** Milliseconds on a monotonic clock, by which a "Re-read tags" is judged to wait on its drive; tests step it. */
    std::function<double()> clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    /** Says that the drive doesn't answer while the reads of the latest "Re-read tags" have brought nothing for the
        patience; a timer calls it while one is under way (a test that steps the clock calls it after each step). */
    void lookAtTheReread();
    /** Runs the analysis of the track again. */
    void redetect();

    /** The key box's item id for a stored key: 2n for nA, 2n + 1 for nB, 1 (Unknown) otherwise. */
    static int keyItemId (const juce::String& key);
    /** The key code of an item id; empty for Unknown. */
    static juce::String keyCodeForItem (int itemId);
    /** The longest text a tag field holds and edits whole as the sheet opens. A longer text's field shows its
        opening, read only, with a note of how long the whole is, until a double-click on it asks for the whole
        (`showWholeText`): a DJ sees a booklet for what it is before editing it. */
    static constexpr int longestEditableText = 2000;

    /** The tempo a BPM text asks for: none for an empty text, the value clamped to 1..1000 for a positive
        number ("," read as "."), no answer for anything else. */
    static std::optional<std::optional<double>> parseBpmText (const juce::String& text);

    // --- Parts, for the screen's and the tests' use -------------------------------------------------------
    const juce::String& shownTrackId() const noexcept { return trackId; }
    BeatGridEditor& beatGridEditor() noexcept { return beatGrid; }
    HotCuePads& hotCuePads() noexcept { return hotCues; }
    juce::TextEditor& bpmField() noexcept { return bpmEditor; }
    LongTextEditor& tagField (TagId id) noexcept;
    juce::ComboBox& keyField() noexcept { return keyBox; }
    juce::HyperlinkButton& sourceLinkButton() noexcept { return sourceLink; }
    /** The small button with the given name: "½", "2×", "−", "+", "|<", "<", ">", ">|". */
    juce::Button* smallButton (const juce::String& name) noexcept;
    juce::Button& redetectButton() noexcept { return redetectBtn; }
    juce::Button& rereadButton() noexcept { return rereadBtn; }
    juce::Button& doneButton() noexcept { return doneBtn; }
    /** Puts the whole stored text into a field that shows only its opening, for editing: what a double-click on
        the field does. */
    void showWholeText (TagId id);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    struct DoubleClickListener final : juce::MouseListener
    {
        std::function<void()> onDoubleClick;
        void mouseDoubleClick (const juce::MouseEvent&) override { onDoubleClick(); }
    };

    struct TagField
    {
        juce::String label;
        TagId trackField;
        DoubleClickListener doubleClicks; // before the editor, which keeps a pointer to it
        LongTextEditor editor;
        // What the editor held when the sheet filled it or last stored it: an editor whose text still equals it was
        // not edited, and stores nothing.
        juce::String heldText;
        bool holdsWhole = true;   // false: the editor shows the opening of a longer text, read only
        bool wholeAsked = false;  // a double-click asked for the whole of a longer text, until "Re-read tags"
        juce::String openingNote; // painted beside an opening: how to see the whole
        int column = 0, row = 0, span = 1;
    };

    /** What a "Re-read tags" read off the message thread. */
    struct TagsRead;
    void tagsRead (const TagsRead& read);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void setIfIdle (juce::TextEditor& editor, const juce::String& text, bool force);
    void showIfIdle (TagField& field, const juce::String& stored, bool force);
    void show (TagField& field, const juce::String& text, bool whole);
    void tagEdited (TagField& field);
    void keyChosen();
    void openSourceLink();
    void paintHeader (juce::Graphics& g, const tarnwick::Track& track, const Layout& layout);
    void paintStemLine (juce::Graphics& g, const tarnwick::Track& track, juce::Rectangle<float> row);
    juce::String bpmText (const tarnwick::Track& track) const;

    AppState& app;
    juce::String trackId;
    bool dirty = false; // a tag field changed since the last commit
    BeatGridEditor beatGrid;
    juce::TextEditor bpmEditor;
    std::vector<std::unique_ptr<juce::TextButton>> smallButtons;
    juce::ComboBox keyBox;
    std::vector<std::unique_ptr<TagField>> fields;
    juce::HyperlinkButton sourceLink;
    juce::String sourceAddress;
    HotCuePads hotCues;
    juce::TextButton redetectBtn, rereadBtn, doneBtn;
    juce::String tagsNotRead;
    // The reads of "Re-read tags": each on a thread of its own, which nothing here waits for.
    tarnwick::platform::ThreadsOfTheirOwn tagReads {"the information sheet's tag reads", 0};
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    juce::uint32 latestReread = 0; // the number of the latest "Re-read tags": only its read is applied
    bool rereadUnderWay = false;   // the latest has not come back
    // The reads the latest has made that came back, and when that count last moved.
    std::shared_ptr<std::atomic<std::uint64_t>> latestRereadReads = std::make_shared<std::atomic<std::uint64_t>> (0);
    tarnwick::DriveAnswerWatch rereadDrive;
    HelpButton help {"library"};
    ArtworkArrivals artworkArrivals {*this}; // the track's picture is decoded after the first paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackInfoSheet)
};
