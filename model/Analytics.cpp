#include "model/Analytics.h"

#include <mutex>

namespace Analytics
{
namespace
{
struct InstalledSink
{
    std::mutex lock;
    std::shared_ptr<Sink> sink;
};

InstalledSink& installed()
{
    static InstalledSink instance;
    return instance;
}

// A copy, so the sink stays alive for the call even if another thread replaces it meanwhile.
std::shared_ptr<Sink> currentSink()
{
    auto& state = installed();
    const std::lock_guard<std::mutex> guard (state.lock);
    return state.sink;
}
} // namespace

void setSink (std::shared_ptr<Sink> sink)
{
    auto& state = installed();
    const std::lock_guard<std::mutex> guard (state.lock);
    state.sink.swap (sink);
}

bool isActive()
{
    const auto sink = currentSink();
    return sink != nullptr && sink->isActive();
}

void send (const juce::String& eventName, const juce::NamedValueSet& parameters)
{
    if (const auto sink = currentSink())
        sink->send (eventName, parameters);
}
} // namespace Analytics
