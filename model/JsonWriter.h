// Writes a juce::var as JSON text: multi-line for the files the model keeps ("library.json"), in the
// framework's layout (two-space indent, one member per line) with CR LF line ends, or on one line for request
// bodies; UTF-8 text, and every number in the shortest form that reads back as exactly the same double.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
enum class JsonLayout
{
    multiLine, // one member per line, two-space indent, CR LF
    oneLine    // the framework's one-line form: {"a": 1, "b": [2, 3]}
};

/** Writes `value` as JSON. Non-finite numbers are written as null; only DynamicObjects and arrays nest. */
void writeJson (juce::OutputStream& out, const juce::var& value, JsonLayout layout = JsonLayout::multiLine);

/** Writes `value` as a member of a multi-line document whose own lines start `indent` spaces in: the
    continuation lines are indented as writeJson would indent them at that depth, the first is not. */
void writeJsonAtIndent (juce::OutputStream& out, const juce::var& value, int indent);

/** The JSON text of `value`, as writeJson makes it. */
juce::String toJsonText (const juce::var& value, JsonLayout layout = JsonLayout::multiLine);
} // namespace tarnwick
