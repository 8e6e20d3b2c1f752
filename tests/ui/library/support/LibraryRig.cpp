/*
 * Collects fixture tracks and mixes in memory, writes them to the data folder as a stored library
 * and starts an application state on them. Tracks and mixes therefore have to be added before
 * start, because restart only builds a new state over the files the previous one left. Once a
 * state runs, track looks in the live library while storedTrack reads the saved file back. The
 * free functions drive tables with made-up mouse events and row selections.
 */
#include "ui/library/support/LibraryRig.h"

#include "model/DataFolder.h"
#include "model/TrackJson.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/AudioFixtures.h"
#include "support/StemModelFixtures.h"
#include "support/StoredLibrary.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
LibraryRig::LibraryRig()
{
    // Cleared before a state exists, so values from the shell that runs the tests don't reach it.
    for (const char* name : {"TARNWICK_STEM_MODEL", "TARNWICK_STEM_MODEL_6S", "TARNWICK_SCREEN", "TARNWICK_IMPORT"})
        environment.clear (name);
}

LibraryRig::~LibraryRig()
{
    // The state goes first, while stemErrors, which its error callback writes to, still exists.
    state.reset();
}

// The returned reference points into a vector, so the next addTrack may invalidate it. Changes
// made through it reach the stored library only before start.
Track& LibraryRig::addTrack (const juce::String& id, const juce::String& title, bool withFile)
{
    Track track;
    track.id = id;
    track.title = title.isNotEmpty() ? title : "Track " + id;
    track.artist = "Fixture";
    track.duration = 4.0;
    track.bpm = 120.0;
    track.analysis = AnalysisStatus::done;
    // Each track is one second newer than the one before (the third gets 1700000002000), so
    // sorting by date added gives the order of the calls without ties.
    track.addedAt = juce::Time (1700000000000 + 1000 * (juce::int64) fixtureTracks.size());

    const auto file = dataFolder().getChildFile ("fixtures").getChildFile (id + ".wav");
    // Set even when no file is written, which gives a track whose file is missing.
    track.path = file.getFullPathName();
    if (withFile)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeAudioFile (file, makeSine (220.0, track.duration, 44100.0, 2, 0.2f), 44100.0));
    }

    fixtureTracks.push_back (track);
    return fixtureTracks.back();
}

void LibraryRig::addMix (const juce::String& id, const juce::String& name)
{
    Mix mix;
    mix.id = id;
    mix.name = name;
    fixtureMixes.push_back (mix);
}

AppState& LibraryRig::start (bool withStemModel, const char* modelName)
{
    EXPECT_TRUE (writeStoredLibrary (dataFolder(), fixtureTracks, fixtureMixes));

    if (withStemModel)
    {
        const auto models = dataFolder().getChildFile ("Models");
        models.createDirectory();
        // The copy gets this one name whichever model was asked for, and has to be there before
        // the state is built.
        EXPECT_TRUE (stemModelFile (modelName).copyFileTo (models.getChildFile ("htdemucs.onnx")));
    }

    return buildState();
}

AppState& LibraryRig::restart()
{
    // Without this, the assignment in buildState would construct the new state while the old one
    // was still alive on the same data folder.
    state.reset();
    return buildState();
}

AppState& LibraryRig::buildState()
{
    state = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType> (2), analyser);
    state->stems.onError = [this] (const juce::String& message) { stemErrors.add (message); };
    return *state;
}

Track& LibraryRig::track (const juce::String& id)
{
    auto* found = state->library.findTrack (id);
    if (found == nullptr)
        throw std::runtime_error ("no fixture track " + id.toStdString());
    return *found;
}

Track LibraryRig::storedTrack (const juce::String& id)
{
    // Pending saves have to finish first, or the file could still hold the track's old values.
    state->library.waitUntilSaved();
    const auto root = juce::JSON::parse (tarnwick::Library::libraryFile());
    // A missing or unreadable file gives no array here and ends in the exception below.
    if (const auto* tracks = root["tracks"].getArray())
        for (const auto& object : *tracks)
            if (object["id"].toString() == id)
                return trackFromJson (object);
    throw std::runtime_error ("no stored track " + id.toStdString());
}

juce::MouseEvent libraryMouseEvent (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                                    int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, position, now, clicks, false);
}

void selectTrackIds (juce::TableListBox& table, const juce::StringArray& shownIds, const juce::StringArray& ids)
{
    table.deselectAllRows();
    for (const auto& id : ids)
    {
        const auto row = shownIds.indexOf (id);
        // A failed assertion leaves only this function, so the caller goes on with a partial
        // selection.
        ASSERT_GE (row, 0) << id << " is not shown";
        table.selectRow (row, false, false);
    }
}

void clickTableCell (juce::TableListBox& table, int row, int columnId, int x, juce::ModifierKeys mods, int clicks)
{
    auto* rowComponent = table.getComponentForRowNumber (row);
    // A row scrolled out of view has no component.
    ASSERT_NE (rowComponent, nullptr) << "row " << row << " is not on screen";

    auto& header = table.getHeader();
    // Both calls count visible columns only, so hidden columns don't shift the position.
    const auto left = header.getColumnPosition (header.getIndexOfColumnId (columnId, true)).getX();
    const juce::Point<float> position ((float) (left + x), 23.0f);

    for (int click = 1; click <= clicks; ++click)
    {
        rowComponent->mouseDown (libraryMouseEvent (*rowComponent, position, mods, click));
        rowComponent->mouseUp (libraryMouseEvent (*rowComponent, position, mods, click));
        if (click == 2)
            rowComponent->mouseDoubleClick (libraryMouseEvent (*rowComponent, position, mods, click));
    }
}
} // namespace tarnwick::test
