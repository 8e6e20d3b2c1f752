/*
 * Builds the settings form for stem separation and gives the settings window a factory for it. The
 * constructor reads the installed models and the service's present choices, adds the rows in the
 * order the user sees them, and hooks the controls last, so that a change goes straight to the
 * application's stem service with no separate step to apply it. The one value the page keeps for
 * itself is the measured size of the cache, which has to be refreshed by hand after a clear.
 */
#include "app/settings/pages/StemSettingsPage.h"

#include "app/AppState.h"
#include "app/WarningBox.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsWindow.h"
#include "stems/StemFiles.h"
#include "stems/StemModel.h"
#include "ui/theme/Theme.h"

namespace
{
// The ids equal the stem counts, so the handler can compare a selected id with 6 directly. They
// start above 0 because a JUCE combo box uses 0 for "nothing selected".
constexpr int sixStemsId = 6;
constexpr int fourStemsId = 4;
constexpr int cpuId = 1;
constexpr int acceleratedId = 2;

// This build offers no accelerated compute device: its name is empty, so the box holds only "CPU".
juce::String acceleratedDeviceName()
{
    return {};
}

class StemSettings final : public SettingsForm
{
public:
    explicit StemSettings (AppState& app)
        : appState (app)
    {
        auto& service = appState.stems;
        // Read once: the colours and paragraphs below keep this answer for the life of the page,
        // while the text lambdas ask the service again each time they are called.
        const bool fourStemModelInstalled = StemService::isModelInstalled (4);
        const bool sixStemModelInstalled = StemService::isModelInstalled (6);

        addValue (
            "Model", [] { return StemService::isModelInstalled (4) ? "HTDemucs v4 installed" : "Not installed"; },
            fourStemModelInstalled ? Theme::green : Theme::orange);
        if (!fourStemModelInstalled)
            addParagraph (StemService::modelMissingMessage (4));

        stemCountBox.addItem ("6 (vocals, drums, bass, guitar, piano, other)", sixStemsId);
        stemCountBox.addItem ("4 (vocals, drums, bass, other; faster)", fourStemsId);
        // A stored default below 6 shows as the 4-stem entry, anything else as the 6-stem one. No
        // notification is sent, since opening the page must neither write the setting back nor
        // raise the missing-model warning.
        stemCountBox.setSelectedId (service.defaultStemCount() < 6 ? fourStemsId : sixStemsId,
                                    juce::dontSendNotification);
        stemCountBox.onChange = [this] { stemCountChanged(); };
        addRow ("Stems", &stemCountBox, 260, 44);

        addValue (
            "6-stem model",
            [] { return StemService::isModelInstalled (6) ? "HTDemucs 6s installed" : "Not installed"; },
            sixStemModelInstalled ? Theme::green : Theme::textDim);
        addParagraph (sixStemModelInstalled
                          ? juce::String ("New splits use this. Split a track again with the other number of stems "
                                          "from its menu in the Library.")
                          : "New splits use this. Six stems need htdemucs_6s.onnx in " +
                                StemService::modelFile (6).getParentDirectory().getFullPathName() +
                                ". Split a track again from its menu in the Library.");

        computeBox.addItem ("CPU", cpuId);
        if (const auto name = acceleratedDeviceName(); name.isNotEmpty())
            computeBox.addItem (name, acceleratedId);
        // The service's flag counts only when the box has a second entry to show for it. With one
        // entry, selecting id 2 would leave the box blank, so it shows the CPU; the stored setting
        // is not touched by this.
        computeBox.setSelectedId (service.isAccelerated() && computeBox.getNumItems() > 1 ? acceleratedId : cpuId,
                                  juce::dontSendNotification);
        computeBox.setEnabled (computeBox.getNumItems() > 1);
        computeBox.onChange = [this] { appState.stems.setAccelerated (computeBox.getSelectedId() == acceleratedId); };
        addRow ("Compute", &computeBox, 260, 44);

        addParagraph ("ONNX Runtime " + onnxRuntimeVersion() + ".");

        // Measured once and kept, so that the row's lambda only formats a number instead of
        // measuring the cache at each call.
        cacheBytes = stemCacheSize();
        addValue (
            "Stem cache", [this] { return juce::File::descriptionOfSizeInBytes (cacheBytes); }, Theme::textDim);
        clearCacheButton.onClick = [this] { clearCache(); };
        addControl (&clearCacheButton, 34, 150);

        addParagraph (juce::String::fromUTF8 ("Stem separation uses Demucs v4 (Hybrid Transformer Demucs) by Meta AI "
                                              "Research, \xc2\xa9 Meta Platforms, Inc., released under the MIT "
                                              "licence."));
    }

    ~StemSettings() override = default;

private:
    void stemCountChanged()
    {
        const int stems = stemCountBox.getSelectedId() < 6 ? 4 : 6;
        // Stored before the model is looked for, so the choice holds even when the warning
        // appears.
        appState.stems.setDefaultStemCount (stems);
        // The choice stays 6: new splits fall back to 4 stems while only that model is installed.
        if (stems == 6)
            if (const auto missing = StemService::modelMissingMessage (6); missing.isNotEmpty())
                showWarningBox ("Stem separation", missing);
    }

    void clearCache()
    {
        appState.stems.clearStemCache();
        // Measured again rather than set to 0, so the row shows whatever is really left after the
        // clear.
        cacheBytes = stemCacheSize();
        repaint();
    }

    AppState& appState;
    // The rows are given pointers to these controls, so they are members and not locals of the
    // constructor.
    juce::ComboBox computeBox;
    juce::ComboBox stemCountBox;
    juce::TextButton clearCacheButton {"Clear stem cache"};
    juce::int64 cacheBytes = 0;
};
} // namespace

std::unique_ptr<juce::Component> makeStemSettingsPage (AppState& app)
{
    return std::make_unique<StemSettings> (app);
}

void registerStemSettingsPage()
{
    // The entry holds a function, not a page: models and cache are looked at when a page is made,
    // not at registration.
    SettingsWindow::registerSection (
        {"General", "Stem separation", 20, [] (AppState& app) { return makeStemSettingsPage (app); }});
}
