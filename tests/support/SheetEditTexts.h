// Texts a DJ meets in the information sheet's fields, longer than a line: the credits of a compilation pasted into
// a comment, a title with every edition in it, a comment whose first line holds an ellipsis of its own, and a comment
// as a DJ types it (plain words, lower case). The tests that edit them expect each stored text to change by exactly
// the DJ's edit and nothing else.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::test
{
/** `words` repeated, joined by spaces, cut to exactly `length` characters. */
inline juce::String sheetFiller (const juce::String& words, int length)
{
    juce::String text;
    while (text.length() < length)
        text << (text.isEmpty() ? "" : " ") << words;
    return text.substring (0, length);
}

/** 897 characters of credits on lines of their own, ending with the year and a full stop. */
inline juce::String sheetCreditsComment()
{
    const juce::String head = "Written by Mara Vale and Tom Reed\n"
                              "Produced by Tom Reed for Saltmarsh Records\n"
                              "Vocals: Mara Vale\nBass: Ines Okafor\nDrums: Pete Sandoval\n"
                              "Additional keys and strings arranged by June Halloran\n";
    const juce::String tail = "\nMixed at Harbour Sound, mastered at The Cutting Room, 2019.";
    return head + "Thanks to " +
           sheetFiller ("the ballroom staff, the night bus drivers, everyone on the guest list,",
                        897 - head.length() - tail.length() - 10) +
           tail;
}

/** A 501-character title on one line, every edition and version named. */
inline juce::String sheetLongTitle()
{
    return sheetFiller ("Harbour Lights (Extended Club Mix) [Remastered] Deluxe Anniversary Bonus Disc Edition", 501);
}

/** A first line that holds an ellipsis of its own, and four more lines. */
inline juce::String sheetCommentWithItsOwnEllipsis()
{
    return juce::String (juce::CharPointer_UTF8 ("Saltmarsh Records presents\xe2\x80\xa6 the long-awaited second album "
                                                 "from The Archivists, recorded over one winter in a borrowed "
                                                 "ballroom with two microphones and a tape machine \xe2\x80\xa6\n")) +
           "Side A: the ballroom sessions, first takes only.\n"
           "Side B: the night bus demos, as they were found on the cassette.\n"
           "Liner notes by June Halloran, photographs by Ines Okafor.\n" +
           sheetFiller ("Catalogue SALT 0042, first pressing on clear vinyl", 160);
}

/** 520 characters of lower-case words and spaces, as a DJ types a long comment key by key. */
inline juce::String sheetTypedComment()
{
    return sheetFiller ("long intro drums from bar seventeen then a breakdown before the second drop", 520);
}
} // namespace tarnwick::test
