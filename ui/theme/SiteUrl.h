// The address of the product's web site, a setting of the build (TARNWICK_SITE_URL): "https://" and
// the host, without a trailing slash. Help, privacy and download pages are paths below it.
#pragma once

#include <juce_core/juce_core.h>

/** The product's web site, for example "https://tarnwick.app". */
extern const juce::String siteUrl;

/** The host part of `siteUrl`, as shown to users ("tarnwick.app"). */
juce::String siteHost();
