// The texts written beside an exported mix (the CUE sheet and the plain tracklist) and the description
// copied for an upload page. Pure functions returning UTF-8 with line feeds only; the side-file writer
// turns those into CR LF.
#pragma once

#include "export/TracklistItem.h"

#include <string>
#include <vector>

namespace tarnwick
{
/** Whole seconds (truncated) as "mm:ss", or "h:mm:ss" from one hour on. */
std::string tracklistTimeText (double seconds);

/** Frames of 1/75 s (rounded, halves away from zero) as "mm:ss:ff"; minutes are not folded into hours. */
std::string cueTimeText (double seconds);

/** Every double quote replaced by an apostrophe. */
std::string cueEscape (const std::string& text);

/** Every control character (CR and LF included) replaced by a space, so that a name can't break its line. */
std::string oneLineText (const std::string& text);

/** PERFORMER, TITLE and FILE lines, then TRACK, TITLE, PERFORMER and INDEX lines per item. Titles and
    performers are escaped (cueEscape); the FILE line names the file exactly, so its name must hold no double
    quote. The FILE type is "MP4" for a name ending in ".m4a" in any case, else "WAVE". An item without a start
    time starts at 0. */
std::string cueSheetText (const std::string& mixName, const std::string& fileName,
                          const std::vector<TracklistItem>& items, const std::vector<double>& startSeconds);

/** "time artist – title" per item, each line ended by a line feed; a single line feed for no items. */
std::string tracklistText (const std::vector<TracklistItem>& items, const std::vector<double>& startSeconds);

/** The mix name and an empty line (when there is a name), "Tracklist", the tracklist, an empty line and the
    "Mixed in Tarnwick" line. */
std::string soundCloudDescription (const std::string& mixName, const std::vector<TracklistItem>& items,
                                   const std::vector<double>& startSeconds);

/** The product's web site, as the description names it. */
inline constexpr const char* productWebSite = "https://tarnwick.app";
} // namespace tarnwick
