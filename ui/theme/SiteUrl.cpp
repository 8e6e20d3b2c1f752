/*
 * Keeps the site address in one constant and parses the host from it.
 */
#include "ui/theme/SiteUrl.h"

#ifndef TARNWICK_SITE_URL
#define TARNWICK_SITE_URL "https://tarnwick.app"
#endif

const juce::String siteUrl {TARNWICK_SITE_URL};

juce::String siteHost()
{
    return juce::URL (siteUrl).getDomain();
}
