// The version of the program as users and services see it: the statistics and the update check report
// this text, and so does the application object.
#pragma once

inline constexpr const char* applicationVersion = "0.1.6";
