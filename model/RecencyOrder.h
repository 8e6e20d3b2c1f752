// The order in which keys of a cache were last used, oldest first, for the caches that drop what was used
// least recently once they pass their bound (the library's waveforms, the artwork cache's pictures).
// Touching, erasing and finding the oldest take constant time. Message thread only, like its owners.
#pragma once

#include <juce_core/juce_core.h>

#include <list>
#include <optional>
#include <unordered_map>

namespace tarnwick
{
class RecencyOrder final
{
public:
    /** The key becomes the most recently used. */
    void touch (const juce::String& key)
    {
        if (const auto found = positions.find (key); found != positions.end())
        {
            order.splice (order.end(), order, found->second);
            return;
        }
        order.push_back (key);
        positions.emplace (key, std::prev (order.end()));
    }

    void erase (const juce::String& key)
    {
        if (const auto found = positions.find (key); found != positions.end())
        {
            order.erase (found->second);
            positions.erase (found);
        }
    }

    /** The least recently used key, if any. */
    std::optional<juce::String> oldest() const
    {
        if (order.empty())
            return std::nullopt;
        return order.front();
    }

    bool contains (const juce::String& key) const { return positions.count (key) > 0; }
    std::size_t size() const { return order.size(); }
    void clear()
    {
        order.clear();
        positions.clear();
    }

private:
    std::list<juce::String> order; // oldest first
    std::unordered_map<juce::String, std::list<juce::String>::iterator> positions;
};
} // namespace tarnwick
