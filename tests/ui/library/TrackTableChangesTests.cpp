// How the track table follows the library's changes: an analysis result redraws its own row and moves it only when
// its sort key changed, keeping the selection by track and the rows in view where they are; results that came
// together are taken in one refresh; and a removal, an import, a search or a sort change give the very rows that
// sorting the whole library again gives. Work is counted, never timed.
#include "support/MessagePump.h"
#include "ui/library/TrackTable.h"
#include "ui/library/support/LibraryRig.h"
#include "ui/library/support/RepaintRecorder.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** What an analysis finds for a track. */
struct Figures
{
    double bpm = 0.0;
    double duration = 0.0;
    double energy = 0.0;
    juce::String key;
    TrackTags tags;
};

/** Answers each track's file at once with the figures set for it; a file without figures fails. Pool threads. */
class SetFiguresAnalyser final : public TrackAnalyser
{
public:
    void set (const juce::String& fileName, const Figures& figures)
    {
        const std::scoped_lock lock (figuresLock);
        figuresByFile[fileName] = figures;
    }

    TrackAnalysis analyse (const juce::File& audioFile, const std::function<bool()>&) override
    {
        const std::scoped_lock lock (figuresLock);
        const auto found = figuresByFile.find (audioFile.getFileName());
        if (found == figuresByFile.end())
            return {};
        const auto& figures = found->second;
        AnalysisResult result;
        result.duration = figures.duration;
        result.tempo = TempoEstimate {figures.bpm, 0.0};
        result.key = MusicalKey::fromCamelot (figures.key);
        result.energy = figures.energy;
        return {figures.tags, std::move (result)};
    }

private:
    std::mutex figuresLock;
    std::map<juce::String, Figures> figuresByFile;
};

juce::String idOf (int i)
{
    return "t" + juce::String (i).paddedLeft ('0', 2);
}

/** Tracks t00 … t59, each faster, longer and later added than the one before, in a 1400 × 600 table (about twelve
    rows in view) inside a holder that records what is repainted. The table hears of the library's changes only when
    a test says so, as the library panel tells it on a change message. */
struct ChangingTable
{
    explicit ChangingTable (int trackCount = 60)
    {
        rig.analyser = analyser;
        for (int i = 0; i < trackCount; ++i)
        {
            auto& track = rig.addTrack (idOf (i), "Track " + juce::String (i), false);
            track.bpm = 100.0 + i;
            track.duration = 200.0 + i;
            track.energy = 0.5;
            track.key = "8A";
            track.label = "Label " + juce::String (i % 7);
            track.genre = i % 3 == 0 ? juce::String() : "House " + juce::String (i % 4);
            track.year = 2000 + i % 5;
        }
        rig.start();
        table = std::make_unique<TrackTable> (rig.app());
        table->setSize (1400, 600);
        holder.setSize (1400, 600);
        holder.addAndMakeVisible (*table);
        holder.setVisible (true);
        holder.setCachedComponentImage (recorder);
    }

    ~ChangingTable()
    {
        holder.removeChildComponent (table.get());
        table.reset();
    }

    Library& library() { return rig.app().library; }

    /** As a click on the column's header sorts (the header tells the table in a message of its own). */
    void sortBy (int columnId, bool forwards)
    {
        list().getHeader().setSortColumnId (columnId, forwards);
        pumpPending();
        ASSERT_EQ (table->sortColumnId(), columnId);
        ASSERT_EQ (table->isSortedForwards(), forwards);
    }
    juce::TableListBox& list() { return table->list(); }

    /** The figures the track has now: an analysis that finds them changes nothing the table shows but the status. */
    Figures figuresOf (const juce::String& id)
    {
        const auto& track = rig.track (id);
        return {track.bpm.value_or (0.0), track.duration, track.energy, track.key, {}};
    }

    /** The analyses of the tracks come back with the figures given, every result merged before the table hears of
        any: then it hears of them once. */
    void analyse (const std::map<juce::String, Figures>& results)
    {
        for (const auto& [id, figures] : results)
            analyser->set (id + ".wav", figures);
        for (const auto& [id, figures] : results)
            library().reanalyse (id);
        ASSERT_TRUE (pumpUntil ([this] { return library().analysesRunning == 0; }));
        tellTable();
    }

    /** What the library panel does on a change message. */
    void tellTable()
    {
        table->libraryChanged();
        table->refresh();
    }

    void scrollTo (int y) { list().getViewport()->setViewPosition (0, y); }
    int viewTop() { return list().getViewport()->getViewPositionY(); }

    /** Where the track's row is drawn in the table, or nothing when it isn't shown. */
    std::optional<int> shownTopOf (const juce::String& id)
    {
        const auto row = table->shownIds().indexOf (id);
        if (row < 0)
            return std::nullopt;
        return table->getLocalArea (&list(), list().getRowPosition (row, true)).getY();
    }

    /** The rows a full sort of the library gives for the table's filter, column and direction. */
    juce::String rowsOfAFullSort (const juce::String& filter = {})
    {
        return orderedTrackIds (library().tracks, filter, table->sortColumnId(), table->isSortedForwards())
            .joinIntoString (",");
    }

    /** The selected rows are exactly those of the ids that are shown. */
    void expectSelected (const juce::StringArray& ids, const juce::String& context)
    {
        juce::StringArray shown;
        for (const auto& id : table->shownIds())
            if (ids.contains (id))
                shown.add (id);
        EXPECT_EQ (table->selectedIds().joinIntoString (","), shown.joinIntoString (",")) << context;
        for (int row = 0; row < table->getNumRows(); ++row)
            EXPECT_EQ (list().isRowSelected (row), ids.contains (table->shownIds()[row]))
                << context << ": row " << row << " (" << table->shownIds()[row] << ")";
    }

    std::shared_ptr<SetFiguresAnalyser> analyser = std::make_shared<SetFiguresAnalyser>();
    LibraryRig rig;
    std::unique_ptr<TrackTable> table;
    juce::Component holder;
    RepaintRecorder* recorder = new RepaintRecorder(); // owned by the holder
};

TrackTable::RowWork workSince (const TrackTable::RowWork& before, const TrackTable::RowWork& now)
{
    return {now.sorts - before.sorts, now.wholePasses - before.wholePasses, now.rowsMoved - before.rowsMoved,
            now.refreshes - before.refreshes};
}
} // namespace

TEST (TrackTableChanges, AResultThatKeepsItsSortKeyRepaintsItsRowAloneAndSortsNothing)
{
    const struct
    {
        int column;
        bool forwards;
        const char* what; // the figure the result changes, which the column doesn't sort by
    } cases[] = {
        {TrackColumn::bpm, true, "energy"},    {TrackColumn::bpm, false, "energy"},
        {TrackColumn::title, true, "tempo"},   {TrackColumn::added, false, "tempo"},
        {TrackColumn::key, true, "tempo"},     {TrackColumn::energy, true, "tempo"},
        {TrackColumn::genre, false, "length"},
    };

    for (const auto& c : cases)
    {
        const auto context = "column " + juce::String (c.column) + (c.forwards ? " up, " : " down, ") + c.what;
        ChangingTable f;
        f.sortBy (c.column, c.forwards);
        f.scrollTo (0);
        const auto shownRow = 3;
        const auto id = f.table->shownIds()[shownRow];
        auto figures = f.figuresOf (id);
        (juce::String (c.what) == "energy"  ? figures.energy
         : juce::String (c.what) == "tempo" ? figures.bpm
                                            : figures.duration) += 7.25;
        f.recorder->clear();
        const auto before = f.table->rowWork();

        ASSERT_NO_FATAL_FAILURE (f.analyse ({{id, figures}}));

        const auto work = workSince (before, f.table->rowWork());
        EXPECT_EQ (work.sorts, 0u) << context;
        EXPECT_EQ (work.wholePasses, 0u) << context << ": no pass over every row";
        EXPECT_EQ (work.rowsMoved, 0u) << context;
        EXPECT_EQ (f.table->shownIds().indexOf (id), shownRow) << context;
        EXPECT_EQ (f.table->shownIds().joinIntoString (","), f.rowsOfAFullSort()) << context;

        const auto rowArea = f.table->getLocalArea (&f.list(), f.list().getRowPosition (shownRow, true));
        EXPECT_FALSE (f.recorder->everything) << context;
        EXPECT_FALSE (f.recorder->areas.isEmpty()) << context << ": the row shows its new figures";
        for (const auto& area : f.recorder->areas)
            EXPECT_TRUE (rowArea.contains (area))
                << context << ": " << area.toString() << " beyond the row " << rowArea.toString();
    }
}

TEST (TrackTableChanges, AResultThatChangesItsSortKeyMovesItsRowKeepingTheSelectionAndTheRowsInView)
{
    // Sorted by tempo, slowest first, with the view from row 20 (ten pixels of it hidden) to about row 32.
    const struct
    {
        const char* id;
        double newTempo;
        const char* where;
    } cases[] = {
        {"t05", 140.5, "from above the view to below it"},
        {"t45", 101.5, "from below the view to above it"},
        {"t25", 102.5, "from the view to above it"},
        {"t30", 150.5, "from the view to below it, selected"},
        {"t50", 124.5, "from below the view into it"},
        {"t03", 126.5, "from above the view into it"},
        {"t22", 127.5, "within the view"},
    };

    for (const auto& c : cases)
    {
        const auto context = juce::String (c.id) + " " + c.where;
        ChangingTable f;
        f.sortBy (TrackColumn::bpm, true);
        selectTrackIds (f.list(), f.table->shownIds(), {"t10", "t40", "t30"});
        const auto lastSelected = f.table->shownIds()[f.list().getLastRowSelected()];
        f.scrollTo (20 * TrackTable::rowHeight + 10);
        ASSERT_EQ (f.viewTop(), 20 * TrackTable::rowHeight + 10);
        // The first track in view that the result leaves where it was keeps its place on the screen.
        const auto* anchor = "t20";
        const auto anchorTop = f.shownTopOf (anchor);
        auto figures = f.figuresOf (c.id);
        figures.bpm = c.newTempo;
        const auto before = f.table->rowWork();

        ASSERT_NO_FATAL_FAILURE (f.analyse ({{c.id, figures}}));

        EXPECT_EQ (f.table->shownIds().joinIntoString (","), f.rowsOfAFullSort()) << context;
        const auto work = workSince (before, f.table->rowWork());
        EXPECT_EQ (work.sorts, 0u) << context;
        EXPECT_EQ (work.wholePasses, 0u) << context;
        EXPECT_EQ (work.rowsMoved, 1u) << context;
        EXPECT_EQ (f.shownTopOf (anchor), anchorTop) << context << ": the rows in view stay where they were";
        f.expectSelected ({"t10", "t40", "t30"}, context);
        EXPECT_EQ (f.table->selectedIdsInAnyOrder().joinIntoString (","), "t10,t30,t40") << context;
        EXPECT_EQ (f.table->shownIds()[f.list().getLastRowSelected()], lastSelected)
            << context << ": the keyboard goes on from the same track";
    }
}

TEST (TrackTableChanges, ResultsThatCameTogetherAreTakenInOneRefresh)
{
    ChangingTable f;
    f.sortBy (TrackColumn::bpm, false);
    selectTrackIds (f.list(), f.table->shownIds(), {"t01", "t02"});
    auto faster = f.figuresOf ("t01");
    faster.bpm = 190.0;
    auto slower = f.figuresOf ("t58");
    slower.bpm = 50.0;
    auto sameTempo = f.figuresOf ("t30");
    sameTempo.energy = 0.9;
    const auto before = f.table->rowWork();

    ASSERT_NO_FATAL_FAILURE (f.analyse ({{"t01", faster}, {"t58", slower}, {"t30", sameTempo}}));

    const auto work = workSince (before, f.table->rowWork());
    EXPECT_EQ (work.refreshes, 1u);
    EXPECT_EQ (work.sorts, 0u);
    EXPECT_EQ (work.wholePasses, 0u);
    EXPECT_EQ (work.rowsMoved, 2u);
    EXPECT_EQ (f.table->shownIds().joinIntoString (","), f.rowsOfAFullSort());
    EXPECT_EQ (f.table->shownIds()[0], "t01");
    EXPECT_EQ (f.table->shownIds()[59], "t58");
    f.expectSelected ({"t01", "t02"}, "after the results");
}

TEST (TrackTableChanges, RemovalsImportsSearchesAndSortsGiveTheRowsOfAFullSort)
{
    // Each column both ways, through a sequence that mixes results that move rows with whole changes.
    const int columns[] = {TrackColumn::title, TrackColumn::bpm,    TrackColumn::key,
                           TrackColumn::time,  TrackColumn::energy, TrackColumn::label,
                           TrackColumn::genre, TrackColumn::year,   TrackColumn::added};

    for (const auto column : columns)
        for (const auto forwards : {true, false})
        {
            const auto context = "column " + juce::String (column) + (forwards ? " up" : " down");
            ChangingTable f (24);
            f.sortBy (column, forwards);
            const juce::StringArray selected {"t02", "t03", "t07", "t11", "t19"};
            selectTrackIds (f.list(), f.table->shownIds(), selected);
            juce::StringArray stillSelected = selected;
            juce::String filter;
            auto& library = f.library();

            const auto check = [&] (const char* step)
            {
                EXPECT_EQ (f.table->shownIds().joinIntoString (","), f.rowsOfAFullSort (filter))
                    << context << ", " << step;
                f.expectSelected (stillSelected, context + ", " + step);
            };

            // Results with new figures and tags: a key and a tempo, a genre filled in where there was none.
            auto changed = f.figuresOf ("t04");
            changed.bpm = 99.0, changed.key = "12B", changed.duration = 50.0, changed.energy = 0.1;
            auto filled = f.figuresOf ("t06");
            filled.tags.genre = "Afro House";
            auto slower = f.figuresOf ("t11");
            slower.bpm = 60.0, slower.energy = 0.9;
            ASSERT_NO_FATAL_FAILURE (f.analyse ({{"t04", changed}, {"t06", filled}, {"t11", slower}}));
            check ("after results");

            auto before = f.table->rowWork();
            library.removeTracks ({"t07"});
            stillSelected.removeString ("t07");
            f.tellTable();
            check ("after a removal");
            EXPECT_EQ (workSince (before, f.table->rowWork()).sorts, 0u) << context << ": the others keep their order";

            Track imported;
            imported.id = "new";
            imported.title = "Imported";
            imported.bpm = 110.5;
            imported.duration = 210.5;
            imported.key = "3A";
            imported.genre = "House";
            imported.addedAt = juce::Time (1700000000000 + 500);
            library.tracks.push_back (imported);
            library.save();
            before = f.table->rowWork();
            f.tellTable();
            check ("after an import");
            EXPECT_EQ (workSince (before, f.table->rowWork()).sorts, 0u)
                << context << ": the new track is put in its place";

            filter = "house"; // every track with a genre: all but every third from t00, and t06 now
            f.table->setFilter (filter);
            stillSelected.removeString ("t03"); // no genre: hidden, and no longer selected
            check ("after a search");

            auto faster = f.figuresOf ("t19");
            faster.bpm = 175.0;
            auto intoTheSearch = f.figuresOf ("t09"); // no genre until now
            intoTheSearch.tags.genre = "Deep House";
            before = f.table->rowWork();
            ASSERT_NO_FATAL_FAILURE (f.analyse ({{"t19", faster}, {"t09", intoTheSearch}}));
            EXPECT_TRUE (f.table->shownIds().contains ("t09")) << context;
            EXPECT_EQ (workSince (before, f.table->rowWork()).sorts, 0u) << context;
            check ("after a result under the search");

            f.sortBy (column == TrackColumn::bpm ? TrackColumn::title : TrackColumn::bpm, !forwards);
            check ("after a sort change");
            f.sortBy (column, forwards);
            check ("after sorting back");
        }
}

TEST (TrackTableChanges, RoundsOfResultsOnEveryColumnKeepTheRowsOfAFullSort)
{
    // Titles taken from file names, and labels, genres and years missing, give the tags something to change too.
    ChangingTable f (40);
    for (int i = 0; i < 40; ++i)
    {
        auto& track = f.rig.track (idOf (i));
        if (i % 2 == 0)
            track.title = idOf (i);
        if (i % 4 == 0)
            track.label = {};
        if (i % 5 == 0)
            track.year = 0;
    }
    f.library().save();
    f.tellTable();
    const juce::StringArray selected {"t01", "t08", "t15", "t16", "t17", "t33"};
    selectTrackIds (f.list(), f.table->shownIds(), selected);
    f.scrollTo (9 * TrackTable::rowHeight);

    juce::Random random (77);
    const juce::StringArray keys {"1A", "8A", "8B", "12A", "3B", ""};
    const int columns[] = {TrackColumn::title, TrackColumn::label,  TrackColumn::genre,
                           TrackColumn::year,  TrackColumn::bpm,    TrackColumn::key,
                           TrackColumn::time,  TrackColumn::energy, TrackColumn::added};
    for (const auto column : columns)
        for (const auto forwards : {true, false})
        {
            f.sortBy (column, forwards);
            const auto before = f.table->rowWork();
            std::map<juce::String, Figures> results;
            for (int n = 0; n < 12; ++n)
            {
                const auto id = idOf (random.nextInt (40));
                Figures figures {90.0 + random.nextInt (20),
                                 180.0 + random.nextInt (30),
                                 random.nextInt (5) / 4.0,
                                 keys[random.nextInt (keys.size())],
                                 {}};
                figures.tags.title = "Tagged " + juce::String (random.nextInt (30));
                figures.tags.label = "Label " + juce::String (random.nextInt (3));
                figures.tags.genre = random.nextBool() ? "Techno" : "House";
                figures.tags.year = 1990 + random.nextInt (4);
                results[id] = figures;
            }
            ASSERT_NO_FATAL_FAILURE (f.analyse (results));

            const auto context = "column " + juce::String (column) + (forwards ? " up" : " down");
            EXPECT_EQ (f.table->shownIds().joinIntoString (","), f.rowsOfAFullSort()) << context;
            EXPECT_EQ (workSince (before, f.table->rowWork()).sorts, 0u) << context;
            f.expectSelected (selected, context);
        }
}
