// Revealing a file goes through one replaceable function, so screens can be tested without a file manager.
#include "platform/RevealFile.h"

#include <gtest/gtest.h>

// Nests two scoped revealers that record file names in separate lists, so each list shows which
// revealer was in force at each call. The name with quotes and `$(here)` must arrive unaltered.
TEST (RevealFile, AScopedRevealerReceivesTheFileAndGivesWayToThePreviousOneWhenItEnds)
{
    juce::StringArray outer, inner;
    tarnwick::platform::ScopedFileRevealer outerRevealer ([&outer] (const juce::File& f)
                                                          { outer.add (f.getFileName()); });
    {
        tarnwick::platform::ScopedFileRevealer innerRevealer ([&inner] (const juce::File& f)
                                                              { inner.add (f.getFileName()); });
        tarnwick::platform::revealFile (juce::File ("/music/it's $(here); \"quoted\".flac"));
    }
    // The inner revealer went with its block, so this call must reach the outer list.
    tarnwick::platform::revealFile (juce::File ("/music/second.wav"));

    EXPECT_EQ (inner.joinIntoString ("|"), "it's $(here); \"quoted\".flac");
    EXPECT_EQ (outer.joinIntoString ("|"), "second.wav");
}
