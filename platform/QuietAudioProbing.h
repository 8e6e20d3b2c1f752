// Looking for sound cards goes through ALSA and JACK, whose libraries print to standard error on a machine
// without them ("ALSA lib ...", "Cannot connect to server socket", "jack server is not running"). The program
// keeps its own output clean: their messages are dropped before the first look.
#pragma once

namespace tarnwick::platform
{
/** Gives ALSA's and JACK's libraries a message handler that drops everything. Call it before any audio
    device type scans; again is harmless. Message thread, at start-up. */
void quietenAudioProbing();
} // namespace tarnwick::platform
