// Replaces the Windows media framework's AAC encoder and MPEG-4 sink writer with FFmpeg.
#include "platform/AacEncoder.h"

#include "platform/FfmpegLibraries.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace tarnwick::platform
{
// A sample of 0.5 becomes 16383.5 and rounds to the even 16384; 1.0 gives 32767 and -1.0 gives
// -32767, so -32768 is reached only by samples beyond full scale.
std::int16_t toPcm16 (float sample) noexcept
{
    const float scaled = std::nearbyint (sample * 32767.0f); // the default rounding mode: halves to even
    // Tested before the clamp: comparisons with NaN are false, so the clamp would hand it on, and
    // converting NaN to an integer is undefined. Infinities need no test, as the clamp limits
    // them.
    if (std::isnan (scaled))
        return 0;
    return (std::int16_t) std::clamp (scaled, -32768.0f, 32767.0f);
}

void interleavePcm16 (const float* left, const float* right, int numFrames, std::int16_t* destination) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        destination[2 * i] = toPcm16 (left[i]);
        destination[2 * i + 1] = toPcm16 (right[i]);
    }
}

namespace
{
// The three deleters go through the loaded function table, so ffmpeg::load() must have succeeded
// before any of these pointers holds an object. FFmpeg's free functions take the pointer's address
// and null it; here that is just the parameter.
struct CodecContextDeleter
{
    void operator() (AVCodecContext* context) const { ffmpeg::api().avcodec_free_context (&context); }
};
struct FrameDeleter
{
    void operator() (AVFrame* frame) const { ffmpeg::api().av_frame_free (&frame); }
};
struct PacketDeleter
{
    void operator() (AVPacket* packet) const { ffmpeg::api().av_packet_free (&packet); }
};

/** Where the encoded file goes: a file opened by its name, or an open stream the caller owns. */
struct Destination
{
    juce::File file;                      // opened by name, deleted when the encode fails
    juce::OutputStream* stream = nullptr; // written through; what it holds on failure is the caller's to remove
};

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using PacketBytes = const std::uint8_t*;
#else
using PacketBytes = std::uint8_t*;
#endif

/** FFmpeg's output callbacks over a seekable juce::OutputStream. */
struct StreamOutput
{
    static constexpr int bufferBytes = 65536;

    static int write (void* opaque, PacketBytes data, int size)
    {
        // A negative result is kept by FFmpeg in the I/O context's error field, where drain() and
        // close() look for it.
        return static_cast<juce::OutputStream*> (opaque)->write (data, (size_t) size) ? size : AVERROR (EIO);
    }

    static std::int64_t seek (void* opaque, std::int64_t offset, int whence)
    {
        auto& stream = *static_cast<juce::OutputStream*> (opaque);
        // FFmpeg may add this flag to whence; left in, it would make the comparisons below miss
        // SEEK_SET and SEEK_CUR.
        whence &= ~AVSEEK_FORCE;
        const auto position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? stream.getPosition() + offset : -1;
        if (position < 0) // the muxer asks for no size, and seeks only to places it has written
            return AVERROR (ENOSYS);
        return stream.setPosition (position) ? position : AVERROR (EIO);
    }
};

/** The output container: closes its file and frees itself however the encode ends. */
struct OutputFile
{
    AVFormatContext* context = nullptr;
    juce::OutputStream* stream = nullptr; // set when writing through a caller's stream

    ~OutputFile()
    {
        // The container's free function doesn't close its output, so that goes first. After an
        // earlier close() the output pointer is already null and closeOutput() has nothing to do.
        if (context != nullptr)
        {
            closeOutput();
            ffmpeg::api().avformat_free_context (context);
        }
    }

    /** Opens the destination for the container; false when it can't be. */
    bool open (const Destination& destination)
    {
        if (destination.stream != nullptr)
        {
            // The buffer has to come from FFmpeg's allocator, because FFmpeg may free it and put
            // another in its place.
            auto* buffer = static_cast<unsigned char*> (ffmpeg::api().av_malloc (StreamOutput::bufferBytes));
            if (buffer == nullptr)
                return false;
            context->pb = ffmpeg::api().avio_alloc_context (buffer, StreamOutput::bufferBytes, 1, destination.stream,
                                                            nullptr, &StreamOutput::write, &StreamOutput::seek);
            if (context->pb == nullptr)
            {
                // The buffer passes to the I/O context only when that is created; until then it is
                // freed here.
                ffmpeg::api().av_free (buffer);
                return false;
            }
            context->flags |= AVFMT_FLAG_CUSTOM_IO;
            // Set only once the I/O context exists: closeOutput() goes by this pointer to choose
            // between freeing a custom context and closing a file FFmpeg opened.
            stream = destination.stream;
            return true;
        }

        // The path goes to FFmpeg as a "file:" address restricted to the file protocol, so no part of a
        // file name can select another protocol.
        AVDictionary* options = nullptr;
        ffmpeg::api().av_dict_set (&options, "protocol_whitelist", "file", 0);
        const auto address = "file:" + destination.file.getFullPathName();
        const int opened =
            ffmpeg::api().avio_open2 (&context->pb, address.toRawUTF8(), AVIO_FLAG_WRITE, nullptr, &options);
        // Freed whether or not the open succeeded, since FFmpeg leaves the entries it didn't use
        // in the dictionary.
        ffmpeg::api().av_dict_free (&options);
        return opened >= 0;
    }

    /** Closes the file and reports whether everything written so far reached it. */
    bool close()
    {
        if (context == nullptr || context->pb == nullptr)
            return false;
        // Buffered bytes are pushed out first so that a late write failure shows in the error
        // field, which must be read before closeOutput() frees the context. A second call finds no
        // output and returns false.
        ffmpeg::api().avio_flush (context->pb);
        const bool ok = context->pb->error >= 0;
        return closeOutput() && ok;
    }

private:
    bool closeOutput()
    {
        if (context->pb == nullptr)
            return true;
        if (stream == nullptr)
            return ffmpeg::api().avio_closep (&context->pb) >= 0;

        // The buffer is taken from the context, not from the pointer allocated in open(), as
        // FFmpeg may have replaced it; freeing the context alone would leak it.
        ffmpeg::api().av_freep (&context->pb->buffer);
        ffmpeg::api().avio_context_free (&context->pb);
        stream->flush();
        return true;
    }
};

/** Keeps one block's worth of 16-bit frames in the AAC encoder's frame size and hands full frames over. */
class AacStream
{
public:
    // Only references are kept, so the codec, container and stream must outlive this object. Call
    // prepare() once, then append() as often as needed, then finish() once.
    AacStream (AVCodecContext& codecToFeed, AVFormatContext& container, AVStream& streamToWrite)
        : codec (codecToFeed)
        , output (container)
        , stream (streamToWrite)
    {
    }

    bool prepare()
    {
        frame.reset (ffmpeg::api().av_frame_alloc());
        packet.reset (ffmpeg::api().av_packet_alloc());
        if (frame == nullptr || packet == nullptr)
            return false;
        frame->format = codec.sample_fmt;
        frame->sample_rate = codec.sample_rate;
        // An encoder that names no frame size gets 1024, the usual AAC frame length. Format, frame
        // size and layout must all be set before the buffer is allocated, because they determine
        // its size.
        frame->nb_samples = codec.frame_size > 0 ? codec.frame_size : 1024;
        if (ffmpeg::api().av_channel_layout_copy (&frame->ch_layout, &codec.ch_layout) < 0)
            return false;
        return ffmpeg::api().av_frame_get_buffer (frame.get(), 0) >= 0;
    }

    enum class Outcome
    {
        ok,
        outOfMemory,
        writeFailed
    };

    /** Appends interleaved 16-bit frames, sending every full encoder frame. */
    Outcome append (const std::int16_t* interleaved, int numFrames)
    {
        // With frames of 1024, an input of 10000 frames arrives as blocks of 8192 and 1808: eight
        // full encoder frames, then one more, with 784 frames left in the buffer for finish().
        const int frameSize = frame->nb_samples;
        for (int i = 0; i < numFrames;)
        {
            // The encoder may still hold a reference to the samples sent last, so a new frame
            // starts by making the buffer its own. Within a partly filled frame nothing has been
            // sent, so no check is needed.
            if (filled == 0 && ffmpeg::api().av_frame_make_writable (frame.get()) < 0)
                return Outcome::outOfMemory;
            const int take = std::min (numFrames - i, frameSize - filled);
            // The encoder's format is planar float: one plane for each channel, unlike the
            // interleaved input.
            auto* left = reinterpret_cast<float*> (frame->data[0]);
            auto* right = reinterpret_cast<float*> (frame->data[1]);
            for (int k = 0; k < take; ++k)
            {
                // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to about 0.99997, so no
                // value leaves the encoder's range.
                left[filled + k] = (float) interleaved[2 * (i + k)] / 32768.0f;
                right[filled + k] = (float) interleaved[2 * (i + k) + 1] / 32768.0f;
            }
            filled += take;
            i += take;
            // A full frame must go out at once: sendFrame() sets filled back to 0, and without
            // that the next take would be 0 and the loop would never end.
            if (filled == frameSize)
                if (const auto outcome = sendFrame (frameSize); outcome != Outcome::ok)
                    return outcome;
        }
        return Outcome::ok;
    }

    /** Sends the partly filled last frame, then drains the encoder. */
    Outcome finish()
    {
        // Only the last frame may be shorter than the encoder's frame size, which is why a
        // remainder waits here instead of being sent after each block.
        if (filled > 0)
            if (const auto outcome = sendFrame (filled); outcome != Outcome::ok)
                return outcome;
        // A null frame tells the encoder that the input has ended, so it gives up the packets it
        // holds back. It accepts no frames afterwards.
        if (ffmpeg::api().avcodec_send_frame (&codec, nullptr) < 0)
            return Outcome::writeFailed;
        return drain();
    }

private:
    Outcome sendFrame (int numFrames)
    {
        frame->nb_samples = numFrames;
        frame->pts = framesSent; // times count frames: the codec's time base is one frame
        const int sent = ffmpeg::api().avcodec_send_frame (&codec, frame.get());
        // Restored before the result is examined, because append() reads the frame size from this
        // field; a short final frame changes it only for the send.
        frame->nb_samples = codec.frame_size > 0 ? codec.frame_size : numFrames;
        if (sent < 0)
            return sent == AVERROR (ENOMEM) ? Outcome::outOfMemory : Outcome::writeFailed;
        framesSent += numFrames;
        filled = 0;
        // Emptying the encoder after every send leaves it ready for the next frame; otherwise a
        // send could be refused until packets are taken, and that would count as a write failure.
        return drain();
    }

    Outcome drain()
    {
        for (;;)
        {
            const int received = ffmpeg::api().avcodec_receive_packet (&codec, packet.get());
            // EAGAIN means the encoder wants more input, the normal end after a frame; end of file
            // follows the null frame from finish().
            if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
                return Outcome::ok;
            if (received < 0)
                return received == AVERROR (ENOMEM) ? Outcome::outOfMemory : Outcome::writeFailed;
            // Packet times count in 1/sampleRate; the muxer may have chosen another time base for
            // its stream when the header was written.
            ffmpeg::api().av_packet_rescale_ts (packet.get(), codec.time_base, stream.time_base);
            packet->stream_index = stream.index;
            // This call takes over the packet's data and leaves the packet blank, even on failure,
            // so it is reused without being released here.
            const int written = ffmpeg::api().av_interleaved_write_frame (&output, packet.get());
            if (written < 0 || (output.pb != nullptr && output.pb->error < 0))
                return Outcome::writeFailed;
        }
    }

    AVCodecContext& codec;
    AVFormatContext& output;
    AVStream& stream;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    // Frames waiting in the buffer; below the frame size whenever append() returns ok.
    int filled = 0;
    // Also the next frame's presentation time: 0, 1024, 2048 and so on for full frames of 1024.
    std::int64_t framesSent = 0;
};

/** Opens the encoder for the rate, or nothing when FFmpeg's AAC encoder refuses it. */
std::unique_ptr<AVCodecContext, CodecContextDeleter> openEncoder (const AVCodec& encoder, int sampleRate,
                                                                  bool globalHeader)
{
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec (ffmpeg::api().avcodec_alloc_context3 (&encoder));
    if (codec == nullptr)
        return {};
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = sampleRate;
    codec->bit_rate = aacBitsPerSecond;
    codec->time_base = AVRational {1, sampleRate};
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (ffmpeg::api().av_channel_layout_copy (&codec->ch_layout, &stereo) < 0)
        return {};
    // The container keeps the decoder's configuration once in its header instead of in the
    // packets. The flag has to be set before the encoder is opened.
    if (globalHeader)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ffmpeg::api().avcodec_open2 (codec.get(), &encoder, nullptr) < 0)
        return {};
    return codec;
}
} // namespace

namespace
{
// Both encodeAac overloads end here. Input, encoder and sample rate are checked before the output
// is touched, so a failure in those checks leaves an older file in place.
bool encodeInto (const juce::File& input, const Destination& output, const juce::String& name, juce::String& error,
                 const std::function<void (double)>& progress, const std::function<bool()>& cancelled)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::FileInputStream* inputFile = nullptr; // the reader's: a read that fails gives it silence, not a failure
    if (auto stream = input.createInputStream())
    {
        // Remembered before ownership moves to the reader. It stays valid as long as the reader
        // lives; when no reader is made the stream is deleted, and the function returns without
        // using it.
        inputFile = stream.get();
        reader.reset (wav.createReaderFor (stream.release(), true));
    }
    if (reader == nullptr || reader->numChannels < 1)
    {
        error = "Couldn't read the rendered audio";
        return false;
    }

    // Loading comes before any use of the function table, and the lookups below are skipped when
    // it fails.
    const bool librariesLoaded = ffmpeg::load() != nullptr;
    const AVCodec* encoder = librariesLoaded ? ffmpeg::api().avcodec_find_encoder_by_name ("aac") : nullptr;
    const AVOutputFormat* container = librariesLoaded
                                          ? ffmpeg::api().av_guess_format ("ipod", nullptr, nullptr) // ".m4a"
                                          : nullptr;
    if (encoder == nullptr || container == nullptr)
    {
        error = "The AAC encoder isn't available on this computer.";
        return false;
    }

    const auto sampleRate = (std::uint32_t) reader->sampleRate;
    auto codec = sampleRate > 0 && sampleRate <= (std::uint32_t) std::numeric_limits<int>::max()
                     ? openEncoder (*encoder, (int) sampleRate, (container->flags & AVFMT_GLOBALHEADER) != 0)
                     : nullptr;
    if (codec == nullptr)
    {
        error = "This computer's AAC encoder doesn't support " + juce::String (sampleRate) + " Hz";
        return false;
    }

    const auto fail = [&] (const juce::String& text)
    {
        error = text;
        return false;
    };

    // From here on, whatever goes wrong, no older file and no incomplete one stays at the output.
    const auto deleteOutput = [&output]
    {
        if (output.stream == nullptr)
            output.file.deleteFile();
    };
    deleteOutput();

    bool finished = false;
    {
        // The inner scope makes the container close and free itself before the code after it
        // deletes an unfinished file.
        OutputFile file;
        if (ffmpeg::api().avformat_alloc_output_context2 (&file.context, container, nullptr, nullptr) < 0 ||
            file.context == nullptr)
            return fail ("Couldn't create " + name);

        if (!file.open (output))
            return fail ("Couldn't create " + name);

        const auto removeOutput = [&]
        {
            // Closed before the delete, since some systems refuse to delete a file that is still
            // open.
            file.close();
            deleteOutput();
        };

        AVStream* stream = ffmpeg::api().avformat_new_stream (file.context, nullptr);
        // Copied from the opened encoder, because opening it is what produces the configuration
        // data the header needs.
        if (stream == nullptr || ffmpeg::api().avcodec_parameters_from_context (stream->codecpar, codec.get()) < 0)
        {
            removeOutput();
            return fail ("AAC encoder setup failed");
        }
        stream->time_base = codec->time_base;
        if (ffmpeg::api().avformat_write_header (file.context, nullptr) < 0)
        {
            removeOutput();
            return fail ("AAC encoder setup failed");
        }

        AacStream encoderStream (*codec, *file.context, *stream);
        if (!encoderStream.prepare())
        {
            removeOutput();
            return fail ("Out of memory");
        }

        // A negative length counts as empty: the loop is skipped, progress is never called, and
        // the encoder is still flushed and the container finished.
        const auto totalFrames = std::max<juce::int64> (reader->lengthInSamples, 0);
        juce::AudioBuffer<float> block (2, aacBlockFrames);
        std::vector<std::int16_t> pcm ((size_t) aacBlockFrames * 2);
        const auto failedOutcome = [&] (AacStream::Outcome outcome)
        {
            removeOutput();
            return fail (outcome == AacStream::Outcome::outOfMemory ? juce::String ("Out of memory")
                                                                    : "Couldn't write " + name);
        };

        for (juce::int64 position = 0; position < totalFrames;)
        {
            if (cancelled && cancelled())
            {
                removeOutput();
                return fail ("Cancelled");
            }
            const int count = (int) std::min<juce::int64> (totalFrames - position, aacBlockFrames);
            block.clear();
            reader->read (&block, 0, count, position, true, true);
            // Checked before the block is encoded, so silence standing in for unread audio never
            // reaches the output.
            if (inputFile->getStatus().failed())
            {
                removeOutput();
                return fail ("Couldn't read the rendered audio");
            }
            interleavePcm16 (block.getReadPointer (0), block.getReadPointer (1), count, pcm.data());
            if (const auto outcome = encoderStream.append (pcm.data(), count); outcome != AacStream::Outcome::ok)
                return failedOutcome (outcome);

            position += count;
            // For 10000 frames this reports 0.8192 and then 1.0; the last report comes before the
            // encoder is drained and the container completed, so 1.0 doesn't yet mean success.
            if (progress)
                progress ((double) position / (double) std::max<juce::int64> (totalFrames, 1));
        }

        // Draining must precede the trailer, whose index has to cover every packet.
        if (const auto outcome = encoderStream.finish(); outcome != AacStream::Outcome::ok)
            return failedOutcome (outcome);

        finished = ffmpeg::api().av_write_trailer (file.context) >= 0;
        // close() stands first so that it runs even when the trailer failed; success needs both.
        finished = file.close() && finished;
    }

    if (!finished)
    {
        deleteOutput();
        return fail ("Couldn't finish " + name);
    }
    return true;
}
} // namespace

bool encodeAac (const juce::File& input, const juce::File& output, juce::String& error,
                const std::function<void (double)>& progress, const std::function<bool()>& cancelled,
                const juce::String& nameForMessages)
{
    // The null stream selects writing by name, which also lets a failed encode delete the file.
    return encodeInto (input, {output, nullptr}, nameForMessages.isNotEmpty() ? nameForMessages : output.getFileName(),
                       error, progress, cancelled);
}

bool encodeAac (const juce::File& input, juce::OutputStream& output, const juce::String& nameForMessages,
                juce::String& error, const std::function<void (double)>& progress,
                const std::function<bool()>& cancelled)
{
    // The empty file is never used, as a stream is given; the name serves messages only and is
    // taken as it is, even when empty.
    return encodeInto (input, {{}, &output}, nameForMessages, error, progress, cancelled);
}
} // namespace tarnwick::platform
