#include "online/HttpResponseStream.h"

#include "online/CatalogueHosts.h"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <string_view>
#include <vector>

namespace tarnwick::online
{
namespace
{
constexpr long pollIntervalMs = 50;            // how soon a cancel or a stall is noticed
constexpr size_t pauseAboveBytes = 256 * 1024; // unread body held before the transfer is paused
constexpr long transferBufferBytes = 65536;

void initialiseCurlOnce()
{
    // The library's global set-up is not safe to race; a function-local static runs it exactly once.
    [[maybe_unused]] static const bool initialised = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

struct HttpResponseStream::Transfer
{
    enum class Stop
    {
        none,
        cancelled,
        stalled,        // too little progress within a span of the timeout, or no head in time
        outOfTotalTime, // the limit on the whole exchange ran out
    };

    Transfer (Request requestToSend, CancelCheck cancelCheck)
        : request (std::move (requestToSend))
        , cancelled (std::move (cancelCheck))
    {
    }

    ~Transfer()
    {
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        if (headers != nullptr)
            curl_slist_free_all (headers);
    }

    size_t buffered() const noexcept { return body.size() - readOffset; }

    bool start()
    {
        initialiseCurlOnce();
        multi = curl_multi_init();
        easy = curl_easy_init();
        if (multi == nullptr || easy == nullptr)
            return false;

        const auto address = request.address.toStdString();
        bool ok = curl_easy_setopt (easy, CURLOPT_URL, address.c_str()) == CURLE_OK;
        // Redirects are checked hop by hop by the caller; the transport never follows one on its own.
        ok = ok && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, transferBufferBytes) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_HEADERDATA, this) == CURLE_OK;
        if (request.timeoutMs > 0)
            ok = ok && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) request.timeoutMs) == CURLE_OK;
        if (hostOf (request.address) == "127.0.0.1")
            ok = ok && curl_easy_setopt (easy, CURLOPT_NOPROXY, "127.0.0.1") == CURLE_OK;

        for (const auto& line : request.headerLines)
            if (line.trim().isNotEmpty())
                headers = curl_slist_append (headers, line.toRawUTF8());
        headers = curl_slist_append (headers, "Expect:"); // no 100-continue round trip before a body
        ok = ok && headers != nullptr && curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK;

        if (request.post)
        {
            ok = ok && curl_easy_setopt (easy, CURLOPT_POST, 1L) == CURLE_OK;
            ok = ok &&
                 curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body.getSize()) == CURLE_OK;
            ok = ok && curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS,
                                         request.body.isEmpty() ? "" : request.body.getData()) == CURLE_OK;
        }

        ok = ok && curl_multi_add_handle (multi, easy) == CURLM_OK;
        startedMs = nowMs();
        return ok;
    }

    /** Drives the exchange until `ready` holds; false when it ended, failed, stalled or was cancelled first. */
    template <typename Condition>
    bool pumpUntil (Condition ready)
    {
        for (;;)
        {
            if (ready())
                return true;
            if (done || stop != Stop::none)
                return false;
            if (cancelled && cancelled())
            {
                stop = Stop::cancelled;
                return false;
            }
            if (const auto late = lateness (nowMs()); late != Stop::none)
            {
                stop = late;
                return false;
            }

            int running = 0;
            if (curl_multi_perform (multi, &running) != CURLM_OK)
            {
                finish (CURLE_FAILED_INIT);
                continue;
            }
            int queued = 0;
            while (auto* message = curl_multi_info_read (multi, &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    finish (message->data.result);

            if (!ready() && !done)
                curl_multi_poll (multi, nullptr, 0, pollIntervalMs, nullptr);
        }
    }

    /** A head must be complete within the limit from the start; afterwards the body must bring
        minimumProgressBytes within every span of the limit. A trickle of single bytes restarts nothing.
        Stop::none while there is time left. */
    Stop lateness (double now) const
    {
        if (request.totalLimitMs > 0 && now - startedMs > request.totalLimitMs)
            return Stop::outOfTotalTime;
        if (request.timeoutMs <= 0)
            return Stop::none;
        const double spanStart = headComplete ? progressSpanStartMs : startedMs;
        return now - spanStart > request.timeoutMs ? Stop::stalled : Stop::none;
    }

    void countProgress (size_t bytes)
    {
        progressBytes += (juce::int64) bytes;
        if (progressBytes >= minimumProgressBytes)
            restartProgressSpan();
    }

    void restartProgressSpan()
    {
        progressSpanStartMs = nowMs();
        progressBytes = 0;
    }

    void finish (CURLcode code)
    {
        done = true;
        result = code;
    }

    void resume()
    {
        if (!paused)
            return;
        paused = false;
        restartProgressSpan();                  // the time the reader spent behind is not the server's
        curl_easy_pause (easy, CURLPAUSE_CONT); // may hand over the held data at once
    }

    static size_t onBody (char* data, size_t size, size_t count, void* context)
    {
        auto& self = *static_cast<Transfer*> (context);
        const auto bytes = size * count;
        if (self.buffered() >= pauseAboveBytes)
        {
            self.paused = true; // the reader is behind: hold the network until it catches up
            return CURL_WRITEFUNC_PAUSE;
        }
        if (self.readOffset == self.body.size())
        {
            self.body.clear();
            self.readOffset = 0;
        }
        self.body.insert (self.body.end(), data, data + bytes);
        self.countProgress (bytes);
        return bytes;
    }

    static size_t onHeader (char* data, size_t size, size_t count, void* context)
    {
        auto& self = *static_cast<Transfer*> (context);
        const auto bytes = size * count;

        // Header bytes need not be UTF-8; only the ASCII status line and the blank line matter here.
        const std::string_view line (data, bytes);
        if (line.rfind ("HTTP/", 0) == 0)
        {
            // A new head: an interim 1xx answer is followed by the final one.
            self.headComplete = false;
            const auto space = line.find (' ');
            const auto code = space == std::string_view::npos ? std::string_view() : line.substr (space + 1, 3);
            const auto after = space == std::string_view::npos ? std::string_view() : line.substr (space + 4);
            const bool isCode = code.size() == 3 &&
                                std::all_of (code.begin(), code.end(), [] (char c) { return c >= '0' && c <= '9'; }) &&
                                (after.empty() || after[0] == ' ' || after[0] == '\r' || after[0] == '\n');
            self.lastStatus = isCode ? (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0') : 0;
        }
        else if (line.find_first_not_of ("\r\n") == std::string_view::npos &&
                 !(self.lastStatus >= 100 && self.lastStatus < 200))
        {
            self.headComplete = true;
            self.restartProgressSpan();
        }
        return bytes;
    }

    Request request;
    CancelCheck cancelled;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;

    std::vector<char> body; // received and not yet read from readOffset on
    size_t readOffset = 0;
    bool paused = false;
    bool headComplete = false;
    int lastStatus = 0;
    bool done = false;
    CURLcode result = CURLE_OK;
    Stop stop = Stop::none;
    double startedMs = 0.0;
    double progressSpanStartMs = 0.0; // set when the head completes, then after every minimumProgressBytes
    juce::int64 progressBytes = 0;
};

HttpResponseStream::HttpResponseStream (Request request, CancelCheck cancelled)
    : transfer (std::make_unique<Transfer> (std::move (request), std::move (cancelled)))
{
}

HttpResponseStream::~HttpResponseStream() = default;

HttpResponseStream::HeadResult HttpResponseStream::waitForHead()
{
    auto& t = *transfer;
    if (t.multi == nullptr && !t.start())
        return HeadResult::noAnswer;

    if (!t.pumpUntil ([&t] { return t.headComplete; }))
    {
        failed = true;
        cancelledByCaller = t.stop == Transfer::Stop::cancelled;
        outOfTotalTime = t.stop == Transfer::Stop::outOfTotalTime;
        timedOut = t.stop == Transfer::Stop::stalled || outOfTotalTime;
        return cancelledByCaller ? HeadResult::cancelled : HeadResult::noAnswer;
    }

    statusCode = t.lastStatus;
    curl_off_t length = -1;
    if (curl_easy_getinfo (t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        contentLength = (juce::int64) length;
    return HeadResult::arrived;
}

juce::String HttpResponseStream::redirectAddress() const
{
    char* location = nullptr;
    if (transfer->easy == nullptr || curl_easy_getinfo (transfer->easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        location == nullptr)
        return {};
    return juce::String::fromUTF8 (location);
}

bool HttpResponseStream::isExhausted()
{
    return failed || (transfer->done && transfer->buffered() == 0);
}

int HttpResponseStream::read (void* destination, int maxBytes)
{
    auto& t = *transfer;
    if (maxBytes <= 0 || t.easy == nullptr)
        return 0;
    if (failed)
        return -1;

    if (t.buffered() == 0)
    {
        t.resume();
        if (!t.pumpUntil ([&t] { return t.buffered() > 0; }))
        {
            if (t.stop == Transfer::Stop::none && t.result == CURLE_OK)
                return 0; // the whole body has been read
            failed = true;
            cancelledByCaller = t.stop == Transfer::Stop::cancelled;
            outOfTotalTime = t.stop == Transfer::Stop::outOfTotalTime;
            timedOut = t.stop == Transfer::Stop::stalled || outOfTotalTime;
            return -1;
        }
    }

    const auto count = std::min ((size_t) maxBytes, t.buffered());
    std::memcpy (destination, t.body.data() + t.readOffset, count);
    t.readOffset += count;
    position += (juce::int64) count;
    return (int) count;
}
} // namespace tarnwick::online
