// The usage statistics as every layer sees them: whether they are on, and sending one event.
// The statistics service installs itself as the sink at start-up; until it does, statistics are off
// and events go nowhere. Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace Analytics
{
/** Where events go; the statistics service implements it, tests record with it. */
class Sink
{
public:
    virtual ~Sink() = default;
    /** True when the user allows statistics, this run permits them and the service is configured. */
    virtual bool isActive() = 0;
    /** Queues one event and returns at once; reports no failure. */
    virtual void send (const juce::String& eventName, const juce::NamedValueSet& parameters) = 0;
};

/** Replaces the process-wide sink (null turns statistics off). */
void setSink (std::shared_ptr<Sink> sink);

bool isActive();
void send (const juce::String& eventName, const juce::NamedValueSet& parameters);
} // namespace Analytics
