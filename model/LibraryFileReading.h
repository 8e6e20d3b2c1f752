// The two ways the text of "library.json" is read: value by value, which is how a library file is read,
// and as one whole document, for any text the first way does not take. LibraryFile.cpp chooses between
// them; the tests hold them to the same results. Include it only from .cpp files: the parser's header is
// large.
#pragma once

#include "model/JsonAccess.h"
#include "model/LibraryFile.h"

#include <cstddef>
#include <optional>
#include <simdjson.h>

namespace tarnwick::libraryreading
{
inline const json::Key versionKey ("version"), tracksKey ("tracks"), mixesKey ("mixes");

/** The version this program writes; a file of a larger one comes from a newer program. */
constexpr int writtenVersion = 1;

// Our own documents nest about ten levels deep; the parser refuses anything deeper than this.
constexpr std::size_t deepestNesting = 256;

/** Parses the UTF-8 `text` as one document; `error` says why nothing was read (its problem is set then too).
    `text` is followed by at least simdjson::SIMDJSON_PADDING readable bytes. */
LibraryFileContents readWholeDocument (const char* text, std::size_t size, simdjson::error_code& error);

/** Reads the same `text` one value at a time: the document's outer object and its two lists are walked
    here, and each value in them (a track, a mix, the version) is parsed on its own. The parser's memory
    then stays the size of one value instead of growing with the library: for a large library the fresh
    memory of a whole-document parse costs more than the parse itself. Nothing when the text holds anything
    but values, plain keys and white space between them, or when a value is damaged: the whole document
    then says what is wrong. */
std::optional<LibraryFileContents> readValueByValue (const char* text, std::size_t size);

/** The same for the bytes of a file, as readLibraryFile takes them (a UTF-8 byte-order mark passed over, the
    text ending at its first zero byte), read a window at a time: not even the text is held whole. Nothing
    also for a text in UTF-16 or a stream that fails. */
std::optional<LibraryFileContents> readValueByValue (juce::FileInputStream& in);
} // namespace tarnwick::libraryreading
