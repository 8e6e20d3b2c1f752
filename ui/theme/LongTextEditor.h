// A plain-text field for texts of any length, from a year to a whole booklet of liner notes: the information sheet's
// tag fields use it. It shapes only the pieces of text that show, so opening, typing and painting cost about the same
// in 150 KB on one line as in a short title; what it is given it keeps character for character until the user edits
// it. A line break (CR, LF or CRLF) is one character to the keys. As the framework's editor, it takes text composed by
// an input method, gives screen readers its text, and a multi-line field shows a scroll bar while its text is longer
// than the field shows. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class LongTextEditor final : public juce::Component, public juce::TextInputTarget, private juce::Timer
{
public:
    LongTextEditor();
    ~LongTextEditor() override;

    // --- The text ---------------------------------------------------------------------------------------------------
    /** Replaces the whole text, the caret at its end, forgetting the undo history. */
    void setText (const juce::String& newText, bool sendChangeMessage = true);
    juce::String getText() const;
    juce::String getTextInRange (const juce::Range<int>& range) const override;
    int getTotalNumChars() const override { return (int) text.size(); }
    bool isEmpty() const noexcept { return text.empty(); }

    /** Replaces the selection with the text, as typing or a paste does (restrictions and line rules applied). */
    void insertTextAtCaret (const juce::String& newText) override;

    // --- Caret and selection, in characters (code points) -----------------------------------------------------------
    int getCaretPosition() const override { return caret; }
    /** Moves the caret, dropping the selection; a position inside a CRLF goes before it. */
    void setCaretPosition (int position);
    juce::Range<int> getHighlightedRegion() const override;
    /** Selects from the region's start to its end, where the caret goes. */
    void setHighlightedRegion (const juce::Range<int>& region) override;
    juce::String getHighlightedText() const { return getTextInRange (getHighlightedRegion()); }

    // --- Where the text shows, in this component's coordinates -------------------------------------------------------
    // Text far from what shows is not laid out, so it has no place: its caret rectangle and bounds are empty.
    juce::Rectangle<int> getCaretRectangleForCharIndex (int index) const override;
    juce::RectangleList<int> getTextBounds (juce::Range<int> range) const override;
    /** The character nearest to a point of this component. */
    int getTextIndexAt (juce::Point<int> position) const;
    int getCharIndexForPoint (juce::Point<int> point) const override { return getTextIndexAt (point); }

    // --- Input methods ----------------------------------------------------------------------------------------------
    /** False in a read-only or disabled field. */
    bool isTextInputActive() const override;
    /** Underlines the text an input method is composing, until it ends the composition. */
    void setTemporaryUnderlining (const juce::Array<juce::Range<int>>& regions) override;
    void setKeyboardType (VirtualKeyboardType type) noexcept { keyboardType = type; }
    VirtualKeyboardType getKeyboardType() override { return keyboardType; }

    // --- Screen readers ---------------------------------------------------------------------------------------------
    /** Editable text, or static text while the field is read only; it reads only the characters asked for. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // --- What it looks like and takes -------------------------------------------------------------------------------
    /** Multi-line fields wrap their lines at the field's width and scroll up and down; a single-line field shows its
        text on one row, a line break as a gap, and scrolls sideways. */
    void setMultiLine (bool shouldBeMultiLine);
    bool isMultiLine() const noexcept { return multiLine; }
    void setReadOnly (bool shouldBeReadOnly);
    bool isReadOnly() const noexcept { return readOnly; }
    void setFont (const juce::Font& newFont);
    void setTextColour (juce::Colour colour);
    void setHighlightColour (juce::Colour colour);
    void setTextToShowWhenEmpty (const juce::String& placeholder, juce::Colour colour);
    /** Room between the border and the text. */
    void setIndents (int left, int top);
    void setBorder (juce::BorderSize<int> newBorder);
    juce::BorderSize<int> getBorder() const noexcept { return border; }
    /** At most `maxLength` characters (none when 0), each of `allowedCharacters` (any when empty). */
    void setInputRestrictions (int maxLength, const juce::String& allowedCharacters = {});

    // --- Told to the owner ------------------------------------------------------------------------------------------
    std::function<void()> onTextChange; // after each edit by the user, at once
    std::function<void()> onReturnKey;
    std::function<void()> onEscapeKey;
    std::function<void()> onFocusLost; // in a later message, as the framework's editor tells it

    // --- The keys' actions, for key handling and tests ---------------------------------------------------------------
    bool moveCaretLeft (bool wholeWords, bool selecting);
    bool moveCaretRight (bool wholeWords, bool selecting);
    bool moveCaretUp (bool selecting);
    bool moveCaretDown (bool selecting);
    bool pageUp (bool selecting);
    bool pageDown (bool selecting);
    /** Moves the caret up (negative) or down by `pixels` from where it shows; to its line's start or end when no row
        lies that way. */
    bool moveCaretByPixels (int pixels, bool selecting);
    bool moveCaretToTop (bool selecting);
    bool moveCaretToEnd (bool selecting);
    bool moveCaretToStartOfLine (bool selecting);
    bool moveCaretToEndOfLine (bool selecting);
    bool deleteBackwards (bool wholeWords);
    bool deleteForwards (bool wholeWords);
    bool copyToClipboard();
    bool cutToClipboard();
    bool pasteFromClipboard();
    bool selectAll();
    bool undo();
    bool redo();
    bool scrollUp();
    bool scrollDown();

    /** How many pieces of text have been shaped since the editor was made: a measure of its layout work. */
    int shapedPieceCount() const noexcept { return piecesShaped; }

    // --- Component ---------------------------------------------------------------------------------------------------
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void enablementChanged() override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

private:
    class FieldScrollBar;
    class TextForScreenReaders;

    /** A stretch of text shaped as one: a line, or a part of a long line cut after a space. The line break that
        ends a line belongs to its last piece and is never shaped. */
    struct Piece
    {
        int start = 0, length = 0, breakLength = 0;
        // Shaped when first needed, also by a question that changes nothing else.
        mutable std::optional<juce::detail::ShapedText> shaped;
        mutable float extent = -1.0f; // height in a multi-line field, width in a single-line one; < 0 until shaped

        int end() const noexcept { return start + length + breakLength; }
    };

    struct Edit
    {
        int start = 0;
        std::u32string removed, inserted;
        int caretBefore = 0, selectionAnchorBefore = 0;
    };

    // text and pieces
    void replace (int start, int end, std::u32string inserted, bool typing);
    void applyWithoutHistory (int start, int end, const std::u32string& inserted);
    void rebuildPieces (int fromPiece, int fromCharacter);
    size_t pieceAt (int position) const;
    const Piece& shapedPiece (size_t index) const;
    float lineHeight() const;

    // positions
    int normalised (int position) const;
    int previousCaretStop (int position) const;
    int nextCaretStop (int position) const;
    int wordBreakBefore (int position) const;
    int wordBreakAfter (int position) const;
    void moveCaretTo (int position, bool selecting);
    juce::Rectangle<float> textArea() const;
    std::optional<juce::Point<float>> pieceOrigin (size_t index) const;
    juce::Rectangle<float> caretBoundsInPiece (size_t index, int position) const;
    juce::Range<int> rowAround (int position) const;

    // view
    void scrollToShowCaret();
    void scrollBy (float distance);
    void showTheEnd();
    void keepTheEndInView();
    void caretMoved();
    void timerCallback() override;
    void inputStateChanged();
    void tellScreenReaders (juce::AccessibilityEvent event);

    // scroll bar
    void refreshEstimate() const;
    double estimatedTopOfView() const;
    void updateScrollBar();
    void showFromScrollBar (double top);

    std::u32string text;
    std::vector<Piece> pieces;
    int caret = 0, selectionAnchor = 0;
    std::vector<Edit> undoStack, redoStack;
    bool lastEditWasTyping = false;

    size_t firstShownPiece = 0;
    float firstShownOffset = 0.0f; // how far into the first shown piece the view starts, along the flow
    std::optional<float> preferredCaretX;

    bool multiLine = false, readOnly = false, caretShown = true, hasFocusNow = false;
    juce::Font font;
    juce::Colour textColour {juce::Colours::white}, highlightColour {juce::Colours::blue.withAlpha (0.5f)};
    juce::String placeholder;
    juce::Colour placeholderColour {juce::Colours::grey};
    int leftIndent = 4, topIndent = 4;
    juce::BorderSize<int> border {1};
    int maxLength = 0;
    juce::String allowedCharacters;
    mutable int piecesShaped = 0;

    // The scroll bar sizes the text from the pieces shaped so far and an estimate of the rest from their characters,
    // refined as pieces are shaped, but not while its thumb is dragged: the text then stays where the thumb puts it.
    std::unique_ptr<FieldScrollBar> scrollBar;
    int scrollBarWidth = 0;                   // kept on the right of a multi-line field's text, shown or not
    mutable std::vector<float> pieceTops;     // each piece's top along the flow, and the text's end, as estimated
    mutable bool shapedSinceEstimate = false; // a piece was shaped since pieceTops was estimated
    mutable float estimateCorrection = 0.0f;  // 0 until the first pieces shaped give it
    bool draggingScrollBar = false;

    juce::Array<juce::Range<int>> underlined; // what an input method is composing
    VirtualKeyboardType keyboardType = textKeyboard;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LongTextEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LongTextEditor)
};
