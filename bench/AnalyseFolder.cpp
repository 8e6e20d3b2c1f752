// bench-links: tarnwick_model
// Analyses every audio file of a folder (recursively) exactly as the library does and prints one line per
// file: path, tempo, first beat, key, energy and seconds taken, tab-separated, so the results can be set
// beside another analyser's on the same files. Usage: bench_AnalyseFolder <folder>
#include "model/AudioFileTypes.h"
#include "model/analysis/MonoDecoder.h"
#include "model/analysis/TrackSignalAnalysis.h"

#include <juce_core/juce_core.h>

#include <iostream>

int main (int argc, char** argv)
{
    using namespace tarnwick;
    if (argc != 2)
    {
        std::cerr << "usage: bench_AnalyseFolder <folder>\n";
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (!folder.isDirectory())
    {
        std::cerr << folder.getFullPathName() << " is not a folder\n";
        return 2;
    }

    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (isSupportedAudioFile (entry.getFile()))
            files.add (entry.getFile());
    files.sort();

    std::cout << "file\ttempo_bpm\tfirst_beat_s\tkey\tenergy\tseconds_taken\n";
    for (const auto& file : files)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto decoded = analysis::decodeMono (file, analysis::analysisSampleRate);
        juce::String line = file.getRelativePathFrom (folder);
        if (!decoded)
        {
            line << "\tfailed\t\t\t";
        }
        else
        {
            const auto result = analysis::analyse (*decoded);
            line << "\t" << (result.tempo ? juce::String (result.tempo->bpm, 2) : juce::String ("-")) << "\t"
                 << (result.tempo ? juce::String (result.tempo->firstBeat, 4) : juce::String ("-")) << "\t"
                 << (result.key ? result.key->camelotCode() + " (" + result.key->name() + ")" : juce::String ("-"))
                 << "\t" << juce::String (result.energy, 3);
        }
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        line << "\t" << juce::String (seconds, 3);
        std::cout << line << std::endl;
    }
    return 0;
}
