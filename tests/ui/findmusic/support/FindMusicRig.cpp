/*
 * Gives find-music tests a real view whose catalogues, downloads and cache all lead to a local
 * server and the test's data folder. The constructor redirects the environment; a test then
 * registers answers with the serve functions, builds the view with makeView, acts on it and calls
 * settle before checking results. What the view logs is collected in lines, and analytics events
 * in a recording sink. The answer builders write catalogue JSON whose preview links lead back to
 * the same server. The view has to go before the rest of the rig, because its log callback points
 * into the rig.
 */
#include "ui/findmusic/support/FindMusicRig.h"

#include "model/DataFolder.h"
#include "online/CatalogueHosts.h"
#include "support/AudioFixtures.h"
#include "support/HeldPreviewOpenings.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
// Writes a generated sine as WAV and, for any other extension, has ffmpeg convert it. The bytes
// are read into memory before the folder is deleted. A failed write or conversion is recorded as a
// test failure but doesn't stop the function, so the block may then come back empty.
juce::MemoryBlock convertedFixture (const juce::String& extension)
{
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("tarnwick-findmusic-fixtures-" + juce::Uuid().toString()); // tests run in parallel
    folder.createDirectory();
    const auto wav = folder.getChildFile ("fixture.wav");
    EXPECT_TRUE (writeAudioFile (wav, makeSine (330.0, 4.0, 44100.0, 2, 0.3f), 44100.0));
    juce::MemoryBlock bytes;
    if (extension == "wav")
    {
        wav.loadFileAsData (bytes);
    }
    else
    {
        const auto converted = folder.getChildFile ("fixture." + extension);
        EXPECT_TRUE (convertWithFfmpeg (wav, converted));
        converted.loadFileAsData (bytes);
    }
    folder.deleteRecursively();
    return bytes;
}
} // namespace

void RecordingAnalytics::send (const juce::String& eventName, const juce::NamedValueSet& parameters)
{
    // Events may be sent from different threads; the lock keeps two appends from colliding, and it
    // has to be held for reading events while senders are active.
    const std::scoped_lock guard (lock);
    events.emplace_back (eventName, parameters);
}

void pointCataloguesAt (ScopedEnvironment& environment, const LocalHttpServer& server)
{
    // One server plays all the catalogues, and the prefix tells them apart: Deezer's search is
    // served at "/deezer/search", Apple's at "/apple/search".
    const std::pair<online::Endpoint, const char*> prefixes[] = {
        {online::Endpoint::archive, "/archive"},   {online::Endpoint::jamendo, "/jamendo"},
        {online::Endpoint::apple, "/apple"},       {online::Endpoint::deezer, "/deezer"},
        {online::Endpoint::bbcSearch, "/bbc-api"}, {online::Endpoint::bbcMedia, "/bbc-media"},
        {online::Endpoint::bbcSite, "/bbc-site"},  {online::Endpoint::freeMusicArchive, "/fma"},
    };
    for (const auto& [endpoint, prefix] : prefixes)
        environment.set (online::endpointVariable (endpoint).toStdString(), server.url (prefix));
    // downloads() and cacheFolder() build their paths from the same folder names, so a change here
    // has to be made there too.
    environment.set ("TARNWICK_DOWNLOADS", dataFolder().getChildFile ("Downloads").getFullPathName());
    environment.set ("XDG_CACHE_HOME", dataFolder().getChildFile ("cache").getFullPathName());
}

FindMusicRig::FindMusicRig()
{
    EXPECT_TRUE (server.isListening());
    pointCataloguesAt (environment, server);
    Analytics::setSink (analytics);
    library.start();
}

FindMusicRig::~FindMusicRig()
{
    // The view goes first, as its callback writes to lines and its jobs may use the app. The sink
    // is removed last, so events sent during the teardown still have somewhere to go.
    view.reset();
    app().preview.stop();
    Analytics::setSink (nullptr);
}

// The returned reference is good until the view is replaced by another makeView, destroyed, or
// taken down with the rig. Without a reader, the view gets one that answers every name with an
// empty string, so settings of the machine don't reach it that way.
FindMusicView& FindMusicRig::makeView (CatalogueServices services, findmusic::EnvironmentReader reader)
{
    if (!reader)
        reader = [] (const juce::String&) { return juce::String(); };
    view = std::make_unique<FindMusicView> (
        app(), std::move (services), [this] (const juce::String& line) { lines.add (line); }, std::move (reader));
    view->setSize (1000, 700);
    view->setVisible (true); // as the library screen shows it
    return *view;
}

juce::File FindMusicRig::downloads() const
{
    return dataFolder().getChildFile ("Downloads");
}

juce::File FindMusicRig::cacheFolder() const
{
    // The cache root is the one given through XDG_CACHE_HOME; the last two folders are where the
    // view keeps its preview files.
    return dataFolder().getChildFile ("cache").getChildFile ("Tarnwick").getChildFile ("previews");
}

// Waits in three steps: for the view's jobs, for the messages they posted, and for the player to
// open a file. Returns false if a step doesn't finish and true at once without a view. The limit
// applies to each pump separately, so a call can last longer than timeoutMs.
bool FindMusicRig::settle (int timeoutMs)
{
    if (view == nullptr)
        return true;
    if (!pumpUntil ([this] { return view->jobsPending() == 0; }, timeoutMs))
        return false;
    // Answers are posted before a job ends; a marker posted now runs after all of them.
    auto marker = std::make_shared<bool> (false);
    // The flag is shared and captured by value because the callback can still run after settle has
    // timed out and returned; a local variable would be gone by then.
    juce::MessageManager::callAsync ([marker] { *marker = true; });
    // A preview's file then opens on the player's threads.
    return pumpUntil ([marker] { return *marker; }, timeoutMs) && settlePreviewOpenings (app().preview);
}

// For {7} this gives one track with id 7, the title "Song 7" and a preview at /previews/7.mp3 on
// the rig's server; with no ids the data array is empty. The preview address is only a link: a
// test that plays it has to serve the file.
juce::String FindMusicRig::deezerAnswer (std::initializer_list<int> ids) const
{
    juce::StringArray items;
    for (int id : ids)
        items.add ("{\"type\":\"track\",\"id\":" + juce::String (id) + ",\"title\":\"Song " + juce::String (id) +
                   "\",\"duration\":30,\"link\":\"https://www.deezer.com/track/" + juce::String (id) +
                   "\",\"preview\":\"" + server.url ("/previews/" + juce::String (id) + ".mp3") +
                   "\",\"artist\":{\"name\":\"Daft\"},\"album\":{\"title\":\"Album\"}}");
    return "{\"data\":[" + items.joinIntoString (",") + "]}";
}

// Apple counts in milliseconds, so 30000 is the same length as Deezer's 30. The preview link
// carries a query, "?cb=1", behind the file's extension.
juce::String FindMusicRig::appleAnswer (std::initializer_list<int> ids) const
{
    juce::StringArray items;
    for (int id : ids)
        items.add (
            "{\"kind\":\"song\",\"trackId\":" + juce::String (id) + ",\"trackName\":\"Tune " + juce::String (id) +
            "\",\"artistName\":\"Band\",\"collectionName\":\"Record\",\"trackTimeMillis\":30000,"
            "\"trackViewUrl\":\"https://music.apple.com/song/" +
            juce::String (id) + "\",\"previewUrl\":\"" + server.url ("/previews/" + juce::String (id) + ".m4a?cb=1") +
            "\",\"trackPrice\":1.29,\"currency\":\"USD\"}");
    return "{\"results\":[" + items.joinIntoString (",") + "]}";
}

// Delay comes before status here, while textResponse takes the status first.
void FindMusicRig::serveText (const juce::String& path, const juce::String& body, int delayMs, int status)
{
    server.setResponse (path, LocalHttpServer::textResponse (status, body, delayMs));
}

void FindMusicRig::serveBytes (const juce::String& path, const juce::MemoryBlock& body, int delayMs)
{
    LocalHttpServer::Response response;
    response.body = body;
    response.delayMs = delayMs;
    server.setResponse (path, response);
}

const juce::MemoryBlock& FindMusicRig::wavBytes()
{
    // Made on the first call and kept for the rest of the process, so the fixture is generated
    // once however many tests ask for it. C++ guarantees that simultaneous first calls build it
    // only once.
    static const auto bytes = convertedFixture ("wav");
    return bytes;
}

const juce::MemoryBlock& FindMusicRig::mp3Bytes()
{
    static const auto bytes = convertedFixture ("mp3");
    return bytes;
}

const juce::MemoryBlock& FindMusicRig::m4aBytes()
{
    static const auto bytes = convertedFixture ("m4a");
    return bytes;
}

juce::MemoryBlock FindMusicRig::pngBytes()
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    // The Graphics object is a temporary that ends with this statement, so the drawing is finished
    // before the image is encoded.
    juce::Graphics (image).fillAll (juce::Colours::orange);
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return stream.getMemoryBlock();
}

// Sets neither a preview nor a download address; a test adds previewUrl, or downloadUrl and
// format, for what it wants to do with the result.
OnlineTrack findMusicResult (const juce::String& id, online::Source source, const juce::String& title)
{
    OnlineTrack track;
    track.id = id;
    track.source = source;
    track.title = title;
    track.artist = "Artist";
    track.license = "CC BY 4.0";
    track.duration = 125.0;
    return track;
}

// The last argument tells JUCE whether the mouse moved since the press: equal points are 0 apart
// and make a click, while anything beyond 4 pixels counts as a drag. Press and event share one
// time, so it is never a long press.
juce::MouseEvent findMusicMouseEvent (juce::Component& component, juce::Point<float> position,
                                      juce::Point<float> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &component, &component, now, downPosition, now, 1,
                             downPosition.getDistanceFrom (position) > 4.0f);
}
} // namespace tarnwick::test
