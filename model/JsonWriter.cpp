/*
 * Walks a value recursively and streams its JSON text straight to the output, without building the
 * document in memory first. Doubles and strings have writers of their own here, the remaining
 * plain scalars go to the framework, and arrays and objects call back into the walk with a deeper
 * indent. The public functions differ only in starting indent, layout and destination. No state is
 * kept between calls, and stream errors are not reported.
 */
#include "model/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarnwick
{
namespace
{
constexpr int indentStep = 2;
constexpr const char* lineEnd = "\r\n";

void writeIndent (juce::OutputStream& out, int spaces)
{
    out.writeRepeatedByte (' ', static_cast<size_t> (spaces));
}

void writeNumber (juce::OutputStream& out, double number)
{
    if (!std::isfinite (number))
    {
        out << "null";
        return;
    }

    // Shortest round-trip digits; "128" gets ".0" so that the value stays visibly a double. Small numbers
    // go in scientific form: the framework's reader keeps only 18 digits, zeros after the point included.
    char text[64];
    // Zero is kept out of the scientific form, so it is written as "0.0", while 0.001 becomes
    // "1e-03".
    const auto format =
        number != 0.0 && std::abs (number) < 0.01 ? std::chars_format::scientific : std::chars_format::general;
    // Two bytes of the buffer are held back for the ".0" that may be appended below.
    const auto [end, error] = std::to_chars (text, text + sizeof (text) - 2, number, format);
    if (error != std::errc())
    {
        out << juce::String (number, 17);
        return;
    }
    auto* last = end;
    // Text that already has a point or an exponent, such as "1e+20", reads back as a double and is
    // left alone.
    if (std::find_if (text, last, [] (char c) { return c == '.' || c == 'e' || c == 'E'; }) == last)
    {
        *last++ = '.';
        *last++ = '0';
    }
    out.write (text, static_cast<size_t> (last - text));
}

void writeString (juce::OutputStream& out, const juce::String& text)
{
    // The framework's escapes (quote, backslash, control characters) with everything else written as the
    // UTF-8 bytes it is, in runs: the framework's own writer makes a string per character.
    out.writeByte ('"');
    // runStart marks the first byte not yet written. For a"b the quote flushes the run "a", writes
    // its escape and moves runStart to "b", which goes out after the loop.
    const char* runStart = text.toRawUTF8();
    const char* c = runStart;
    for (; *c != 0; ++c)
    {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters below.
        const auto byte = static_cast<unsigned char> (*c);
        const char* escape = nullptr;
        char unicodeEscape[8];
        switch (byte)
        {
            case '"':
                escape = "\\\"";
                break;
            case '\\':
                escape = "\\\\";
                break;
            case '\b':
                escape = "\\b";
                break;
            case '\f':
                escape = "\\f";
                break;
            case '\t':
                escape = "\\t";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '\n':
                escape = "\\n";
                break;
            default:
                // The continue belongs to the for loop: the byte stays in the current run and the
                // flush after the switch is skipped.
                if (byte >= 0x20)
                    continue;
                // Six characters and the terminating zero, which fit the eight bytes.
                std::snprintf (unicodeEscape, sizeof (unicodeEscape), "\\u%04x", byte);
                escape = unicodeEscape;
                break;
        }
        out.write (runStart, static_cast<size_t> (c - runStart));
        out.write (escape, std::strlen (escape));
        runStart = c + 1;
    }
    out.write (runStart, static_cast<size_t> (c - runStart));
    out.writeByte ('"');
}

// `indent` is the depth of the line on which the value starts. The caller has already written what
// precedes it on that line, so only continuation lines are indented here. Recurses once per
// nesting level.
void writeValue (juce::OutputStream& out, const juce::var& value, int indent, JsonLayout layout)
{
    const bool multiLine = layout == JsonLayout::multiLine;
    // Between members: a line end and an indent, or the framework's one-line ", ".
    auto startMember = [&] (int index)
    {
        // On one line the comma comes before each member but the first; in multi-line text
        // endMember puts it after each but the last.
        if (multiLine)
            writeIndent (out, indent + indentStep);
        else if (index > 0)
            out << ", ";
    };
    auto endMember = [&] (int index, int count)
    {
        if (multiLine)
            out << (index + 1 < count ? "," : "") << lineEnd;
    };

    // Doubles are taken first so that they never reach the framework's number format further down.
    if (value.isDouble())
    {
        writeNumber (out, static_cast<double> (value));
    }
    else if (const auto* array = value.getArray())
    {
        if (array->isEmpty())
        {
            out << "[]";
            return;
        }
        out << "[";
        if (multiLine)
            out << lineEnd;
        for (int i = 0; i < array->size(); ++i)
        {
            startMember (i);
            writeValue (out, array->getReference (i), indent + indentStep, layout);
            endMember (i, array->size());
        }
        if (multiLine)
            writeIndent (out, indent);
        out << "]";
    }
    else if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        if (properties.isEmpty())
        {
            out << "{}";
            return;
        }
        out << "{";
        if (multiLine)
            out << lineEnd;
        for (int i = 0; i < properties.size(); ++i)
        {
            startMember (i);
            writeString (out, properties.getName (i).toString());
            out << ": ";
            writeValue (out, properties.getValueAt (i), indent + indentStep, layout);
            endMember (i, properties.size());
        }
        if (multiLine)
            writeIndent (out, indent);
        out << "}";
    }
    else if (value.isString())
    {
        writeString (out, value.toString());
    }
    else if (value.isBool() || value.isInt() || value.isInt64() || value.isVoid())
    {
        juce::JSON::writeToStream (out, value, juce::JSON::FormatOptions {});
    }
    else
    {
        out << "null"; // methods, binary data and undefined have no JSON form
    }
}
} // namespace

void writeJson (juce::OutputStream& out, const juce::var& value, JsonLayout layout)
{
    writeValue (out, value, 0, layout);
}

// With indent 4, the members of an object stand 6 spaces in and its closing brace 4; no line end
// follows the brace, so the caller adds its own comma or line end.
void writeJsonAtIndent (juce::OutputStream& out, const juce::var& value, int indent)
{
    writeValue (out, value, indent, JsonLayout::multiLine);
}

juce::String toJsonText (const juce::var& value, JsonLayout layout)
{
    juce::MemoryOutputStream out;
    writeJson (out, value, layout);
    return out.toUTF8();
}
} // namespace tarnwick
