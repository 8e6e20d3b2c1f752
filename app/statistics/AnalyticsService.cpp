#include "app/statistics/AnalyticsService.h"

#include "app/ApplicationVersion.h"
#include "app/EnvironmentVariable.h"
#include "platform/WorkerStop.h"

#include <cstdio>

namespace Analytics
{
namespace
{
constexpr int engagementTimeMs = 100;
constexpr int largestRedirectCount = 5;
constexpr int largestDebugAnswerBytes = 1 << 20; // only printed, so a runaway answer is cut here

Clock& installedClock()
{
    static Clock clock;
    return clock;
}

juce::int64 secondsSinceEpoch()
{
    const auto& clock = installedClock();
    return clock.secondsSinceEpoch ? clock.secondsSinceEpoch() : juce::Time::currentTimeMillis() / 1000;
}

double steadyMilliseconds()
{
    const auto& clock = installedClock();
    return clock.milliseconds ? clock.milliseconds() : juce::Time::getMillisecondCounterHiRes();
}

bool isLoopbackHost (const juce::String& host)
{
    return host == "127.0.0.1" || host.equalsIgnoreCase ("localhost") || host == "[::1]" || host == "::1";
}

/** The base address from the settings, or empty when it cannot be used: the API secret travels in the
    query, so it goes out only over https, or plain http to this machine (a local test server). */
juce::String usableEndpoint (const juce::String& setting)
{
    auto address = setting.trim();
    while (address.endsWithChar ('/'))
        address = address.dropLastCharacters (1);

    if (address.containsAnyOf ("?# \t\r\n"))
        return {};

    const juce::URL url (address);
    const auto scheme = address.upToFirstOccurrenceOf ("://", false, false);
    if (!address.contains ("://") || url.getDomain().isEmpty())
        return {};
    if (scheme.equalsIgnoreCase ("https"))
        return address;
    if (scheme.equalsIgnoreCase ("http") && isLoopbackHost (url.getDomain()))
        return address;
    return {};
}

bool isConfigured (const Session* session)
{
    return session != nullptr && session->measurementId.isNotEmpty() && session->apiSecret.isNotEmpty() &&
           session->endpoint.isNotEmpty();
}

/** Everything one request needs, copied so the job depends on nothing that may change meanwhile. */
struct Request
{
    juce::String eventName;
    juce::String payload;
    std::shared_ptr<const Session> session;
    bool debug = false;
};

juce::String readAnswer (juce::WebInputStream& stream)
{
    juce::MemoryOutputStream answer;
    char buffer[4096];
    while (answer.getDataSize() < (size_t) largestDebugAnswerBytes)
    {
        const int got = stream.read (buffer, (int) sizeof (buffer));
        if (got <= 0)
            break;
        answer.write (buffer, (size_t) got);
    }
    return answer.toString();
}

/** Runs on the pool's thread. Failures are dropped silently: statistics are never retried or reported. */
void post (const Request& request, RequestCanceller& canceller)
{
    const auto& session = *request.session;
    const auto url = juce::URL (session.endpoint + (request.debug ? "/debug/mp/collect" : "/mp/collect"))
                         .withParameter ("measurement_id", session.measurementId)
                         .withParameter ("api_secret", session.apiSecret)
                         .withPOSTData (request.payload);

    // false: the parameters stay in the query; the body is the payload alone.
    juce::WebInputStream stream (url, false);
    stream.withExtraHeaders ("Content-Type: application/json")
        .withConnectionTimeout (connectionTimeoutMs)
        .withNumRedirectsToFollow (largestRedirectCount);

    int status = 0;
    juce::String answer;
    {
        const RequestCanceller::Attachment attachment (canceller, stream);
        if (attachment.isAttached() && stream.connect (nullptr))
        {
            status = stream.getStatusCode();
            if (request.debug)
                answer = readAnswer (stream);
        }
    }

    // The address is not printed: its query holds the API secret.
    if (request.debug)
    {
        std::printf ("[analytics] %s -> HTTP %d %s\n%s\n", request.eventName.toRawUTF8(), status, answer.toRawUTF8(),
                     request.payload.toRawUTF8());
        std::fflush (stdout);
    }
}

bool serviceIsActive (const Session* session)
{
    const auto& s = state();
    return s.enabled.load() && s.allowed.load() && isConfigured (session);
}

/** Any thread: the flags are atomics and the session an immutable snapshot. */
void queueEvent (const juce::String& eventName, const juce::NamedValueSet& parameters)
{
    auto& s = state();
    auto session = s.session();
    if (!serviceIsActive (session.get()))
        return;

    Request request;
    request.eventName = eventName;
    request.payload = buildPayload (session->clientId, session->sessionStartSeconds, eventName, parameters,
                                    applicationVersion, operatingSystemName());
    request.session = std::move (session);
    request.debug = s.debug.load();

    s.pool.addJob ([request = std::move (request), canceller = &s.runningRequest] { post (request, *canceller); });
}

/** What `Analytics::isActive` and `Analytics::send` reach once the service is initialised. */
class ServiceSink final : public Sink
{
public:
    bool isActive() override { return serviceIsActive (state().session().get()); }
    void send (const juce::String& eventName, const juce::NamedValueSet& parameters) override
    {
        queueEvent (eventName, parameters);
    }
};

juce::var objectVar()
{
    return juce::var (juce::DynamicObject::Ptr (new juce::DynamicObject()).get());
}
} // namespace

State::State()
    : pool (juce::ThreadPool::Options {}.withNumberOfThreads (1), "the statistics pool")
{
}

State::~State()
{
    // At process exit: a request still in flight is abandoned rather than waited for.
    runningRequest.cancel();
    tarnwick::platform::stopPoolJobs (pool, "the statistics pool");
}

juce::String State::clientId() const
{
    const auto current = session();
    return current != nullptr ? current->clientId : juce::String();
}

juce::int64 State::sessionStartSeconds() const
{
    const auto current = session();
    return current != nullptr ? current->sessionStartSeconds : 0;
}

State& state()
{
    static State instance;
    return instance;
}

void setClock (Clock clock)
{
    installedClock() = std::move (clock);
}

void init (juce::PropertiesFile& settings)
{
    auto& s = state();
    s.enabled = false; // nothing leaves while the session is being replaced
    s.settings = &settings;

    const bool debug = environmentVariable ("TARNWICK_ANALYTICS_DEBUG") == "1";
    const bool allowed =
        environmentVariable ("TARNWICK_DATA").isEmpty() || environmentVariable ("TARNWICK_ANALYTICS") == "1" || debug;

    auto clientId = settings.getValue (clientIdKey);
    if (clientId.isEmpty())
    {
        clientId = newClientId();
        settings.setValue (clientIdKey, clientId);
        settings.saveIfNeeded();
    }

    auto session = std::make_shared<Session>();
    session->clientId = clientId;
    session->sessionStartSeconds = secondsSinceEpoch();
    session->measurementId = settings.getValue (measurementIdKey).trim();
    session->apiSecret = settings.getValue (apiSecretKey).trim();
    session->endpoint = usableEndpoint (settings.getValue (endpointKey, defaultEndpoint));

    // The session is published before the flags that let a send through.
    s.publish (std::move (session));
    s.debug = debug;
    s.allowed = allowed;
    s.enabled = settings.getBoolValue (enabledKey, true);

    setSink (std::make_shared<ServiceSink>());
    send ("app_open", {});
}

bool isConfigured()
{
    return isConfigured (state().session().get());
}

void setEnabled (bool shouldBeEnabled)
{
    auto& s = state();
    if (shouldBeEnabled == s.enabled.load())
        return;

    if (!shouldBeEnabled && serviceIsActive (s.session().get()))
        queueEvent ("analytics_off", {});

    s.enabled = shouldBeEnabled;

    if (s.settings != nullptr)
    {
        s.settings->setValue (enabledKey, shouldBeEnabled);
        s.settings->saveIfNeeded();
    }
}

juce::var userProperty (const juce::String& value)
{
    auto property = objectVar();
    property.getDynamicObject()->setProperty ("value", value);
    return property;
}

juce::String buildPayload (const juce::String& clientId, juce::int64 sessionStartSeconds, const juce::String& eventName,
                           const juce::NamedValueSet& parameters, const juce::String& version,
                           const juce::String& operatingSystem)
{
    auto params = objectVar();
    auto* paramsObject = params.getDynamicObject();
    for (const auto& parameter : parameters)
    {
        // Flags travel as the integers 0 and 1, never as JSON booleans.
        const auto& value = parameter.value;
        paramsObject->setProperty (parameter.name, value.isBool() ? juce::var ((bool) value ? 1 : 0) : value);
    }

    // A caller's parameter of the same name is overwritten in its place (the set keeps its order).
    paramsObject->setProperty ("session_id", juce::String (sessionStartSeconds));
    paramsObject->setProperty ("engagement_time_msec", engagementTimeMs);
    paramsObject->setProperty ("app_version", version);
    paramsObject->setProperty ("os", operatingSystem);

    auto event = objectVar();
    event.getDynamicObject()->setProperty ("name", eventName);
    event.getDynamicObject()->setProperty ("params", params);

    auto userProperties = objectVar();
    userProperties.getDynamicObject()->setProperty ("app_version", userProperty (version));
    userProperties.getDynamicObject()->setProperty ("os", userProperty (operatingSystem));

    auto root = objectVar();
    root.getDynamicObject()->setProperty ("client_id", clientId);
    root.getDynamicObject()->setProperty ("user_properties", userProperties);
    root.getDynamicObject()->setProperty ("events", juce::Array<juce::var> {event});

    return juce::JSON::toString (root, true);
}

void drainPool()
{
    auto& pool = state().pool;
    const auto deadline = steadyMilliseconds() + drainTimeoutMs;
    while (pool.getNumJobs() > 0 && steadyMilliseconds() < deadline)
        juce::Thread::sleep (2);

    // Whatever has not started by now is dropped; a running request finishes on its own.
    pool.removeAllJobs (false, 0);
}

void detach()
{
    auto& s = state();
    s.enabled = false;
    s.settings = nullptr;
    setSink (nullptr);
}

juce::String operatingSystemName()
{
#if JUCE_WINDOWS
    return "windows";
#elif JUCE_MAC
    return "macos";
#elif JUCE_LINUX
    return "linux";
#else
    return juce::SystemStats::getOperatingSystemName().toLowerCase();
#endif
}

juce::String newClientId()
{
    juce::Random random (juce::Time::currentTimeMillis() ^ juce::Time::getHighResolutionTicks());
    const auto number = (juce::uint32) random.nextInt();
    return juce::String (number) + "." + juce::String (secondsSinceEpoch());
}
} // namespace Analytics
