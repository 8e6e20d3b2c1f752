// Keeps objects that the audio thread may still be using after a hand-over wait gave up (a callback stuck in
// a slow plug-in, a device that stopped calling back): each is freed on the message thread only once the
// engine reports that the callbacks have moved past it.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarnwick
{
class RetireList final : private juce::Timer
{
public:
    /** Tells whether an object retired when the callback counter stood at the given value can be freed. */
    using IsReleasable = std::function<bool (juce::int64 callbackCountAtRetire)>;

    explicit RetireList (IsReleasable isReleasable);
    ~RetireList() override;

    /** Message thread. Keeps `object` alive, and runs `onRelease` just before letting it go, until it is
        releasable; checks again every pollIntervalMs on the message thread. */
    void retire (juce::int64 callbackCountNow, std::shared_ptr<void> object, std::function<void()> onRelease = {});

    /** Message thread. Frees every entry that is releasable now. */
    void releaseReleasable();

    /** Message thread. Frees everything, for when no callback can run any more. */
    void releaseAll();

    size_t size() const noexcept { return entries.size(); }

    static constexpr int pollIntervalMs = 20;

private:
    struct Entry
    {
        juce::int64 callbackCountAtRetire = 0;
        std::shared_ptr<void> object;
        std::function<void()> onRelease;
    };

    void timerCallback() override;
    static void release (Entry& entry);

    IsReleasable isReleasable;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RetireList)
};
} // namespace tarnwick
