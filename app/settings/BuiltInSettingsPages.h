// The settings pages the application registers for the parts it builds itself, before any settings
// window opens. The window registers its own general pages; the live decks screen registers the
// audio and MIDI pages when it is built.
#pragma once

/** Registers "Stem separation" (General, 20). AppState's constructor calls it once the stem service
    exists; calling it again replaces the entry in place. Message thread. */
void registerBuiltInSettingsPages();
