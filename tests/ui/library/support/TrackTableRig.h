// A track table on a LibraryRig's application state, for the table's and its menus' tests: the fixture adds its
// tracks and mixes to `rig`, then starts the table.
#pragma once

#include "ui/library/TrackTable.h"
#include "ui/library/support/LibraryRig.h"

#include <initializer_list>
#include <memory>

namespace tarnwick::test
{
struct TrackTableRig
{
    ~TrackTableRig()
    {
        table.reset();
        rig.app().preview.stop();
    }

    /** Starts the state on the library added so far and a 1400 × 600 table on it sorted in library order. */
    void startTable (bool withStemModel, const char* modelName)
    {
        rig.start (withStemModel, modelName);
        table = std::make_unique<TrackTable> (rig.app());
        table->setSize (1400, 600);
        table->sortOrderChanged (TrackColumn::added, true);
    }

    void selectRows (std::initializer_list<int> rows)
    {
        table->list().deselectAllRows();
        for (auto row : rows)
            table->list().selectRow (row, false, false);
    }

    LibraryRig rig;
    std::unique_ptr<TrackTable> table;
};
} // namespace tarnwick::test
