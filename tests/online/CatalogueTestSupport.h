// A local server standing in for every catalogue: each endpoint's override points at it, under a path of its
// own ("/archive", "/jamendo"...), so a test sees which endpoint a request went to.
#pragma once

#include "online/CatalogueHosts.h"
#include "online/OnlineTrack.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnwick::test
{
/** The message of the catalogue error the operation throws, or "<no error>". */
template <typename Operation>
juce::String errorOf (Operation&& operation)
{
    try
    {
        operation();
    }
    catch (const OnlineMusicError& error)
    {
        return error.message();
    }
    return "<no error>";
}

inline juce::MemoryBlock bytesOf (const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

inline LocalHttpServer::Response bodyResponse (juce::MemoryBlock body, int status = 200)
{
    LocalHttpServer::Response response;
    response.status = status;
    response.body = std::move (body);
    return response;
}

inline LocalHttpServer::Response redirectResponse (const juce::String& location, int status = 302)
{
    LocalHttpServer::Response response;
    response.status = status;
    response.headers.set ("Location", location);
    return response;
}

inline juce::MemoryBlock randomBytes (size_t size, int seed)
{
    juce::MemoryBlock block (size);
    juce::Random (seed).fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

class CatalogueServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isListening());
        using online::Endpoint;
        for (const auto& [endpoint, prefix] : endpointPrefixes)
            environment.set (online::endpointVariable (endpoint).toStdString(), server.url (prefix));
    }

    /** A folder of this test's own, inside its data folder. */
    static juce::File scratchFolder (const juce::String& name)
    {
        return juce::File (std::getenv ("TARNWICK_DATA")).getChildFile (name);
    }

    static constexpr std::pair<online::Endpoint, const char*> endpointPrefixes[] = {
        {online::Endpoint::archive, "/archive"},   {online::Endpoint::jamendo, "/jamendo"},
        {online::Endpoint::apple, "/apple"},       {online::Endpoint::deezer, "/deezer"},
        {online::Endpoint::bbcSearch, "/bbc-api"}, {online::Endpoint::bbcMedia, "/bbc-media"},
        {online::Endpoint::bbcSite, "/bbc-site"},  {online::Endpoint::freeMusicArchive, "/fma"},
    };

    LocalHttpServer server;
    ScopedEnvironment environment;
};
} // namespace tarnwick::test
