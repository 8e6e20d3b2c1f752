// The usage statistics service: reads the user's switch and what this run permits, keeps the anonymous
// client id, and posts every event as one JSON request on a one-thread pool. `Analytics::init` installs
// it behind `Analytics::isActive` and `Analytics::send` (model/Analytics.h), through which every layer
// reports its events.
#pragma once

#include "app/RequestCanceller.h"
#include "model/Analytics.h"
#include "platform/WorkerStop.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

namespace Analytics
{
// Settings keys. The measurement id and API secret belong to whoever runs the statistics service; while
// either is empty the build sends nothing.
inline constexpr const char* enabledKey = "analytics.enabled";
inline constexpr const char* clientIdKey = "analytics.clientId";
inline constexpr const char* measurementIdKey = "analytics.measurementId";
inline constexpr const char* apiSecretKey = "analytics.apiSecret";
inline constexpr const char* endpointKey = "analytics.endpoint";

/** The service's base address when the settings name none; requests go to its "/mp/collect". */
inline constexpr const char* defaultEndpoint = "https://www.google-analytics.com";

inline constexpr int drainTimeoutMs = 1500;
inline constexpr int connectionTimeoutMs = 6000;

/** What every request of one run is sent with. Published whole by `init` before the first event and
    never changed afterwards, so that any thread can read it without a lock. */
struct Session
{
    juce::String clientId;
    juce::int64 sessionStartSeconds = 0; // since 1970-01-01 UTC
    juce::String measurementId;
    juce::String apiSecret; // never printed
    juce::String endpoint;  // base address without a trailing slash; empty when the setting was unusable
};

/** The process-wide statistics state (`Analytics::state`). The flags are written on the message thread
    and read from any thread. */
class State final
{
public:
    State();
    ~State();

    /** Where "analytics.enabled" is written. Message thread only. */
    juce::PropertiesFile* settings = nullptr;

    std::atomic<bool> enabled {false}; // the user's switch
    std::atomic<bool> allowed {true};  // this run's environment permits statistics
    std::atomic<bool> debug {false};   // validation path and a printed line per request

    /** Null before `init`. Any thread. */
    std::shared_ptr<const Session> session() const { return currentSession.load(); }
    void publish (std::shared_ptr<const Session> newSession) { currentSession.store (std::move (newSession)); }

    juce::String clientId() const;
    juce::int64 sessionStartSeconds() const;

    /** Aborts the request in flight when the process ends. Declared before the pool, whose jobs use it. */
    RequestCanceller runningRequest;

    /** Runs the requests one after another, in the order they were queued. */
    tarnwick::platform::WorkerPool pool;

private:
    std::atomic<std::shared_ptr<const Session>> currentSession;

    JUCE_DECLARE_NON_COPYABLE (State)
};

/** The process-wide state, created on first use. */
State& state();

/** Where the service reads the time. Either function may be empty, which means the system's clock. */
struct Clock
{
    /** Seconds since 1970-01-01 UTC: the session id and the time part of a new client id. */
    std::function<juce::int64()> secondsSinceEpoch;
    /** A steady millisecond counter: the time limit of the shut-down drain. */
    std::function<double()> milliseconds;
};

/** Replaces the clock; `setClock ({})` goes back to the system's. For tests, on the message thread while
    no `init` or `drainPool` runs. */
void setClock (Clock clock);

/** Reads the environment switches and the settings, creates and saves the client id when there is none,
    starts the session, installs the service as the statistics sink and sends "app_open". Message thread;
    the settings file must outlive the service or be released with `detach`. */
void init (juce::PropertiesFile& settings);

/** The settings named a measurement id, an API secret and a usable address (`init` has run). */
bool isConfigured();

/** The user's switch: switching off while active sends "analytics_off" first; the choice is saved at
    once. Message thread. */
void setEnabled (bool shouldBeEnabled);

/** The request body of one event as one line of JSON. */
juce::String buildPayload (const juce::String& clientId, juce::int64 sessionStartSeconds, const juce::String& eventName,
                           const juce::NamedValueSet& parameters, const juce::String& version,
                           const juce::String& operatingSystem);

/** The object { "value": text } of a user property. */
juce::var userProperty (const juce::String& value);

/** Shut-down: waits up to 1500 ms for the queued and running requests, then drops those not started.
    A request still running is not interrupted. */
void drainPool();

/** Forgets the settings file and uninstalls the sink: nothing is sent until the next `init`. For the
    owner of the settings file, before it destroys it. */
void detach();

/** The platform's name as sent with every event: "linux", "windows" or "macos". */
juce::String operatingSystemName();

/** A new anonymous installation id: a random unsigned 32-bit number, a point, and the seconds since
    1970-01-01 UTC, both in decimal. */
juce::String newClientId();
} // namespace Analytics
