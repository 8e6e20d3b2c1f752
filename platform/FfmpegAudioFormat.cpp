// Replaces the platform media framework's decoding of .m4a, .aac, .alac and .caf files with FFmpeg.
#include "platform/FfmpegAudioFormat.h"

#include "platform/FfmpegLibraries.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace tarnwick
{
namespace
{
namespace ffmpeg = platform::ffmpeg;

const char* const ffmpegFormatName = FfmpegAudioFormat::displayName;

// Demuxers we accept, by FFmpeg's names: everything else (a WAV or MP3 renamed .m4a, garbage) gets no
// reader, so the attack surface stays the containers the program asks for: three, and Ogg for Opus only
// (the framework reads Ogg's Vorbis itself).
bool isAcceptedContainer (const AVInputFormat* format)
{
    if (format == nullptr || format->name == nullptr)
        return false;

    for (const char* name : {"mov,mp4,m4a,3gp,3g2,mj2", "aac", "caf", "ogg"})
        if (std::strcmp (format->name, name) == 0)
            return true;

    return false;
}

bool isAcceptedCodec (const AVInputFormat* format, AVCodecID id)
{
    if (std::strcmp (format->name, "ogg") == 0)
        return id == AV_CODEC_ID_OPUS;

    switch (id)
    {
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_ALAC:
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_FLAC:
        case AV_CODEC_ID_PCM_S8:
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_S32BE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F32BE:
        case AV_CODEC_ID_PCM_F64LE:
        case AV_CODEC_ID_PCM_F64BE:
        case AV_CODEC_ID_PCM_ALAW:
        case AV_CODEC_ID_PCM_MULAW:
            return true;
        default:
            return false;
    }
}

// Demuxers read for their tags only (headers and tag chunks, nothing decoded): the reader's containers
// and those whose files the framework decodes without reporting their tags (FLAC's and Ogg's comments,
// an ID3 chunk after an AIFF's or WAV's sound data).
bool isTaggedContainer (const AVInputFormat* format)
{
    if (format == nullptr || format->name == nullptr)
        return false;

    for (const char* name : {"mov,mp4,m4a,3gp,3g2,mj2", "aac", "caf", "mp3", "wav", "aiff", "flac", "ogg"})
        if (std::strcmp (format->name, name) == 0)
            return true;

    return false;
}

/** Tags are meant to be UTF-8 but come from the file as they are: anything malformed is read as
    Latin-1, because the framework's string functions rely on well-formed text. */
juce::String tagText (const char* bytes)
{
    const auto length = std::strlen (bytes);
    if (length < (size_t) std::numeric_limits<int>::max() &&
        juce::CharPointer_UTF8::isValidString (bytes, (int) length))
        return juce::String::fromUTF8 (bytes, (int) length);

    // Built in one go: appending character by character looks for the string's end each time, which costs
    // about a second for the comment of a booklet.
    std::vector<juce::juce_wchar> latin1 (length + 1, 0);
    for (size_t i = 0; i < length; ++i)
        latin1[i] = (juce::juce_wchar) (unsigned char) bytes[i];
    return juce::String (juce::CharPointer_UTF32 (latin1.data()));
}

/** FFmpeg's tags, the container's winning over the stream's, plus the names the tag reader tries first:
    "comments" for a comment and "year" for a date, whatever the letter case FFmpeg kept (Vorbis comments
    keep the file's). */
juce::StringPairArray tagsForTagReader (const AVDictionary* streamTags, const AVDictionary* containerTags)
{
    juce::StringPairArray tags;
    tags.setIgnoresCase (true);

    for (const auto* dictionary : {streamTags, containerTags})
    {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = ffmpeg::api().av_dict_get (dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
            if (entry->key != nullptr && entry->value != nullptr)
                tags.set (tagText (entry->key), tagText (entry->value));
    }

    const auto comment = tags.getValue ("comment", {});
    if (comment.isNotEmpty() && !tags.containsKey ("comments"))
        tags.set ("comments", comment);

    const auto date = tags.getValue ("date", {});
    if (date.isNotEmpty() && !tags.containsKey ("year"))
        tags.set ("year", date);

    return tags;
}

constexpr int ioBufferBytes = 32768;
constexpr unsigned int probeBytes = 1 << 20;
constexpr int maxChannels = 32;
constexpr int maxSampleRate = 768000;
// Packets read without getting a frame before a decode gives up; bounded by the file anyway.
constexpr int maxPacketsWithoutFrame = 1 << 20;
// Decoders such as AAC need earlier frames to rebuild their overlap state after a seek.
constexpr juce::int64 seekPrerollFrames = 8192;
// Raw ADTS seek points: one every few packets keeps the table small for long files.
constexpr juce::int64 packetsPerSeekPoint = 8;
// A whole stream gives no fewer frames than its length less an encoder's priming or a codec frame or so.
constexpr juce::int64 shortfallOfAWholeStreamFrames = 8192;

//==================================================================================================
/** The juce::InputStream seen through FFmpeg's custom I/O callbacks; offsets are relative to where
    the stream stood when the reader was created. */
struct StreamIo
{
    juce::InputStream& input;
    juce::int64 basePosition = 0;

    juce::int64 lengthFromBase() const
    {
        const auto total = input.getTotalLength();
        return total >= basePosition ? total - basePosition : -1;
    }

    static int read (void* opaque, uint8_t* destination, int size)
    {
        auto& io = *static_cast<StreamIo*> (opaque);
        const int got = io.input.read (destination, size);
        return got > 0 ? got : AVERROR_EOF;
    }

    static int64_t seek (void* opaque, int64_t offset, int whence)
    {
        auto& io = *static_cast<StreamIo*> (opaque);
        const auto length = io.lengthFromBase();
        whence &= ~AVSEEK_FORCE;

        if (whence == AVSEEK_SIZE)
            return length >= 0 ? length : -1;

        int64_t target = 0;
        switch (whence)
        {
            case SEEK_SET:
                target = offset;
                break;
            case SEEK_CUR:
                if (__builtin_add_overflow (io.input.getPosition() - io.basePosition, offset, &target))
                    return -1;
                break;
            case SEEK_END:
                if (length < 0 || __builtin_add_overflow (length, offset, &target))
                    return -1;
                break;
            default:
                return -1;
        }

        if (target < 0 || (length >= 0 && target > length))
            return -1;

        return io.input.setPosition (io.basePosition + target) ? target : -1;
    }
};

/** The bytes of the ID3v2 tags that stand one after another at `start`, which FFmpeg reads before any container;
    0 when none does. Leaves the stream anywhere. */
juce::int64 leadingId3Bytes (juce::InputStream& input, juce::int64 start)
{
    constexpr int headerBytes = 10;
    constexpr int mostTags = 16;
    const auto total = input.getTotalLength();
    auto position = start;
    for (int tag = 0; tag < mostTags; ++tag)
    {
        unsigned char header[headerBytes] {};
        if (!input.setPosition (position) || input.read (header, headerBytes) != headerBytes)
            break;
        const bool isTag = std::memcmp (header, "ID3", 3) == 0 && header[3] != 0xff && header[4] != 0xff &&
                           ((header[6] | header[7] | header[8] | header[9]) & 0x80) == 0;
        if (!isTag)
            break;
        const auto footerBytes = (header[5] & 0x10) != 0 ? headerBytes : 0;
        const auto tagBytes = (((juce::int64) header[6] << 21) | ((juce::int64) header[7] << 14) |
                               ((juce::int64) header[8] << 7) | (juce::int64) header[9]) +
                              headerBytes + footerBytes;
        if (total < 0 || tagBytes > total - position)
            break;
        position += tagBytes;
    }
    return position - start;
}

/** FFmpeg's probe of the stream from `start`, or null. */
const AVInputFormat* probeFrom (juce::InputStream& input, juce::int64 start)
{
    const AVInputFormat* container = nullptr;
    StreamIo io {input, start};
    auto* buffer = static_cast<unsigned char*> (ffmpeg::api().av_malloc (ioBufferBytes));
    if (buffer == nullptr || !input.setPosition (start))
    {
        ffmpeg::api().av_free (buffer);
        return nullptr;
    }
    auto* context =
        ffmpeg::api().avio_alloc_context (buffer, ioBufferBytes, 0, &io, &StreamIo::read, nullptr, &StreamIo::seek);
    if (context == nullptr)
    {
        ffmpeg::api().av_free (buffer);
        return nullptr;
    }
    if (ffmpeg::api().av_probe_input_buffer2 (context, &container, "", nullptr, 0, probeBytes) < 0)
        container = nullptr;
    ffmpeg::api().av_freep (&context->buffer); // the probe may have replaced it
    ffmpeg::api().avio_context_free (&context);
    return container;
}

/** The container of the stream that starts at `start`, found by FFmpeg's probe, or null; leaves the stream at
    `start`. FFmpeg's own probe reads from the start in doubling steps until it holds all of a leading ID3 tag and
    some of what follows, running every demuxer's probe at each step: tens of milliseconds for a tag of hundreds
    of kilobytes (liner notes, a large cover). What follows the tags decides the container, so the probe starts
    there, and from the start only where that finds nothing. */
const AVInputFormat* probeContainer (juce::InputStream& input, juce::int64 start)
{
    const AVInputFormat* container = nullptr;
    if (const auto tagBytes = leadingId3Bytes (input, start); tagBytes > 0)
        container = probeFrom (input, start + tagBytes);
    if (container == nullptr)
        container = probeFrom (input, start);
    input.setPosition (start);
    return container;
}

//==================================================================================================
/** One opened demuxer and decoder over the stream. */
class DecoderSession final
{
public:
    explicit DecoderSession (juce::InputStream& input)
        : io {input, input.getPosition()}
    {
    }

    ~DecoderSession()
    {
        ffmpeg::api().av_frame_free (&frame);
        ffmpeg::api().av_packet_free (&packet);
        ffmpeg::api().swr_free (&converter);
        ffmpeg::api().avcodec_free_context (&codec);
        ffmpeg::api().avformat_close_input (&format);

        if (ioContext != nullptr)
            ffmpeg::api().av_freep (&ioContext->buffer);

        ffmpeg::api().avio_context_free (&ioContext);
    }

    static std::unique_ptr<DecoderSession> open (juce::InputStream& input)
    {
        auto session = std::make_unique<DecoderSession> (input);
        return session->openContainerAndCodec() ? std::move (session) : nullptr;
    }

    bool isRawAdts() const { return std::strcmp (format->iformat->name, "aac") == 0; }

    bool isCaf() const { return std::strcmp (format->iformat->name, "caf") == 0; }

    /** Where a packet starts in the file and in stream time-base ticks. */
    struct PacketStart
    {
        juce::int64 bytePosition;
        juce::int64 ticks;
    };

    /** Reads every packet once: the summed durations in stream time-base ticks and, when asked, where
        each packet starts. Empty when a packet has no duration or the sum overflows. */
    std::optional<juce::int64> sumPacketDurations (std::vector<PacketStart>* starts)
    {
        juce::int64 ticks = 0;
        juce::int64 packetCount = 0;
        bool usable = true;

        while (usable && ffmpeg::api().av_read_frame (format, packet) >= 0)
        {
            if (packet->stream_index == streamIndex)
            {
                if (starts != nullptr && packetCount++ % packetsPerSeekPoint == 0)
                    starts->push_back ({packet->pos, ticks});

                usable = packet->duration > 0 && packet->pos >= 0 &&
                         !__builtin_add_overflow (ticks, packet->duration, &ticks);
            }

            ffmpeg::api().av_packet_unref (packet);
        }

        return usable ? std::optional<juce::int64> (ticks) : std::nullopt;
    }

    /** Frames of a stream whose packets are all full except perhaps the last (ALAC stores a short last
        packet): the other packets' durations plus what the decoder makes of the last one. Empty when
        a packet has no duration, so that the caller can count by decoding everything. */
    std::optional<juce::int64> countFramesDecodingOnlyTheLastPacket()
    {
        const int rate = codec->sample_rate;
        std::unique_ptr<AVPacket, void (*) (AVPacket*)> last (ffmpeg::api().av_packet_alloc(),
                                                              [] (AVPacket* p) { ffmpeg::api().av_packet_free (&p); });
        if (rate <= 0 || last == nullptr)
            return std::nullopt;

        juce::int64 ticksBeforeLast = 0;
        bool havePacket = false;

        while (ffmpeg::api().av_read_frame (format, packet) >= 0)
        {
            if (packet->stream_index != streamIndex)
            {
                ffmpeg::api().av_packet_unref (packet);
                continue;
            }

            if (havePacket &&
                (last->duration <= 0 || __builtin_add_overflow (ticksBeforeLast, last->duration, &ticksBeforeLast)))
            {
                ffmpeg::api().av_packet_unref (packet);
                return std::nullopt;
            }

            ffmpeg::api().av_packet_unref (last.get());
            ffmpeg::api().av_packet_move_ref (last.get(), packet);
            havePacket = true;
        }

        if (!havePacket)
            return std::nullopt;

        juce::int64 lastFrames = 0;
        if (ffmpeg::api().avcodec_send_packet (codec, last.get()) >= 0)
        {
            ffmpeg::api().avcodec_send_packet (codec, nullptr);
            while (ffmpeg::api().avcodec_receive_frame (codec, frame) == 0)
            {
                lastFrames += juce::jmax (0, frame->nb_samples);
                ffmpeg::api().av_frame_unref (frame);
            }
        }

        return ffmpeg::api().av_rescale_q (ticksBeforeLast, stream->time_base, AVRational {1, rate}) + lastFrames;
    }

    /** Decodes the whole stream once and counts the frames the decoder gives. */
    std::optional<juce::int64> countDecodedFrames()
    {
        juce::int64 frames = 0;
        bool draining = false;

        for (;;)
        {
            const int received = ffmpeg::api().avcodec_receive_frame (codec, frame);
            if (received == 0)
            {
                frames += juce::jmax (0, frame->nb_samples);
                ffmpeg::api().av_frame_unref (frame);
                continue;
            }

            if (received == AVERROR_EOF || draining)
                return frames;

            if (ffmpeg::api().av_read_frame (format, packet) < 0)
            {
                draining = true;
                ffmpeg::api().avcodec_send_packet (codec, nullptr);
                continue;
            }

            if (packet->stream_index == streamIndex)
                ffmpeg::api().avcodec_send_packet (codec, packet);

            ffmpeg::api().av_packet_unref (packet);
        }
    }

    StreamIo io;
    AVIOContext* ioContext = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    int streamIndex = -1;
    AVCodecContext* codec = nullptr;
    SwrContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

private:
    bool openContainerAndCodec()
    {
        const auto* container = probeContainer (io.input, io.basePosition);
        if (!isAcceptedContainer (container))
            return false;

        auto* ioBuffer = static_cast<unsigned char*> (ffmpeg::api().av_malloc (ioBufferBytes));
        if (ioBuffer == nullptr)
            return false;

        ioContext = ffmpeg::api().avio_alloc_context (ioBuffer, ioBufferBytes, 0, &io, &StreamIo::read, nullptr,
                                                      &StreamIo::seek);
        if (ioContext == nullptr)
        {
            ffmpeg::api().av_free (ioBuffer);
            return false;
        }

        format = ffmpeg::api().avformat_alloc_context();
        if (format == nullptr)
            return false;

        format->pb = ioContext;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;

        if (ffmpeg::api().avformat_open_input (&format, nullptr, container, nullptr) < 0)
            return false; // the context was freed and set to null

        if (ffmpeg::api().avformat_find_stream_info (format, nullptr) < 0)
            return false;

        const AVCodec* decoder = nullptr;
        streamIndex = ffmpeg::api().av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || decoder == nullptr)
            return false;

        stream = format->streams[streamIndex];
        if (!isAcceptedCodec (format->iformat, stream->codecpar->codec_id) || stream->time_base.num <= 0 ||
            stream->time_base.den <= 0)
            return false;

        for (unsigned int i = 0; i < format->nb_streams; ++i)
            if ((int) i != streamIndex)
                format->streams[i]->discard = AVDISCARD_ALL;

        codec = ffmpeg::api().avcodec_alloc_context3 (decoder);
        if (codec == nullptr || ffmpeg::api().avcodec_parameters_to_context (codec, stream->codecpar) < 0)
            return false;

        codec->thread_count = 1;
        codec->pkt_timebase = stream->time_base;

        if (ffmpeg::api().avcodec_open2 (codec, decoder, nullptr) < 0)
            return false;

        packet = ffmpeg::api().av_packet_alloc();
        frame = ffmpeg::api().av_frame_alloc();
        return packet != nullptr && frame != nullptr;
    }

    JUCE_DECLARE_NON_COPYABLE (DecoderSession)
};

//==================================================================================================
class FfmpegReader final : public juce::AudioFormatReader
{
public:
    explicit FfmpegReader (juce::InputStream* source)
        : juce::AudioFormatReader (source, ffmpegFormatName)
    {
    }

    ~FfmpegReader() override
    {
        session.reset();
        ffmpeg::api().av_channel_layout_uninit (&converterLayout);
    }

    bool open()
    {
        const auto start = streamStart = input->getPosition();
        session = DecoderSession::open (*input);
        if (session == nullptr)
            return false;

        // How long the stream really is. MP4 keeps an exact count (its edit list removes the encoder's
        // priming); raw ADTS keeps none, so its packets are counted and indexed for seeking; CAF
        // writers do not always keep a true count, so the decoder's output of the last packet is counted.
        enum class LengthUnit
        {
            ticks,
            frames
        };
        auto lengthUnit = LengthUnit::ticks;
        std::optional<juce::int64> length;

        bool consumed = true;
        if (session->isRawAdts())
        {
            length = session->sumPacketDurations (&adtsPackets);
        }
        else if (session->isCaf())
        {
            lengthUnit = LengthUnit::frames;
            length = session->countFramesDecodingOnlyTheLastPacket();
            if (!length.has_value())
            {
                session.reset();
                if (!input->setPosition (start) || (session = DecoderSession::open (*input)) == nullptr)
                    return false;
                length = session->countDecodedFrames();
            }
        }
        else if (session->stream->duration != AV_NOPTS_VALUE && session->stream->duration > 0)
        {
            length = session->stream->duration;
            consumed = false;
        }
        else
        {
            length = session->sumPacketDurations (nullptr);
        }

        if (consumed)
        {
            session.reset();
            if (!input->setPosition (start) || (session = DecoderSession::open (*input)) == nullptr)
                return false;
        }

        // The first decoded frame proves the stream decodes and gives the real rate and layout.
        if (!length.has_value() || *length <= 0 || !decodeNextFrame())
            return false;

        if (frameRate <= 0 || frameRate > maxSampleRate || frameChannels <= 0 || frameChannels > maxChannels)
            return false;

        if (lengthUnit == LengthUnit::ticks)
            length = ffmpeg::api().av_rescale_q (*length, session->stream->time_base, AVRational {1, frameRate});

        if (*length <= 0 || *length == std::numeric_limits<juce::int64>::min())
            return false;

        sampleRate = frameRate;
        numChannels = (unsigned int) frameChannels;
        lengthInSamples = *length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        copyMetadata();
        return true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        bool seekedForThisRead = false;

        while (numSamples > 0 && (session != nullptr || !seekedForThisRead))
        {
            const auto bufferEnd = bufferStart + bufferFrames;

            if (startSampleInFile >= lengthInSamples)
                break;

            if (startSampleInFile >= bufferStart && startSampleInFile < bufferEnd)
            {
                const auto available = juce::jmin<juce::int64> (bufferEnd - startSampleInFile,
                                                                lengthInSamples - startSampleInFile, numSamples);
                const int count = (int) available;
                const int offsetInBuffer = (int) (startSampleInFile - bufferStart);

                for (int ch = 0; ch < numDestChannels; ++ch)
                {
                    if (destChannels[ch] == nullptr)
                        continue;

                    auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer;
                    if (ch < decoded.getNumChannels() && ch < decodedChannels)
                        std::memcpy (dest, decoded.getReadPointer (ch, offsetInBuffer),
                                     sizeof (float) * (size_t) count);
                    else
                        std::memset (dest, 0, sizeof (float) * (size_t) count);
                }

                startOffsetInDestBuffer += count;
                startSampleInFile += count;
                numSamples -= count;
                continue;
            }

            const bool behind = startSampleInFile < bufferStart;
            const bool farAhead = startSampleInFile - bufferEnd > (juce::int64) sampleRate;

            if ((behind || farAhead) && !seekedForThisRead)
            {
                seekedForThisRead = true;
                seekBefore (startSampleInFile);
                continue;
            }

            if (endReached || session == nullptr || !decodeNextFrame())
                break;

            // A frame that starts after the wanted sample leaves a gap that no frame fills.
            if (bufferStart > startSampleInFile)
            {
                const int gap = (int) juce::jmin<juce::int64> (bufferStart - startSampleInFile, numSamples);
                clear (destChannels, numDestChannels, startOffsetInDestBuffer, gap);
                startOffsetInDestBuffer += gap;
                startSampleInFile += gap;
                numSamples -= gap;
            }
        }

        if (numSamples > 0)
            clear (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);

        // Frames inside the length that no decoded frame gave, more than a whole stream ever falls short of it
        // (an Ogg Opus stream's length counts its pre-skip): the stream ended early, as in a file cut short whose
        // index still claims its whole length.
        return numSamples <= 0 || lengthInSamples - startSampleInFile <= shortfallOfAWholeStreamFrames;
    }

private:
    static void clear (int* const* destChannels, int numDestChannels, int offset, int count)
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                std::memset (reinterpret_cast<float*> (destChannels[ch]) + offset, 0, sizeof (float) * (size_t) count);
    }

    /** Decodes the next frame into `decoded`; false at the end of the stream or when nothing decodes. */
    bool decodeNextFrame()
    {
        auto& s = *session;

        for (int attempt = 0; attempt < maxPacketsWithoutFrame; ++attempt)
        {
            const int received = ffmpeg::api().avcodec_receive_frame (s.codec, s.frame);
            if (received == 0)
            {
                const bool stored = storeFrame();
                ffmpeg::api().av_frame_unref (s.frame);
                if (stored)
                    return true;
                continue;
            }

            if (received == AVERROR_EOF || draining)
            {
                endReached = true;
                return false;
            }

            if (ffmpeg::api().av_read_frame (s.format, s.packet) < 0)
            {
                draining = true;
                ffmpeg::api().avcodec_send_packet (s.codec, nullptr);
                continue;
            }

            if (s.packet->stream_index == s.streamIndex)
                ffmpeg::api().avcodec_send_packet (s.codec, s.packet); // a damaged packet is skipped

            ffmpeg::api().av_packet_unref (s.packet);
        }

        endReached = true;
        return false;
    }

    bool storeFrame()
    {
        auto& s = *session;
        auto* frame = s.frame;
        const int channels = frame->ch_layout.nb_channels;

        if (frame->nb_samples <= 0 || channels <= 0 || channels > maxChannels || frame->sample_rate <= 0)
            return false;

        if (!prepareConverter (frame))
            return false;

        const int capacity = ffmpeg::api().swr_get_out_samples (s.converter, frame->nb_samples);
        if (capacity <= 0)
            return false;

        decoded.setSize (channels, capacity, false, false, true);
        const int converted = ffmpeg::api().swr_convert (
            s.converter, reinterpret_cast<uint8_t**> (const_cast<float**> (decoded.getArrayOfWritePointers())),
            capacity, const_cast<const uint8_t**> (frame->extended_data), frame->nb_samples);
        if (converted <= 0)
            return false;

        const auto timestamp =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (!originKnown)
        {
            originTimestamp = timestamp != AV_NOPTS_VALUE ? timestamp : 0;
            originKnown = true;
            frameRate = frame->sample_rate;
            frameChannels = channels;
        }

        juce::int64 start = nextFrameStart;
        if (!positionKnown)
        {
            juce::int64 ticks = 0;
            if (timestamp != AV_NOPTS_VALUE && !__builtin_sub_overflow (timestamp, originTimestamp, &ticks))
                start = ffmpeg::api().av_rescale_q (ticks, s.stream->time_base, AVRational {1, frameRate});
            else
                start = seekTarget;
            positionKnown = true;
        }

        decodedChannels = channels;
        bufferStart = start;
        bufferFrames = converted;
        nextFrameStart = start + converted;
        return true;
    }

    bool prepareConverter (const AVFrame* frame)
    {
        auto& s = *session;
        const bool sameInput = s.converter != nullptr && converterFormat == frame->format &&
                               converterRate == frame->sample_rate &&
                               ffmpeg::api().av_channel_layout_compare (&converterLayout, &frame->ch_layout) == 0;
        if (sameInput)
            return true;

        ffmpeg::api().swr_free (&s.converter);
        ffmpeg::api().av_channel_layout_uninit (&converterLayout);

        // Same layout in and out (a default order when the file names none), so nothing is remixed.
        AVChannelLayout layout {};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            ffmpeg::api().av_channel_layout_default (&layout, frame->ch_layout.nb_channels);
        else if (ffmpeg::api().av_channel_layout_copy (&layout, &frame->ch_layout) < 0)
            return false;

        const int result =
            ffmpeg::api().swr_alloc_set_opts2 (&s.converter, &layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate, &layout,
                                               (AVSampleFormat) frame->format, frame->sample_rate, 0, nullptr);
        ffmpeg::api().av_channel_layout_uninit (&layout);

        if (result < 0 || s.converter == nullptr || ffmpeg::api().swr_init (s.converter) < 0)
        {
            ffmpeg::api().swr_free (&s.converter);
            return false;
        }

        converterFormat = frame->format;
        converterRate = frame->sample_rate;
        return ffmpeg::api().av_channel_layout_copy (&converterLayout, &frame->ch_layout) >= 0;
    }

    /** Positions the demuxer a little before `targetFrame`; the next decoded frame tells where it is. */
    void seekBefore (juce::int64 targetFrame)
    {
        const auto prerollStart = targetFrame - seekPrerollFrames;
        bufferStart = 0;
        bufferFrames = 0;
        draining = false;
        positionKnown = false;

        if (prerollStart <= 0 || session == nullptr)
        {
            // A fresh decoder from the first packet gives exactly what the first read gave, priming
            // packets included, which a flushed decoder would not.
            session.reset();
            endReached = !input->setPosition (streamStart) || (session = DecoderSession::open (*input)) == nullptr;
            nextFrameStart = 0;
            positionKnown = true;
            return;
        }

        auto& s = *session;
        bool ok = false;

        if (!adtsPackets.empty())
        {
            // Raw ADTS has no index of its own: jump to the packet's byte position from the first pass.
            const auto ticks = ffmpeg::api().av_rescale_q (juce::jmax<juce::int64> (0, prerollStart),
                                                           AVRational {1, frameRate}, s.stream->time_base);
            auto after =
                std::upper_bound (adtsPackets.begin(), adtsPackets.end(), ticks,
                                  [] (juce::int64 t, const DecoderSession::PacketStart& p) { return t < p.ticks; });
            const auto& packetStart = after == adtsPackets.begin() ? *after : *std::prev (after);
            ok = ffmpeg::api().av_seek_frame (s.format, s.streamIndex, packetStart.bytePosition, AVSEEK_FLAG_BYTE) >= 0;
            nextFrameStart =
                ffmpeg::api().av_rescale_q (packetStart.ticks, s.stream->time_base, AVRational {1, frameRate});
            positionKnown = true;
        }
        else
        {
            const auto ticks =
                ffmpeg::api().av_rescale_q (prerollStart, AVRational {1, frameRate}, s.stream->time_base);
            juce::int64 timestamp = 0;
            ok = !__builtin_add_overflow (originTimestamp, ticks, &timestamp) &&
                 ffmpeg::api().av_seek_frame (s.format, s.streamIndex, timestamp, AVSEEK_FLAG_BACKWARD) >= 0;
            seekTarget = juce::jmax<juce::int64> (0, prerollStart);
        }

        ffmpeg::api().avcodec_flush_buffers (s.codec);
        endReached = !ok;
    }

    void copyMetadata()
    {
        const auto tags = tagsForTagReader (session->stream->metadata, session->format->metadata);
        for (int i = 0; i < tags.size(); ++i)
            metadataValues.set (tags.getAllKeys()[i], tags.getAllValues()[i]);
    }

    std::unique_ptr<DecoderSession> session;
    std::vector<DecoderSession::PacketStart> adtsPackets; // raw ADTS only
    juce::int64 streamStart = 0;
    juce::AudioBuffer<float> decoded;
    int decodedChannels = 0;
    juce::int64 bufferStart = 0;
    juce::int64 bufferFrames = 0;
    juce::int64 nextFrameStart = 0;
    juce::int64 seekTarget = 0;
    juce::int64 originTimestamp = 0;
    bool originKnown = false;
    bool positionKnown = false;
    bool draining = false;
    bool endReached = false;
    int frameRate = 0;
    int frameChannels = 0;

    int converterFormat = -1;
    int converterRate = 0;
    AVChannelLayout converterLayout {};
};
} // namespace

//==================================================================================================
FfmpegAudioFormat::FfmpegAudioFormat()
    : juce::AudioFormat (ffmpegFormatName, juce::StringArray {".m4a", ".aac", ".alac", ".caf"})
{
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    if (ffmpeg::load() == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    auto reader = std::make_unique<FfmpegReader> (sourceStream);
    if (reader->open())
        return reader.release();

    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

std::unique_ptr<juce::AudioFormatWriter> FfmpegAudioFormat::createWriterFor (std::unique_ptr<juce::OutputStream>&,
                                                                             const juce::AudioFormatWriterOptions&)
{
    return nullptr;
}

juce::StringPairArray FfmpegAudioFormat::readContainerTags (juce::InputStream& input)
{
    if (ffmpeg::load() == nullptr)
        return {};

    const auto start = input.getPosition();
    const auto* container = probeContainer (input, start);
    if (!isTaggedContainer (container))
        return {};

    StreamIo io {input, start};
    AVFormatContext* format = nullptr;
    auto* ioBuffer = static_cast<unsigned char*> (ffmpeg::api().av_malloc (ioBufferBytes));
    AVIOContext* ioContext = ioBuffer != nullptr
                                 ? ffmpeg::api().avio_alloc_context (ioBuffer, ioBufferBytes, 0, &io, &StreamIo::read,
                                                                     nullptr, &StreamIo::seek)
                                 : nullptr;
    if (ioContext == nullptr)
        ffmpeg::api().av_free (ioBuffer);

    const auto release = [&]
    {
        ffmpeg::api().avformat_close_input (&format);
        if (ioContext != nullptr)
            ffmpeg::api().av_freep (&ioContext->buffer);
        ffmpeg::api().avio_context_free (&ioContext);
    };

    juce::StringPairArray tags;
    if (ioContext != nullptr && (format = ffmpeg::api().avformat_alloc_context()) != nullptr)
    {
        format->pb = ioContext;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;

        // Opening parses the header and the tag chunks; a failure frees the context and nulls it.
        if (ffmpeg::api().avformat_open_input (&format, nullptr, container, nullptr) >= 0)
        {
            const AVDictionary* streamTags = nullptr;
            for (unsigned int i = 0; i < format->nb_streams && streamTags == nullptr; ++i)
                if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                    streamTags = format->streams[i]->metadata;
            tags = tagsForTagReader (streamTags, format->metadata);
        }
    }

    release();
    return tags;
}
} // namespace tarnwick
