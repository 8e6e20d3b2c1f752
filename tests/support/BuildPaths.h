#pragma once

// Paths the build knows, each defined only in the executables that use it (see tarnwick_build_paths).
namespace buildpaths
{
/** The repository's folder: the test support. */
extern const char* const sourceFolder;
/** The Python the source checks run with: the test support. */
extern const char* const python;
/** The folder of the stand-in stem models the build wrote: the test support and the deck panel pictures. */
extern const char* const stemModels;
/** The stem transform's FFT plans the build measured, as FFTW wisdom: the test support. */
extern const char* const stemTransformPlans;
/** The program: its end-to-end tests. */
extern const char* const program;
/** The find-music view's host program: the find-music tests. */
extern const char* const findMusicHost;
/** The host program that quits with a deck's decode stalled: the program's tests. */
extern const char* const quitHost;
/** The library preloaded into the program to make the reads of chosen files fail or hang: the program's tests. */
extern const char* const readFaults;
/** The decks screen's host program: the decks tests. */
extern const char* const decksScreenHost;
/** The test VST3 plug-in's bundle: the host's tests and the scan benchmark, when the build makes it. */
extern const char* const testVst3Bundle;
} // namespace buildpaths
