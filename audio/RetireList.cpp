#include "audio/RetireList.h"

namespace tarnwick
{
RetireList::RetireList (IsReleasable isReleasableCheck)
    : isReleasable (std::move (isReleasableCheck))
{
}

RetireList::~RetireList()
{
    stopTimer();
    releaseAll();
}

void RetireList::retire (juce::int64 callbackCountNow, std::shared_ptr<void> object, std::function<void()> onRelease)
{
    entries.push_back ({callbackCountNow, std::move (object), std::move (onRelease)});
    startTimer (pollIntervalMs);
}

void RetireList::releaseReleasable()
{
    // Entries are released in the order they were retired; taking them out first keeps the list consistent
    // if a release action retires something again.
    std::vector<Entry> releasable;

    for (auto it = entries.begin(); it != entries.end();)
    {
        if (isReleasable (it->callbackCountAtRetire))
        {
            releasable.push_back (std::move (*it));
            it = entries.erase (it);
        }
        else
        {
            ++it;
        }
    }

    for (auto& entry : releasable)
        release (entry);

    if (entries.empty())
        stopTimer();
}

void RetireList::releaseAll()
{
    auto all = std::move (entries);
    entries.clear();

    for (auto& entry : all)
        release (entry);

    stopTimer();
}

void RetireList::release (Entry& entry)
{
    if (entry.onRelease)
        entry.onRelease();

    entry.object.reset();
}

void RetireList::timerCallback()
{
    releaseReleasable();
}
} // namespace tarnwick
