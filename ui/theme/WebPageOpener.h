// Opens web pages in the system's browser. Everything that opens a page goes through `openWebPage`,
// so a test can put a recorder in the browser's place with `ScopedWebPageOpener`.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Hands the address to the system's browser (or to the opener a test installed); failures to start
    a browser are not reported. Message thread. */
void openWebPage (const juce::URL& url);

/** Replaces the browser for its lifetime; the previous opener comes back when it is destroyed. */
class ScopedWebPageOpener final
{
public:
    explicit ScopedWebPageOpener (std::function<void (const juce::URL&)> opener);
    ~ScopedWebPageOpener();

    ScopedWebPageOpener (const ScopedWebPageOpener&) = delete;
    ScopedWebPageOpener& operator= (const ScopedWebPageOpener&) = delete;

private:
    std::function<void (const juce::URL&)> previous;
};
