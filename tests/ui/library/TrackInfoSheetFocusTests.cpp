// The information sheet in a window of its own on the display, typed into and clicked through its window:
// the field being typed in keeps its focus and its text while the library changes around it (another track
// edited, a track imported, the shown track edited elsewhere), and "Re-read tags" replaces it with what the
// file says, whether a click on the button took the focus or the field still has it. Another test's window on the
// shared display would take the focus: the suite's name ends in "Focus", so it runs while no other test does.
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "ui/library/TrackInfoSheet.h"
#include "ui/library/support/LibraryRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
bool sheetFocusTestsHaveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** The sheet of track "f1", whose file's tags name "File Title" by "File Artist", in a window on the display. */
struct WindowedSheet
{
    WindowedSheet()
    {
        taggedFile = juce::File (rig.addTrack ("f1", "Stored Title").path);
        rig.addTrack ("f2", "Other Track");
        EXPECT_TRUE (writeAudioFile (taggedFile, makeSine (330.0, 4.0, 44100.0, 2, 0.2f), 44100.0, FixtureFormat::wav,
                                     16, {{"INAM", "File Title"}, {"IART", "File Artist"}}));
        rig.start();

        sheet = std::make_unique<TrackInfoSheet> (rig.app(), "f1");
        sheet->setBounds (0, 0, TrackInfoSheet::defaultWidth, TrackInfoSheet::defaultHeight);
        sheet->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        sheet->setVisible (true);
        shown = pumpUntil ([this] { return sheet->isShowing() && sheet->getPeer() != nullptr; });
    }

    ~WindowedSheet()
    {
        sheet.reset();
        pumpFor (10);
    }

    /** Gives the field (the BPM's or a tag's) the keyboard focus and types over its whole text, key by key, through
        the window. */
    template <typename Field>
    bool typeInto (Field& field, const juce::String& text)
    {
        field.grabKeyboardFocus();
        if (!pumpUntil ([&field] { return field.hasKeyboardFocus (false); }))
            return false;
        auto& peer = *sheet->getPeer();
        peer.handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
        for (const auto character : text)
            peer.handleKeyPress (juce::KeyPress ((int) character, {}, character));
        return field.getText() == text;
    }

    /** A left click of the mouse at a point of the sheet, as the window delivers it. */
    void clickAt (juce::Point<int> position)
    {
        auto& peer = *sheet->getPeer();
        const auto where = position.toFloat();
        const auto source = juce::MouseInputSource::InputSourceType::mouse;
        const auto now = juce::Time::currentTimeMillis();
        peer.handleMouseEvent (source, where, {}, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, now);
        peer.handleMouseEvent (source, where, juce::ModifierKeys::leftButtonModifier,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               now + 10);
        peer.handleMouseEvent (source, where, {}, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, now + 60);
    }

    /** Edits another track, imports a new file and changes the shown track's genre elsewhere, letting each
        change message and the import's analysis arrive. */
    void changeTheLibrary()
    {
        auto& library = rig.app().library;
        library.findTrack ("f2")->title = "Retitled Elsewhere";
        library.save();
        library.dispatchPendingMessages();

        const auto imported = taggedFile.getSiblingFile ("imported" + juce::String (++imports) + ".wav");
        EXPECT_TRUE (writeAudioFile (imported, makeSine (440.0, 2.0, 44100.0), 44100.0));
        EXPECT_EQ (library.importFiles ({imported.getFullPathName()}), 1);
        library.dispatchPendingMessages();
        EXPECT_TRUE (pumpUntil ([&library] { return library.analysesRunning == 0; }));

        library.findTrack ("f1")->genre = "House";
        library.save();
        library.dispatchPendingMessages();
    }

    LibraryRig rig;
    juce::File taggedFile;
    std::unique_ptr<TrackInfoSheet> sheet;
    bool shown = false;
    int imports = 0;
};
} // namespace

TEST (TrackInfoSheetFocus, AFocusedFieldKeepsItsTypedTextThroughLibraryChangesButNotThroughReReadTags)
{
    if (!sheetFocusTestsHaveDisplay())
        GTEST_SKIP() << "needs a display";

    WindowedSheet f;
    ASSERT_TRUE (f.shown);
    auto& bpm = f.sheet->bpmField();
    auto& artist = f.sheet->tagField (TrackInfoSheet::TagId::artist);
    auto& genre = f.sheet->tagField (TrackInfoSheet::TagId::genre);
    auto& title = f.sheet->tagField (TrackInfoSheet::TagId::title);

    // A tempo being typed reaches the track only when committed: the library's changes must leave it alone.
    ASSERT_TRUE (f.typeInto (bpm, "97.5"));
    f.changeTheLibrary();
    EXPECT_EQ (genre.getText(), "House") << "the library change refreshed the fields nobody is typing in";
    EXPECT_EQ (f.rig.app().library.tracks.size(), 3u);
    EXPECT_TRUE (bpm.hasKeyboardFocus (false));
    EXPECT_EQ (bpm.getText(), "97.5");
    EXPECT_EQ (f.rig.storedTrack ("f1").bpm, 120.0);

    // "Re-read tags" while the field still has the focus (the button pressed without taking it) overwrites
    // every field, the one being typed in too, and commits nothing of it.
    f.sheet->rereadButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&title] { return title.getText() == "File Title"; }));
    EXPECT_TRUE (bpm.hasKeyboardFocus (false));
    EXPECT_EQ (bpm.getText(), "120.00");
    EXPECT_EQ (artist.getText(), "File Artist");
    EXPECT_EQ (f.rig.storedTrack ("f1").bpm, 120.0);

    // A tag being typed reaches the track at once and is kept through the same changes.
    ASSERT_TRUE (f.typeInto (artist, "Typed Artist"));
    ASSERT_TRUE (pumpUntil ([&f] { return f.rig.track ("f1").artist == "Typed Artist"; }));
    f.changeTheLibrary();
    EXPECT_TRUE (artist.hasKeyboardFocus (false));
    EXPECT_EQ (artist.getText(), "Typed Artist");

    // A click on "Re-read tags" in the window takes the focus (the field commits as it loses it), then the
    // file's tags win; what the file doesn't have stays.
    f.clickAt (f.sheet->rereadButton().getBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([&f] { return !f.sheet->readingTags(); }));
    EXPECT_FALSE (artist.hasKeyboardFocus (false));
    EXPECT_EQ (artist.getText(), "File Artist");
    EXPECT_EQ (genre.getText(), "House");
    const auto stored = f.rig.storedTrack ("f1");
    EXPECT_EQ (stored.artist, "File Artist");
    EXPECT_EQ (stored.title, "File Title");
    EXPECT_EQ (stored.genre, "House");
}

TEST (TrackInfoSheetFocus, AFocusedFieldNobodyTypedInStoresNothingOverAChangeMadeElsewhere)
{
    if (!sheetFocusTestsHaveDisplay())
        GTEST_SKIP() << "needs a display";

    WindowedSheet f;
    ASSERT_TRUE (f.shown);
    auto& genre = f.sheet->tagField (TrackInfoSheet::TagId::genre);
    genre.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&genre] { return genre.hasKeyboardFocus (false); }));

    // The analysis or the table changes the genre while the DJ only clicked into its field.
    f.rig.app().library.findTrack ("f1")->genre = "House";
    f.rig.app().library.save();
    f.rig.app().library.dispatchPendingMessages();

    f.clickAt ({4, 4}); // the sheet itself takes the focus; the field's loss of it commits in a posted message
    pumpPending();
    EXPECT_FALSE (genre.hasKeyboardFocus (false));
    EXPECT_EQ (f.rig.storedTrack ("f1").genre, "House");
    EXPECT_EQ (genre.getText(), "House");
}
