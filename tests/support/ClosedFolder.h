// A folder the program may not enter, as a user finds another user's folder, for tests that run as root too: while a
// ClosedFolder lives the folder has no permissions, and the calling thread acts as a user other than root (a thread's
// user is its own when set by the system call itself: the test's other threads, and the program it starts, keep
// theirs).
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::test
{
class ClosedFolder final
{
public:
    /** Takes every permission off `folder`; a thread of root acts as the user "nobody" meanwhile. */
    explicit ClosedFolder (const juce::File& folder);
    /** Gives the thread its user back and the folder its permissions. */
    ~ClosedFolder();

    /** False when the folder could not be closed to this thread (its permissions, or the thread's user, would not
        change): the test then shows nothing. */
    bool isClosed() const noexcept { return closed; }

private:
    juce::File folder;
    bool closed = false;
    bool userChanged = false;

    JUCE_DECLARE_NON_COPYABLE (ClosedFolder)
};
} // namespace tarnwick::test
