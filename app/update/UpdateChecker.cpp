/*
 * Turns a small JSON record on the web into an optional offer of a newer version. A Check thread
 * runs fetchLatest, which downloads the text, parses it and compares versions; a stage that finds
 * nothing usable answers with an empty optional. The result then crosses to the message thread as
 * a posted call, and a flag shared with the Check decides whether the receiver still hears it.
 */
#include "app/update/UpdateChecker.h"

#include "app/ApplicationVersion.h"
#include "app/EnvironmentVariable.h"
#include "model/OutsideText.h"
#include "platform/WorkerStop.h"
#include "ui/theme/SiteUrl.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <vector>

namespace UpdateChecker
{
namespace
{
constexpr int largestNestingDepth = 32;

bool isWebAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("https://") || address.startsWithIgnoreCase ("http://");
}

/** The body of the update file, or nothing when it could not be fetched whole or is too long. */
std::optional<juce::String> fetchText (const juce::String& address, RequestCanceller* canceller)
{
    // Only web addresses: the variable that overrides the address must not turn into a file read.
    if (!isWebAddress (address))
        return std::nullopt;

    // The parameter changes once a minute (120000 ms gives t=2), so a cache keyed by the full
    // address can't keep answering with an old copy.
    const auto minutesSinceEpoch = juce::Time::currentTimeMillis() / 60000;
    const auto url = juce::URL (address).withParameter ("t", juce::String (minutesSinceEpoch));

    juce::WebInputStream stream (url, false);
    stream.withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (largestRedirectCount);

    // Replaces a null canceller, so the code below needs no null checks. The attachment is
    // declared after it and the stream, hence destroyed before either.
    RequestCanceller standIn;
    auto& cancelling = canceller != nullptr ? *canceller : standIn;
    const RequestCanceller::Attachment attachment (cancelling, stream);
    if (!attachment.isAttached() || !stream.connect (nullptr))
        return std::nullopt;

    // An unknown length is reported as -1 and passes here; the read loop then enforces the limit.
    if (stream.getTotalLength() > largestFileBytes)
        return std::nullopt;

    // One byte past the limit tells a file that is too long from one that fills it exactly.
    juce::MemoryBlock body;
    char buffer[8192];
    while (body.getSize() <= (size_t) largestFileBytes)
    {
        // With the limit at 65536, eight full reads leave a wanted of 1, so the body never grows
        // past 65537 bytes.
        const auto wanted = std::min (sizeof (buffer), (size_t) largestFileBytes + 1 - body.getSize());
        const int got = stream.read (buffer, (int) wanted);
        if (got <= 0)
            break;
        body.append (buffer, (size_t) got);
    }

    // The loop ends alike at the end of the file and on an error, so a partial body is refused
    // here.
    if (body.getSize() > (size_t) largestFileBytes || stream.isError() || cancelling.isCancelled())
        return std::nullopt;

    return juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
}

std::optional<Latest> newerThanRunningVersion (std::optional<Latest> latest)
{
    if (latest.has_value() && compareVersions (latest->version, applicationVersion) > 0)
        return latest;
    return std::nullopt;
}

juce::String withoutLeadingV (juce::String text)
{
    text = text.trim();
    while (text.startsWithChar ('v') || text.startsWithChar ('V'))
        text = text.substring (1);
    return text;
}

/** Split at every point, keeping empty parts between points; an empty text has no parts. */
std::vector<juce::String> versionParts (const juce::String& text)
{
    std::vector<juce::String> parts;
    if (text.isEmpty())
        return parts;

    int start = 0;
    for (int dot = text.indexOfChar ('.'); dot >= 0; dot = text.indexOfChar (start, '.'))
    {
        parts.push_back (text.substring (start, dot));
        start = dot + 1;
    }
    parts.push_back (text.substring (start));
    return parts;
}

bool isCSpace (juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/** Read like the C library's atoi (white space, a sign, then digits up to anything else), but held to
    the int range instead of overflowing. */
int leadingInteger (const juce::String& part)
{
    auto p = part.getCharPointer();
    while (isCSpace (*p))
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;
    // Held at INT_MAX + 1 so that "-2147483648" still reaches INT_MIN; a positive value is cut to
    // INT_MAX at the end. Holding it at each digit keeps the product inside 64 bits.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min<juce::int64> (value * 10 + (*p - '0'), (juce::int64) INT_MAX + 1);

    value = negative ? -value : value;
    return (int) juce::jlimit<juce::int64> (INT_MIN, INT_MAX, value);
}
} // namespace

bool isEnabled()
{
    return environmentVariable ("TARNWICK_UPDATE_URL").isNotEmpty() || environmentVariable ("TARNWICK_DATA").isEmpty();
}

juce::String updateUrl()
{
    const auto overridden = environmentVariable ("TARNWICK_UPDATE_URL");
    return overridden.isNotEmpty() ? overridden : juce::String (downloadHost) + updateFilePath;
}

juce::String downloadPage()
{
    return siteUrl + "/download";
}

Check::Check (Callback callbackOnMessageThread)
    : juce::Thread ("Tarnwick update check")
    , callback (std::move (callbackOnMessageThread))
{
    // Started last, once every member exists, because run may use them at once on the new thread.
    startThread();
}

Check::~Check()
{
    // Cleared before the wait, so a result posted during it is dropped too. Destruction belongs on
    // the message thread, where it can't fall between the flag's test and the receiver's call.
    ownerAlive->store (false); // a result already posted is dropped when it arrives
    signalThreadShouldExit();
    canceller.cancel();
    tarnwick::platform::stopThreadWithoutKilling (*this);
}

void Check::run()
{
    // The posted call may outlive this object, so it holds its own copies of the flag and the
    // callback instead of this.
    fetchLatest (
        [alive = ownerAlive, receiver = callback] (std::optional<Latest> result)
        {
            if (alive->load())
                receiver (std::move (result));
        },
        &canceller);
}

std::unique_ptr<Check> checkAsync (Callback callback)
{
    jassert (callback != nullptr);
    if (callback == nullptr || !isEnabled())
        return nullptr;
    return std::make_unique<Check> (std::move (callback));
}

void fetchLatest (Callback callback, RequestCanceller* canceller)
{
    // Stays empty after a failed fetch and is posted all the same, so the receiver can't tell that
    // from an up-to-date program.
    std::optional<Latest> result;
    if (const auto text = fetchText (updateUrl(), canceller))
        result = newerThanRunningVersion (parseLatest (*text));

    juce::MessageManager::callAsync (
        [callback = std::move (callback), result]
        {
            if (callback != nullptr)
                callback (result);
        });
}

std::optional<Latest> parseLatest (const juce::String& text)
{
    // An update file is flat; anything deeper or larger is refused unread.
    const auto reading = tarnwick::outside::readJson (text, {(std::size_t) largestFileBytes, largestNestingDepth});
    const auto* object = reading.value.getDynamicObject(); // anything but an object has no members

    Latest latest;
    if (object != nullptr)
    {
        latest.version = object->getProperty ("version").toString().trim();
        // Only a missing url falls back to the download page; one that is present but empty is
        // refused below.
        latest.url = object->hasProperty ("url") ? object->getProperty ("url").toString() : downloadPage();
        latest.notes = object->getProperty ("notes").toString();
    }

    if (latest.version.isEmpty() || !latest.url.startsWith ("https://"))
        return std::nullopt;
    return latest;
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = versionParts (withoutLeadingV (a));
    const auto partsB = versionParts (withoutLeadingV (b));

    for (size_t i = 0; i < std::max (partsA.size(), partsB.size()); ++i)
    {
        // A missing part counts as 0, so "v1.2" equals "1.2.0", and parts compare as numbers, so
        // "1.10" is newer than "1.9". A suffix is ignored: "2-beta" reads as 2.
        const int numberA = i < partsA.size() ? leadingInteger (partsA[i]) : 0;
        const int numberB = i < partsB.size() ? leadingInteger (partsB[i]) : 0;
        if (numberA != numberB)
            return numberA < numberB ? -1 : 1;
    }
    return 0;
}
bool rememberOffer (juce::PropertiesFile& settings, const juce::String& version)
{
    // Compared as text: "v1.2" and "1.2" are separate offers here, though compareVersions calls
    // them equal.
    if (settings.getValue (askedVersionKey) == version)
        return false;

    settings.setValue (askedVersionKey, version);
    settings.saveIfNeeded();
    return true;
}
} // namespace UpdateChecker
