/*
 * Builds one labelled row per action and refreshes them all on a controller broadcast, through
 * plain pointers to rows that the form owns.
 */
#include "midi/pages/ActionSection.h"

#include "midi/MidiController.h"

ActionSection::ActionSection (const std::vector<tarnwick::midi::Action>& actions)
{
    for (const auto& action : actions)
    {
        auto row = std::make_unique<MappingRow> (action);
        rows.push_back (row.get());
        addRow (tarnwick::midi::displayName (action), row.get(), rowControlWidth, rowHeight);
        // Moving empties this pointer, so the row's address has to be taken for rows and addRow
        // first.
        own (std::move (row));
    }

    if (auto* controller = MidiSettings::runningController())
        controller->addChangeListener (this);
    setSize (pageWidth, contentHeight (pageWidth));
}

ActionSection::~ActionSection()
{
    if (auto* controller = MidiSettings::runningController())
        controller->removeChangeListener (this);
}

void ActionSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    for (auto* row : rows)
        row->refresh();
}
