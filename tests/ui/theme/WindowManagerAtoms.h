// Lets tests build framework windows (alert windows add themselves to the desktop when built) on a
// bare X server without a window manager, where the framework's window-manager atoms are missing.
#pragma once

namespace tarnwick::test
{
/** Interns the window-manager atoms the framework only looks up, so that creating a window on a
    bare Xvfb does not end the process with BadAtom, and ignores failed X requests as the program does.
    Runs by itself before main (the framework reads
    the atoms when it starts); calling it again does nothing. Does nothing without X. */
void ensureWindowManagerAtoms();
} // namespace tarnwick::test
