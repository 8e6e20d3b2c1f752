/*
 * Types into a SearchField, presses Escape and checks what onChange reports. JUCE's text editor
 * announces edits through the message queue, so the tests that depend on this pump messages before
 * looking at the result. Calling the editor's onEscapeKey directly skips the queue and shows what
 * happens at once. The remaining tests check the layout around the magnifier and its colour.
 */
#include "ComponentProbe.h"
#include "support/MessagePump.h"
#include "ui/theme/Palette.h"
#include "ui/theme/SearchField.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::pumpFor;
using tarnwick::test::pumpPending;
using tarnwick::test::render;

TEST (SearchField, ReportsTheWholeTextOnEveryEdit)
{
    SearchField field ("Search tracks");
    juce::StringArray reported;
    field.onChange = [&] (const juce::String& text) { reported.add (text); };

    field.editor.insertTextAtCaret ("ab");
    pumpPending();
    field.editor.insertTextAtCaret ("c");
    pumpPending();

    ASSERT_FALSE (reported.isEmpty());
    // Only the first and last reports are fixed. How many arrive in between is left open.
    EXPECT_EQ (reported[reported.size() - 1], "abc");
    EXPECT_EQ (reported[0], "ab");
}

TEST (SearchField, EscapeEmptiesTheFieldAndReportsAnEmptyText)
{
    SearchField field ("Search");
    // Passing false sends no change message, so reports seen later come from the Escape and not
    // from this setup.
    field.editor.setText ("house", false);
    juce::StringArray reported;
    field.onChange = [&] (const juce::String& text) { reported.add (text); };

    field.editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); // the editor posts its Escape
    ASSERT_TRUE (tarnwick::test::pumpUntil ([&] { return !reported.isEmpty(); }));
    EXPECT_EQ (reported[0], "");
    EXPECT_TRUE (field.editor.getText().isEmpty());
    // Undo must not bring "house" back after the field was emptied.
    field.editor.undo();
    EXPECT_TRUE (field.editor.getText().isEmpty()) << "the undo history goes too";

    // Gives change messages still in the queue time to arrive, so that the loop below sees them
    // too.
    pumpFor (50);

    for (const auto& text : reported)
        EXPECT_EQ (text, "") << "any later report is the same empty text";
}

TEST (SearchField, TheEscapeCallbackReportsTheEmptyTextAtOnce)
{
    SearchField field ("Search");
    field.editor.setText ("house", false);
    juce::StringArray reported;
    field.onChange = [&] (const juce::String& text) { reported.add (text); };

    // Calling an empty std::function throws, so the test stops here if the field never set the
    // handler.
    ASSERT_TRUE (field.editor.onEscapeKey != nullptr);
    field.editor.onEscapeKey();
    ASSERT_EQ (reported.size(), 1) << "without waiting for the editor's own change message";
    EXPECT_EQ (reported[0], "");
}

TEST (SearchField, EscapeWithNobodyListeningStillEmpties)
{
    SearchField field ("Search");
    field.editor.setText ("x", false);
    // onChange is left unset here, so the handler has to check it before calling.
    field.editor.onEscapeKey();
    EXPECT_TRUE (field.editor.getText().isEmpty());
}

TEST (SearchField, TheEditorSitsRightOfTheMagnifier)
{
    SearchField field ("Search");
    field.setSize (300, 32);
    // The magnifier keeps the first 26 pixels, which leaves 300 - 26 = 274 for the editor.
    EXPECT_EQ (field.editor.getBounds(), juce::Rectangle<int> (26, 0, 274, 32));
    EXPECT_TRUE (field.editor.isVisible());
    EXPECT_EQ (field.getNumChildComponents(), 1);
    EXPECT_EQ (field.editor.getTextToShowWhenEmpty(), "Search");

    // 10 - 26 would be negative; the width must stop at 0.
    field.setSize (10, 32);
    EXPECT_EQ (field.editor.getWidth(), 0);
}

TEST (SearchField, MagnifierIsDrawnInTheDimTextColour)
{
    SearchField field ("Search");
    field.setSize (200, 30);
    const auto image = render (field);
    int dimPixels = 0;

    // Only the first 20 columns are searched. The editor starts at 26, so its placeholder text
    // cannot add to the count.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            if (image.getPixelAt (x, y) == Theme::textDim)
                ++dimPixels;

    EXPECT_GT (dimPixels, 10);
}
} // namespace
