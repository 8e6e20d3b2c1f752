// The names of the program's output when the system offers no sound card (the device type is built in
// platform/virtual): the audio settings know it by them and then offer devices found since the start.
#pragma once

namespace tarnwick::silentOutput
{
inline constexpr const char* typeName = "No sound card";
inline constexpr const char* deviceName = "Silent (no sound card found)";
} // namespace tarnwick::silentOutput
