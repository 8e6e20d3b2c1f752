// Shared set-up of the export tests: short tone mixes on a timeline, a scratch folder that also serves as
// TMPDIR, what ffprobe says about a written file, and the loudness of a file as our meter reads it.
#pragma once

#include "model/MixTimeline.h"
#include "support/ScopedEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace juce
{
inline void PrintTo (const StringArray& names, std::ostream* out)
{
    *out << "{" << names.joinIntoString (", ").toStdString() << "}";
}
inline void PrintTo (const String& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
} // namespace juce

namespace tarnwick::test
{
/** A fresh folder for written files and another one named by TMPDIR, both deleted afterwards. */
class ExportFolders final
{
public:
    ExportFolders();
    ~ExportFolders();

    const juce::File& output() const noexcept { return outputFolder; }
    const juce::File& temporary() const noexcept { return temporaryFolder; }

    /** Every name in the folder, hidden ones included, sorted. */
    static juce::StringArray namesIn (const juce::File& folder);

private:
    juce::File root, outputFolder, temporaryFolder;
    ScopedEnvironment environment;

    JUCE_DECLARE_NON_COPYABLE (ExportFolders)
};

/** A two-track mix at 120 BPM (a bar lasts 2 s): tracks of `trackSeconds` of steady tones, 440 + 660 Hz and
    550 + 880 Hz at `amplitude` each, joined by a one-bar blend. The tracks are 24-bit WAVs at 44.1 kHz in
    `folder`. */
struct ToneMix
{
    MixTimeline timeline;
    std::map<std::string, juce::File> trackFiles;
};
ToneMix makeToneMix (const juce::File& folder, double trackSeconds = 3.0, float amplitude = 0.1f);

/** What ffprobe reports of the file's first audio stream and its container. */
struct ProbedAudio
{
    juce::String formatName, codecName;
    int sampleRate = 0;
    int channels = 0;
    double durationSeconds = 0.0;
};
std::optional<ProbedAudio> probe (const juce::File& file);

/** The whole file through the shared format manager (M4A included); none when it doesn't open. */
std::optional<juce::AudioBuffer<float>> readThroughSharedManager (const juce::File& file, double& sampleRate);

/** Integrated loudness of a buffer as LoudnessMeter reads it. */
double loudnessOf (const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace tarnwick::test
