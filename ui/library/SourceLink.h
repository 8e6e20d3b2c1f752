// How a track's source address is shown and whether it may be opened. The label names the host a
// browser would really go to (user name, password and port left out), and only web addresses open, so
// an address from a downloaded file's tags can't disguise its target or start another program.
#pragma once

#include <juce_core/juce_core.h>

/** The host of a "scheme://" address, without user information and port; empty when there is none. */
juce::String sourceLinkHost (const juce::String& address);
/** "Source: " and the host, or the whole address when it has no host. */
juce::String sourceLinkText (const juce::String& address);
/** True only for http and https addresses with a host. */
bool isOpenableSourceLink (const juce::String& address);
