// File names made from outside text (catalogue titles and artists, mix names): readable, free of
// characters that other systems or shells trip over, and short enough for every file system to hold the
// name with a ".part" or other suffix added. Shared by the catalogue downloads and the export.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** The most characters of outside text kept for showing: more than the widest row or a file name shows. */
inline constexpr int largestShownTextCharacters = 1000;

/** The longest file name, in UTF-8 bytes, that fileNameWithin makes; file systems hold 255. */
inline constexpr size_t largestFileNameBytes = 200;

/** Outside text made fit to show: control characters (and line or paragraph separators) become spaces, a run
    of spaces becomes one, and the invisible characters that reorder or hide text (direction marks, embeddings,
    overrides and isolates, zero-width characters, byte-order marks) are removed; white space is trimmed from both
    ends, and what is left is cut after `largestCharacters`. Linear in the text, so an answer of any size is
    cleaned at once. */
juce::String displayableText (const juce::String& text, int largestCharacters = largestShownTextCharacters);

/** Free text made into the stem of a file name: displayableText, then "/" and ":" become "-", the
    framework's legal-file-name rule removes " # @ , ; < > * ^ | ? and backslash and holds the text to 128
    characters, and white space and leading dots are trimmed, so that no name is hidden or climbs a folder.
    Dots are kept elsewhere, also at the end. */
juce::String fileNameStemFromText (const juce::String& text);

/** `stem`, `suffix` (such as " 2"), "." and `extension` (no dot when it is empty). When that takes more than
    `maxBytes` UTF-8 bytes, the stem is cut on a code-point boundary and trimmed; the suffix and the
    extension are always kept whole. */
juce::String fileNameWithin (const juce::String& stem, const juce::String& suffix, const juce::String& extension,
                             size_t maxBytes = largestFileNameBytes);
/** A name taken as it is but for control characters, which become spaces, cut on a code-point boundary to
    at most `maxBytes` UTF-8 bytes. Characters that only some systems refuse are the caller's concern
    (juce::File::createLegalFileName removes those): the stems folders beside an export are named so. */
juce::String safeFileName (const juce::String& name, size_t maxBytes = largestFileNameBytes);
} // namespace tarnwick
