/*
 * Keeps the current opener in one function-local static, created on first use, which callers and
 * scopes share.
 */
#include "ui/theme/WebPageOpener.h"

namespace
{
std::function<void (const juce::URL&)>& currentOpener()
{
    static std::function<void (const juce::URL&)> opener = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
    return opener;
}
} // namespace

void openWebPage (const juce::URL& url)
{
    // An empty opener turns the call into a no-op.
    if (auto& opener = currentOpener())
        opener (url);
}

ScopedWebPageOpener::ScopedWebPageOpener (std::function<void (const juce::URL&)> opener)
    : previous (std::exchange (currentOpener(), std::move (opener)))
{
}

// Nested scopes must end in reverse order, or a replaced opener comes back.
ScopedWebPageOpener::~ScopedWebPageOpener()
{
    currentOpener() = std::move (previous);
}
