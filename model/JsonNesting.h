// A guard for the framework's JSON parser, which recurses once per nesting level: text from outside
// (the library file, an update answer) is measured with it first and refused when it nests too deeply,
// so that a hostile file can't overflow the stack. Pure; any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::json
{
/** True when arrays and objects in `text` open more than `deepestLevel` levels inside each other, read
    as the framework's parser reads them: strings in double or in single quotes are text, and a backslash
    inside a string takes the next character with it. Text that is not JSON may still pass; the parser
    then refuses it without going deeper. */
bool nestsDeeperThan (const juce::String& text, int deepestLevel);
} // namespace tarnwick::json
