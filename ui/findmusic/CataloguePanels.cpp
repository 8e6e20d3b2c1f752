/*
 * Paints the wording of three panels by hand, while their links, field, switch and buttons are
 * child components. Paint and resized must therefore place things from the same origin: the
 * panel's centre for Jamendo, `card` for the BBC and `layout` for the Free Music Archive, the last
 * two stored by resized for paint to read. The Jamendo field writes to the settings and then calls
 * onSaved; the BBC button just calls onAccept and stores nothing. The FMA panel hands its switch
 * and folder choice to the downloads watcher, and the watcher's change messages bring the state
 * back to the switch, the layout and the painting.
 */
#include "ui/findmusic/CataloguePanels.h"

#include "app/FolderServices.h"
#include "online/CatalogueHosts.h"
#include "online/CatalogueSearch.h"
#include "ui/findmusic/FindMusicPainting.h"
#include "ui/theme/Theme.h"

namespace
{
const char* const jamendoPortal = "https://devportal.jamendo.com/";

// Draws a single line, shortened with an ellipsis when it is wider than `area`. Centring is just
// the default: the licence terms, folder line and imported titles pass centredLeft, the folder
// path centredRight.
void drawCentredLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour,
                      const juce::Font& font, juce::Justification justification = juce::Justification::centred)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area, justification, true);
}
} // namespace

// --- Jamendo ----------------------------------------------------------------------------------------------

JamendoKeyPanel::JamendoKeyPanel (AppState& appState)
    : link ("Open " + tarnwick::online::hostOf (jamendoPortal), juce::URL (jamendoPortal))
    , field ("Client ID")
    , app (appState)
{
    link.setJustificationType (juce::Justification::centred);
    field.setText (app.settings().getValue (clientIdKey), juce::dontSendNotification);
    // Return and the loss of focus both save, so pressing Return and then clicking elsewhere can
    // store the same id and call onSaved twice.
    field.onReturnKey = [this] { save(); };
    field.onFocusLost = [this] { save(); };
    addAndMakeVisible (link);
    addAndMakeVisible (field);
}

// Stores the trimmed text, even when it is empty or unchanged. The setting is written before
// onSaved runs, so a callback that reads the settings finds the new id.
void JamendoKeyPanel::save()
{
    app.settings().setValue (clientIdKey, field.getText().trim());
    if (onSaved)
        onSaved();
}

void JamendoKeyPanel::resized()
{
    // Offsets count from the panel's centre, as in paint. The paragraph starts 26 px above the
    // centre and the link 20 px below it, which leaves the wrapped text 46 px.
    const int w = getWidth(), h = getHeight();
    link.setBounds (w / 2 - 200, h / 2 + 20, 400, 20);
    field.setBounds (w / 2 - 130, h / 2 + 50, 260, 28);
}

void JamendoKeyPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    Theme::drawIcon (g, Theme::Icon::padlock, {w / 2 - 15, h / 2 - 91, 30, 30}, Theme::orange, 1.7f);
    drawCentredLine (g, "Jamendo needs a free client ID", {0, h / 2 - 54, w, 22}, juce::Colours::white,
                     Theme::font (15.0f, 2));
    drawParagraph (g,
                   "Create an app at the Jamendo developer portal, then paste its client ID here (also in Settings).",
                   Theme::font (14.0f), Theme::textMuted, juce::Justification::horizontallyCentred, w / 2 - 190,
                   h / 2 - 26, 380.0f);
}

// --- BBC --------------------------------------------------------------------------------------------------

BBCLicencePanel::BBCLicencePanel()
    : link ("Read the full RemArc licence on " + tarnwick::online::hostOf (tarnwick::online::bbcLicenseUrl()),
            juce::URL (tarnwick::online::bbcLicenseUrl()))
{
    link.setJustificationType (juce::Justification::centred);
    agreeButton.setColour (juce::TextButton::buttonColourId, Theme::darker (Theme::orange, 0.15));
    agreeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // onAccept is looked up at the click, not here, because the owner can set it only after
    // construction.
    agreeButton.onClick = [this]
    {
        if (onAccept)
            onAccept();
    };
    addAndMakeVisible (link);
    addAndMakeVisible (agreeButton);
}

// For 800 x 600 the card is 540 wide at x 130, y 140. At a height of 300 the centred y would be
// -10, so it becomes 10 and the card runs past the panel's bottom.
juce::Rectangle<int> BBCLicencePanel::cardFor (int width, int height)
{
    const int cw = std::min (width - 40, 540);
    int cy = (height - 320) / 2;
    if (cy <= 10)
        cy = 10;
    return {(width - cw) / 2, cy, cw, 320};
}

void BBCLicencePanel::resized()
{
    card = cardFor (getWidth(), getHeight());
    // These offsets fill gaps that paint leaves: the three terms end at 212 (140 + 3 x 24), the
    // link takes 226 to 246, the button 260 to 290, and the closing note starts at 304.
    link.setBounds (card.getX(), card.getY() + 226, card.getWidth(), 20);
    agreeButton.setBounds (card.getX() + card.getWidth() / 2 - 120, card.getY() + 260, 240, 30);
}

void BBCLicencePanel::paint (juce::Graphics& g)
{
    const auto cx = (float) card.getX(), cy = (float) card.getY(), cw = (float) card.getWidth();
    Theme::drawIcon (g, Theme::Icon::waveform, {cx + cw / 2 - 17, cy, 34, 34}, Theme::mint, 1.6f);
    drawCentredLine (g, "BBC Sound Effects", {cx, cy + 50, cw, 22}, juce::Colours::white, Theme::font (15.0f, 2));
    drawParagraph (g, "More than 30,000 recordings from the BBC's archive, free under the BBC's RemArc licence.",
                   Theme::font (14.0f), Theme::textMuted, juce::Justification::horizontallyCentred, cx, cy + 86, cw);

    // The marker's 15 px box is centred in an 18 px slot and the text follows after 8 px. With the
    // card at x 130, mx is 131.5 and textX 156. The std::min calls shrink slot and gap on a very
    // narrow card.
    const auto slot = std::min (cw, 18.0f);
    const auto mx = cx + (slot - 15.0f) / 2.0f;
    const auto textX = cx + slot + std::min (cw - slot, 8.0f);
    const char* const terms[] = {
        "Personal, educational or research use only",
        "Not for anything commercial: no selling, monetising, sponsored or ad-funded mixes",
        "Credit the BBC when you share something that uses a sound",
    };
    for (int i = 0; i < 3; ++i)
    {
        const auto rowY = cy + 140 + 24.0f * (float) i;
        g.setColour (Theme::textMuted);
        // The 0.7 inset keeps the 1.3 px stroke inside the 15 px box. The circle's centre is at
        // (mx + 7.5, rowY + 12), the middle of the 24 px row, and the tick and cross share it.
        g.drawEllipse (mx + 0.7f, rowY + 5.2f, 13.6f, 13.6f, 1.3f);
        if (i == 0)
        {
            Theme::drawIcon (g, Theme::Icon::tick, {mx + 3.5f, rowY + 8, 8, 8}, Theme::textMuted, 1.5f);
        }
        else if (i == 1)
        {
            g.drawLine (mx + 4.5f, rowY + 9, mx + 10.5f, rowY + 15, 1.4f);
            g.drawLine (mx + 10.5f, rowY + 9, mx + 4.5f, rowY + 15, 1.4f);
        }
        else
        {
            // The box is centred 2 px below the circle's centre, because an opening quotation mark
            // sits high in its line.
            drawCentredLine (g, juce::String::fromUTF8 ("\xe2\x80\x9c"), {mx, rowY + 6.5f, 15, 15}, Theme::textMuted,
                             Theme::font (12.0f, 2));
        }
        drawCentredLine (g, terms[i], {textX, rowY, std::max (cx + cw - textX, 0.0f), 24}, Theme::textMuted,
                         Theme::font (13.0f), juce::Justification::centredLeft);
    }
    drawCentredLine (g, "For commercial use, the BBC sells licences through Pro Sound Effects.",
                     {cx - 40, cy + 304, cw + 80, 16}, Theme::textDim, Theme::font (11.5f));
}

// --- Free Music Archive -------------------------------------------------------------------------------------

FMAPanel::FMAPanel (AppState& appState)
    : app (appState)
{
    watchSwitch.onClick = [this] { app.downloadsWatcher().setEnabled (watchSwitch.getToggleState()); };
    changeButton.onClick = [this] { chooseFolder(); };
    addAndMakeVisible (watchSwitch);
    addAndMakeVisible (changeButton);
    app.downloadsWatcher().addChangeListener (this);
    // Called directly to show the watcher's present state, since its change messages tell only of
    // later changes.
    changeListenerCallback (nullptr);
}

FMAPanel::~FMAPanel()
{
    // The watcher belongs to the app, not to this panel, so it must not keep a pointer to a
    // destroyed listener.
    app.downloadsWatcher().removeChangeListener (this);
}

juce::String FMAPanel::paragraphText()
{
    return "FMA doesn't let apps search its catalogue, so Tarnwick opens FMA's own search in your browser. Download "
           "tracks there and they'll land in your library automatically when the folder below is being watched.";
}

// Stacks the parts as one vertically centred block. For 600 x 600, a 51 px paragraph and 2
// imports: cw 460, x 70, b 74, d 137. The paragraph is then at y 227, the switch at 296, the
// folder path at 332, the list at 372 (58 high) and the tip from 444 to 462, leaving 138 px below.
FMAPanel::Layout FMAPanel::layoutFor (int width, int height, int paragraphHeight, int recentImports)
{
    Layout l;
    const int cw = std::min (width - 40, 460);
    const int x = (width - cw) / 2;
    const int t = paragraphHeight;
    const int shown = std::min (recentImports, listedImports);
    // What the imported list adds to the block's height: 18 per row, 22 for its heading and gap,
    // and 16 more before the tip. Nine imports count as six rows.
    const int b = recentImports > 0 ? shown * 18 + 38 : 0;
    // The 196 is the block's fixed part: 90 above the paragraph for icon and title, 106 below it
    // down to the tip's bottom. Moving a part below means changing this sum too, or the block is
    // no longer centred.
    int d = (height - b - (t + 4) - 196) / 2;
    if (d <= 10)
        d = 10;
    l.paragraph = {x, d + 90, cw, t + 4};
    const int g = d + t;
    const int switchSlot = std::min (cw, 44);
    l.watchSwitch = {x + (switchSlot - 44) / 2, g + 108, 44, 26};
    const int k = std::min (cw - switchSlot, 8);
    l.folderLine = {x + switchSlot + k, g + 108, cw - switchSlot - k, 26};
    const int c = std::min (cw, 84);
    l.changeButton = {x + cw - c, g + 144, c, 24};
    l.folderPath = {x, g + 144, cw - c - std::min (cw - c, 8), 24};
    l.importedList =
        recentImports > 0 ? juce::Rectangle<int> (x, g + 184, cw, shown * 18 + 22) : juce::Rectangle<int>();
    // The bottom of the last part above the tip: the imported list or, without imports, the folder
    // row (144 + 24).
    const int e = recentImports > 0 ? g + 184 + l.importedList.getHeight() : g + 168;
    l.tip = {x - 40, e + 14, cw + 80, 18};
    return l;
}

// Ids whose track is no longer in the library are skipped, so the count that resized passes to
// layoutFor matches the titles paint can show.
juce::StringArray FMAPanel::recentTitles() const
{
    juce::StringArray titles;
    for (const auto& id : app.downloadsWatcher().recent())
        if (const auto* track = app.library.findTrack (id))
            titles.add (track->title);
    return titles;
}

juce::String FMAPanel::folderLineText (const DownloadsWatcher& watcher)
{
    if (!watcher.driveAnswers())
        return DownloadsWatcher::driveDoesntAnswerText;
    // Names just the folder, not its path: "/home/me/Downloads" gives "Downloads". The full path
    // is painted on the row below.
    return juce::String::fromUTF8 ("Import audio downloaded to \xe2\x80\x9c") +
           watcher.folder().getFullPathName().fromLastOccurrenceOf ("/", false, false) +
           juce::String::fromUTF8 ("\xe2\x80\x9d");
}

void FMAPanel::resized()
{
    // Must stay the same width formula as in layoutFor, and the font the same as in paint;
    // otherwise the measured height doesn't fit the drawn paragraph. The cast drops fractions,
    // which layoutFor's extra 4 px cover.
    const int cw = std::min (getWidth() - 40, 460);
    const auto t = (int) paragraphHeight (paragraphText(), Theme::font (14.0f), (float) cw);
    layout = layoutFor (getWidth(), getHeight(), t, recentTitles().size());
    watchSwitch.setBounds (layout.watchSwitch);
    changeButton.setBounds (layout.changeButton);
}

void FMAPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Set without notification, so that showing the watcher's state doesn't count as a click and
    // call setEnabled again.
    watchSwitch.setToggleState (app.downloadsWatcher().running(), juce::dontSendNotification);
    // Called by hand because a new import changes the layout while the panel's size, which would
    // normally trigger it, stays the same.
    resized();
    repaint();
}

void FMAPanel::chooseFolder()
{
    // Held in a member because the dialog is still open after this function returns.
    chooser = makeWatchFolderChooser (app.downloadsWatcher().folder());
    chooseFolderAsync (*chooser,
                       [this] (const juce::File& chosen)
                       {
                           // A cancelled dialog gives an empty File, which leaves the watched
                           // folder as it was.
                           if (chosen != juce::File() && chosen.isDirectory())
                               app.downloadsWatcher().setFolder (chosen);
                       });
}

void FMAPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    // The paragraph's top anchors the heading: the icon at p - 88 and the title at p - 36 use the
    // 90 px that layoutFor keeps free above it.
    const auto p = (float) layout.paragraph.getY();
    Theme::drawIcon (g, Theme::Icon::globe, {w / 2 - 18, p - 88, 36, 36}, Theme::mint, 1.6f);
    drawCentredLine (g, "Find music on Free Music Archive", {0, p - 36, w, 22}, juce::Colours::white,
                     Theme::font (15.0f, 2));
    drawParagraph (g, paragraphText(), Theme::font (14.0f), Theme::textMuted, juce::Justification::horizontallyCentred,
                   (float) layout.paragraph.getX(), p, (float) layout.paragraph.getWidth());

    const auto path = app.downloadsWatcher().folder().getFullPathName();
    drawCentredLine (g, folderLineText (app.downloadsWatcher()), layout.folderLine.toFloat(), juce::Colours::white,
                     Theme::font (14.0f), juce::Justification::centredLeft);
    drawCentredLine (g, path, layout.folderPath.toFloat(), Theme::textDim, Theme::monoFont (11.5f),
                     juce::Justification::centredRight);

    const auto list = layout.importedList.toFloat();
    if (list.getWidth() > 0 && list.getHeight() > 0)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (9.0f, 4));
        Theme::drawSpacedText (g, "IMPORTED FROM DOWNLOADS", list.withHeight (std::min (list.getHeight(), 16.0f)),
                               juce::Justification::centredLeft, 1.17f);
        const auto titles = recentTitles();
        auto y = list.getY() + std::min (list.getHeight(), 16.0f) + 6.0f;
        const auto slot = std::min (list.getWidth(), 16.0f);
        for (int i = 0; i < std::min (titles.size(), listedImports); ++i)
        {
            // Titles are read afresh here, while the list's height dates from the last resized, so
            // a row is cut at the list's bottom instead of running into the tip.
            const auto lineHeight = std::max (0.0f, std::min (list.getBottom() - y, 18.0f));
            Theme::drawIcon (g, Theme::Icon::tick, {list.getX() + (slot - 11) / 2, y + (lineHeight - 11) / 2, 11, 11},
                             Theme::green, 1.8f);
            drawCentredLine (g, titles[i], {list.getX() + slot, y, list.getWidth() - slot, lineHeight}, Theme::green,
                             Theme::font (11.5f), juce::Justification::centredLeft);
            y += lineHeight;
        }
    }
    drawCentredLine (g,
                     juce::String::fromUTF8 ("Tip: note each track's licence on FMA (shown on its page) and add it "
                                             "under Get Info \xe2\x86\x92 Licence."),
                     layout.tip.toFloat(), Theme::textDim, Theme::font (11.5f));
}
