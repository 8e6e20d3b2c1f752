// Replaces linking the platform media framework with FFmpeg's libraries, loaded the first time a file needs
// them. Linked at start-up, they and the hundred-odd libraries they bring in cost every start of the program
// (and of each test process) about a quarter of a second, though most starts never decode an M4A or read a tag.
#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libswresample/swresample.h>
}

namespace tarnwick::platform::ffmpeg
{
// Every FFmpeg function the platform layer calls, each under its own name.
#define TARNWICK_FFMPEG_FUNCTIONS(X)                                                                                   \
    X (av_channel_layout_compare)                                                                                      \
    X (av_channel_layout_copy)                                                                                         \
    X (av_channel_layout_default)                                                                                      \
    X (av_channel_layout_uninit)                                                                                       \
    X (av_dict_free)                                                                                                   \
    X (av_dict_get)                                                                                                    \
    X (av_dict_set)                                                                                                    \
    X (av_find_best_stream)                                                                                            \
    X (av_frame_alloc)                                                                                                 \
    X (av_frame_free)                                                                                                  \
    X (av_frame_get_buffer)                                                                                            \
    X (av_frame_make_writable)                                                                                         \
    X (av_frame_unref)                                                                                                 \
    X (av_free)                                                                                                        \
    X (av_freep)                                                                                                       \
    X (av_guess_format)                                                                                                \
    X (av_interleaved_write_frame)                                                                                     \
    X (av_log_set_level)                                                                                               \
    X (av_malloc)                                                                                                      \
    X (av_packet_alloc)                                                                                                \
    X (av_packet_free)                                                                                                 \
    X (av_packet_move_ref)                                                                                             \
    X (av_packet_rescale_ts)                                                                                           \
    X (av_packet_unref)                                                                                                \
    X (av_probe_input_buffer2)                                                                                         \
    X (av_read_frame)                                                                                                  \
    X (av_rescale_q)                                                                                                   \
    X (av_seek_frame)                                                                                                  \
    X (av_write_trailer)                                                                                               \
    X (avcodec_alloc_context3)                                                                                         \
    X (avcodec_find_encoder_by_name)                                                                                   \
    X (avcodec_flush_buffers)                                                                                          \
    X (avcodec_free_context)                                                                                           \
    X (avcodec_open2)                                                                                                  \
    X (avcodec_parameters_from_context)                                                                                \
    X (avcodec_parameters_to_context)                                                                                  \
    X (avcodec_receive_frame)                                                                                          \
    X (avcodec_receive_packet)                                                                                         \
    X (avcodec_send_frame)                                                                                             \
    X (avcodec_send_packet)                                                                                            \
    X (avformat_alloc_context)                                                                                         \
    X (avformat_alloc_output_context2)                                                                                 \
    X (avformat_close_input)                                                                                           \
    X (avformat_find_stream_info)                                                                                      \
    X (avformat_free_context)                                                                                          \
    X (avformat_new_stream)                                                                                            \
    X (avformat_open_input)                                                                                            \
    X (avformat_write_header)                                                                                          \
    X (avio_alloc_context)                                                                                             \
    X (avio_closep)                                                                                                    \
    X (avio_context_free)                                                                                              \
    X (avio_flush)                                                                                                     \
    X (avio_open2)                                                                                                     \
    X (swr_alloc_set_opts2)                                                                                            \
    X (swr_convert)                                                                                                    \
    X (swr_free)                                                                                                       \
    X (swr_get_out_samples)                                                                                            \
    X (swr_init)

/** The loaded functions, called through this table instead of by their names. */
struct Functions
{
#define TARNWICK_FFMPEG_POINTER(name) decltype (&::name) name = nullptr;
    TARNWICK_FFMPEG_FUNCTIONS (TARNWICK_FFMPEG_POINTER)
#undef TARNWICK_FFMPEG_POINTER
};

/** Loads the libraries of the FFmpeg major versions this was built against on the first call, from any
    thread, and quiets their logging (damaged packets surface as failed reads instead). Later calls return at
    once. Null when a library or one of the functions is missing; nothing is then loaded, and nothing tried
    again. */
const Functions* load() noexcept;

/** Starts the load on a thread of its own and returns at once, so that the first file a click needs (a tag read on
    the message thread) finds the libraries loaded: loading them takes tens of milliseconds. The load is still the
    one load(): a caller of load() meanwhile waits for it instead of loading them again. Nothing waits for the
    thread: a quit ends the process whether or not it has finished, and it holds nothing that is freed before. */
void loadInBackground();

/** The table load() gave; only for code that has had a non-null answer from it. */
const Functions& api() noexcept;
} // namespace tarnwick::platform::ffmpeg
