// One page of a text search in one of the five catalogues: the request each catalogue expects and the parser
// of its answer. The find-music view runs searches on its pool; the sound pads' script searches too.
#pragma once

#include "online/CatalogueRequest.h"
#include "online/OnlineTrack.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarnwick::online
{
inline constexpr int archivePageSize = 40;
inline constexpr int jamendoPageSize = 40;
inline constexpr int applePageSize = 50;
inline constexpr int bbcPageSize = 40;
inline constexpr int deezerPageSize = 50;

/** Blocking search of one page (from 1; lower values count as 1) of `query`, used unchanged, answered within
    `limits`. The Jamendo client id is used, trimmed, only for Jamendo, and is never written anywhere. Results
    in the catalogue's order, their texts displayable (withDisplayableText); an unknown source gives none
    without a request. Throws OnlineMusicError. */
std::vector<OnlineTrack> search (Source source, const juce::String& query, int page,
                                 const juce::String& jamendoClientId, const CancelCheck& cancelled = {},
                                 TimeLimits limits = textAnswerLimits);

// --- Requests ---------------------------------------------------------------------------------------------
/** The archive's search expression: the query, escaped so that it stays inside its parentheses, AND audio, AND
    one of the collections, AND a Creative Commons or public-domain licence. */
juce::String archiveSearchExpression (const juce::String& query);
juce::URL archiveSearchUrl (const juce::String& query, int page);
juce::URL jamendoTracksUrl (const juce::String& query, const juce::String& clientId, juce::int64 offset);
juce::URL appleSearchUrl (const juce::String& query, const juce::String& country, juce::int64 offset);
juce::URL deezerSearchUrl (const juce::String& query, juce::int64 index);
juce::URL bbcSearchUrl();
/** {"criteria": {"from": <from>, "size": 40, "query": "<query>"}} on one line. */
juce::String bbcSearchBody (const juce::String& query, juce::int64 from);

// --- Answers ----------------------------------------------------------------------------------------------
std::vector<OnlineTrack> parseArchiveSearch (const juce::String& body);
std::vector<OnlineTrack> parseJamendoTracks (const juce::String& body);
std::vector<OnlineTrack> parseAppleSearch (const juce::String& body);
std::vector<OnlineTrack> parseBbcSearch (const juce::String& body);
std::vector<OnlineTrack> parseDeezerSearch (const juce::String& body);

// --- Fixed texts ------------------------------------------------------------------------------------------
/** The licence name of every BBC sound effect. */
inline constexpr const char* remArcLicense = "RemArc";
/** The BBC sound-effects licensing page. */
juce::String bbcLicenseUrl();
} // namespace tarnwick::online
