// The check for a newer published version: fetches the maker's small "latest.json" on a thread of its
// own, compares its version with the running one and hands the result to the message thread. It never
// downloads or installs anything; the top bar starts one check per program start and shows the result.
#pragma once

#include "app/RequestCanceller.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <optional>

namespace UpdateChecker
{
/** The maker's download host; the update file lies below it at `updateFilePath`. */
inline constexpr const char* downloadHost = "https://downloads.tarnwick.app";
inline constexpr const char* updateFilePath = "/downloads/tarnwick/latest.json";

inline constexpr int connectionTimeoutMs = 8000;
inline constexpr int largestRedirectCount = 5;
/** A longer update file is refused rather than read on. */
inline constexpr int largestFileBytes = 64 * 1024;

/** A newer published version. */
struct Latest
{
    juce::String version; // trimmed
    juce::String url;     // the download page; always begins with "https://"
    juce::String notes;   // possibly empty

    bool operator== (const Latest&) const = default;
};

/** Receives the result on the message thread: a value only when a newer version was found. */
using Callback = std::function<void (std::optional<Latest>)>;

/** A check runs when `TARNWICK_UPDATE_URL` names an address, or when no custom data folder
    (`TARNWICK_DATA`) is set. */
bool isEnabled();

/** `TARNWICK_UPDATE_URL` when set, else the built-in address of the update file. */
juce::String updateUrl();

/** The product's download page, offered when the update file names none. */
juce::String downloadPage();

/** One running check on its own thread. Destroying it aborts the request, waits for the thread and
    guarantees that the callback is not called afterwards. */
class Check final : private juce::Thread
{
public:
    explicit Check (Callback callbackOnMessageThread);
    ~Check() override;

    /** True until the request has finished and the result has been posted. */
    bool isRunning() const { return isThreadRunning(); }

private:
    void run() override;

    Callback callback;
    std::shared_ptr<std::atomic<bool>> ownerAlive = std::make_shared<std::atomic<bool>> (true);
    RequestCanceller canceller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Check)
};

/** Starts a check and returns at once; keep the handle for as long as the result is wanted. Returns null
    and starts nothing when `isEnabled` is false or the callback is empty. */
[[nodiscard]] std::unique_ptr<Check> checkAsync (Callback callback);

/** The blocking check: fetches `updateUrl`, and posts the callback with the result to the message
    thread, exactly once. A cancelled canceller ends the request early with no result. */
void fetchLatest (Callback callback, RequestCanceller* canceller = nullptr);

/** The record in an update file's text; a value only when it names a version and an https download
    page. Whether the version is newer is not checked here. */
std::optional<Latest> parseLatest (const juce::String& text);

/** −1, 0 or 1 as `a` is older than, equal to or newer than `b`; dotted numbers, a leading "v" ignored. */
int compareVersions (const juce::String& a, const juce::String& b);

/** The settings key holding the last version the user was asked to download. */
inline constexpr const char* askedVersionKey = "update.asked";

/** Each version is put to the user at most once, whatever they answer: true when `version` is not the
    one stored under "update.asked", which it then becomes (saved at once, before the user answers);
    false when it was asked about before. */
bool rememberOffer (juce::PropertiesFile& settings, const juce::String& version);
} // namespace UpdateChecker
