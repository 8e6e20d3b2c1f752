// Writes a juce::var as multi-line JSON text for the files the model keeps ("library.json"): the
// framework's layout (two-space indent, one member per line) with CR LF line ends, UTF-8 text, and
// every number in the shortest form that reads back as exactly the same double.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** Writes `value` as JSON. Non-finite numbers are written as null; only DynamicObjects and arrays nest. */
void writeJson (juce::OutputStream& out, const juce::var& value);

/** The JSON text of `value`, as writeJson makes it. */
juce::String toJsonText (const juce::var& value);
} // namespace tarnwick
