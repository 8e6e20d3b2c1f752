// The "Get info" sheet of one library track, shown by the library screen over the whole window: artwork,
// title, licence, stem state and source link, and the controls that correct a track by hand: tags, tempo,
// first beat, key, hot cues and the beat grid. It keeps no copy of the track: every operation looks it up
// by id, edits it in place and saves the library. It closes only by calling `onClose`. Message thread only.
#pragma once

#include "app/AppState.h"
#include "ui/library/BeatGridEditor.h"
#include "ui/library/HotCuePads.h"
#include "ui/library/drawing/ArtworkArrivals.h"
#include "ui/theme/HelpButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TrackInfoSheet final : public juce::Component, private juce::ChangeListener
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
    };
    static Layout layoutFor (int width, int height);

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

    /** Reads the tags and the picture from the file again, replacing what the file has; a file that is missing or
        that the system won't let the program read replaces nothing, and the sheet says why beside its buttons. */
    void rereadTags();
    /** What the sheet says of the last "Re-read tags" that couldn't read the file; empty otherwise. */
    const juce::String& tagsNotReadText() const noexcept { return tagsNotRead; }
    /** Runs the analysis of the track again. */
    void redetect();

    /** The key box's item id for a stored key: 2n for nA, 2n + 1 for nB, 1 (Unknown) otherwise. */
    static int keyItemId (const juce::String& key);
    /** The key code of an item id; empty for Unknown. */
    static juce::String keyCodeForItem (int itemId);
    /** What a tag field or the header shows of a stored text. A text editor lays out all it holds, line by line, on
        every change, so a booklet of liner notes pasted into a comment would hold the window for seconds: a text
        of at most `longestWholeText` characters is shown whole; a longer one shows its first line, cut at that
        many characters, followed by `restMarker`, which stands for the rest of the text. */
    static constexpr int longestWholeText = 400;
    static constexpr juce::juce_wchar restMarker = 0x2026; // …
    struct ShownText
    {
        juce::String shown;      // what the field holds
        juce::String hiddenRest; // what follows in the stored text; empty when the whole text is shown
    };
    static ShownText shownText (const juce::String& stored);
    /** The stored text a field's text gives: where the marker is still in it, the rest of the text the field did
        not show takes its place (an edit of the start keeps the rest, text typed after the marker goes after the
        rest); without the marker (all of it selected and typed over) the field's text is the whole. */
    static juce::String storedText (const juce::String& fieldText, const juce::String& hiddenRest);

    /** The tempo a BPM text asks for: none for an empty text, the value clamped to 1..1000 for a positive
        number ("," read as "."), no answer for anything else. */
    static std::optional<std::optional<double>> parseBpmText (const juce::String& text);

    // --- Parts, for the screen's and the tests' use -------------------------------------------------------
    const juce::String& shownTrackId() const noexcept { return trackId; }
    BeatGridEditor& beatGridEditor() noexcept { return beatGrid; }
    HotCuePads& hotCuePads() noexcept { return hotCues; }
    juce::TextEditor& bpmField() noexcept { return bpmEditor; }
    juce::TextEditor& tagField (TagId id) noexcept;
    juce::ComboBox& keyField() noexcept { return keyBox; }
    juce::HyperlinkButton& sourceLinkButton() noexcept { return sourceLink; }
    /** The small button with the given name: "½", "2×", "−", "+", "|<", "<", ">", ">|". */
    juce::Button* smallButton (const juce::String& name) noexcept;
    juce::Button& redetectButton() noexcept { return redetectBtn; }
    juce::Button& rereadButton() noexcept { return rereadBtn; }
    juce::Button& doneButton() noexcept { return doneBtn; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    struct TagField
    {
        juce::String label;
        TagId trackField;
        juce::TextEditor editor;
        juce::String hiddenRest; // of the stored text, what the editor does not hold (see shownText)
        int column = 0, row = 0, span = 1;

        /** The text of the track that the field's text stands for. */
        juce::String storedText() const { return TrackInfoSheet::storedText (editor.getText(), hiddenRest); }
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void setIfIdle (juce::TextEditor& editor, const juce::String& text, bool force);
    void showIfIdle (TagField& field, const juce::String& stored, bool force);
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
    HelpButton help {"library"};
    ArtworkArrivals artworkArrivals {*this}; // the track's picture is decoded after the first paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackInfoSheet)
};
