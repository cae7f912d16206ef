// FFmpeg's comparable operations: libswscale conversions and scaling (single-threaded), and
// libavcodec's v210 encoder, which packs 10-bit 4:2:2 planes into the same 6-pixels-in-4-words
// layout as format 0.
#include "bench_frames.h"
#include "bench_steps.h"
#include "bench_summary.h"

#include <memory>
#include <vector>

#if defined(ORVIK_BENCH_HAVE_FFMPEG)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

namespace orvik::bench {

#if defined(ORVIK_BENCH_HAVE_FFMPEG)

namespace {

// Each deleter hands its object back to the library's own free function; av_frame_free,
// av_packet_free and avcodec_free_context take the address of the pointer and set it to null.
struct SwsContextDeleter {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

// Allocates an AVFrame with its own pixel buffers of the given format and size, 64-byte aligned.
// It returns null if either allocation fails, and the unique_ptr frees a frame left without
// buffers.
FramePtr MakeFrame(AVPixelFormat format, int width, int height) {
  FramePtr frame(av_frame_alloc());
  if (!frame) {
    return nullptr;
  }
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 64) < 0) {
    return nullptr;
  }
  return frame;
}

// Converts (and scales) the packed RGB source into `to`.
class SwsStep {
 public:
  // Keeps a reference to `source`, which must outlive the step. The conversion context and the
  // target frame are made once here, so Run does only the conversion.
  SwsStep(const RgbFrame& source, AVPixelFormat format, int width, int height, int flags)
      : source_(source),
        context_(sws_getContext(source.width, source.height, AV_PIX_FMT_RGB24, width, height,
                                format, flags, nullptr, nullptr, nullptr)),
        to_(MakeFrame(format, width, height)) {}
  // False when swscale refused the format pair or the target frame could not be allocated.
  bool ok() const { return context_ && to_; }
  void Run() {
    // The packed RGB source is a single plane: its pitch is the stride, and all of its rows are
    // converted in one call.
    const std::uint8_t* planes[1] = {source_.pixels.data()};
    const int strides[1] = {source_.Pitch()};
    sws_scale(context_.get(), planes, strides, 0, source_.height, to_->data, to_->linesize);
  }
  AVFrame* result() const { return to_.get(); }

 private:
  const RgbFrame& source_;
  SwsContextPtr context_;
  FramePtr to_;
};

// Wraps libavcodec's v210 encoder, opened for 1920x1080 frames of 10-bit little-endian 4:2:2
// planes. Any failure during setup leaves the context empty, which ok() reports.
class V210Encoder {
 public:
  V210Encoder() : packet_(av_packet_alloc()) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_V210);
    if (codec == nullptr || !packet_) {
      return;
    }
    context_.reset(avcodec_alloc_context3(codec));
    if (!context_) {
      return;
    }
    context_->width = kHdWidth;
    context_->height = kHdHeight;
    context_->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    // avcodec_open2 expects a video encoder's time base to be set.
    context_->time_base = AVRational{1, 25};
    if (avcodec_open2(context_.get(), codec, nullptr) < 0) {
      context_.reset();
    }
  }
  bool ok() const { return context_ != nullptr; }
  // One frame in, one packet out: sends the frame, receives its packet, then unreferences the
  // packet so each call starts from an empty one. Returns false if either call fails.
  bool Encode(const AVFrame* frame) {
    if (avcodec_send_frame(context_.get(), frame) < 0 ||
        avcodec_receive_packet(context_.get(), packet_.get()) < 0) {
      return false;
    }
    av_packet_unref(packet_.get());
    return true;
  }

 private:
  CodecContextPtr context_;
  PacketPtr packet_;
};

// The step is built before the loop, so only sws_scale is timed; ClobberMemory keeps the writes of
// the conversion from being dropped.
void TimeSws(benchmark::State& state, const RgbFrame& source, AVPixelFormat format, int flags) {
  SwsStep step(source, format, kHdWidth, kHdHeight, flags);
  if (!step.ok()) {
    state.SkipWithError("swscale cannot do this conversion");
    return;
  }
  for (auto _ : state) {
    step.Run();
    benchmark::ClobberMemory();
  }
}

// When swscale cannot write the format, nothing timed is registered and the step is entered as
// unavailable instead. The lambda keeps `source` by reference, so the source must live as long as
// the registered benchmark.
void AddSwsPeer(const std::string& step, const std::string& label, const std::string& name,
                const RgbFrame& source, AVPixelFormat format, int flags) {
  if (!sws_isSupportedOutput(format)) {
    AddUnavailablePeer(step, label + " (output format not supported)");
    return;
  }
  AddPeerRun(step, label, RegisterTimed(name, [&source, format, flags](benchmark::State& state) {
               TimeSws(state, source, format, flags);
             }));
}

}  // namespace

void RegisterFfmpegPeers() {
  av_log_set_level(AV_LOG_ERROR);  // swscale notes its chroma shortcuts at warning level
  // SWS_BILINEAR for every conversion: it selects the filter for scaling and the chroma handling.
  AddSwsPeer(kStepScale, "swscale rgb24 bilinear", "swscale/rgb24-bilinear/1280x720->1920x1080",
             HdReadyFrame(), AV_PIX_FMT_RGB24, SWS_BILINEAR);
  AddSwsPeer(kStepSwap, "swscale rgb24->bgr24 (a copy)", "swscale/rgb24->bgr24/1920x1080",
             HdFrame(), AV_PIX_FMT_BGR24, SWS_BILINEAR);
  AddSwsPeer(kStepBgra8, "swscale rgb24->bgra", "swscale/rgb24->bgra/1920x1080", HdFrame(),
             AV_PIX_FMT_BGRA, SWS_BILINEAR);
  AddSwsPeer(kStepUyvy8, "swscale rgb24->uyvy422", "swscale/rgb24->uyvy422/1920x1080", HdFrame(),
             AV_PIX_FMT_UYVY422, SWS_BILINEAR);
  AddSwsPeer(kStepRgb10, "swscale rgb24->x2bgr10le", "swscale/rgb24->x2bgr10le/1920x1080",
             HdFrame(), AV_PIX_FMT_X2BGR10LE, SWS_BILINEAR);
  // Times the conversion to planes on its own, which is the first half of the combined run below.
  AddPeerRun(kStepYuv10, "swscale rgb24->yuv422p10le (planes only)",
             RegisterTimed("swscale/rgb24->yuv422p10le/1920x1080",
                           [](benchmark::State& state) {
                             TimeSws(state, HdFrame(), AV_PIX_FMT_YUV422P10LE, SWS_BILINEAR);
                           }),
             false);
  // Each iteration converts RGB to planes and then packs them, covering the whole path to v210; a
  // failed encode stops the run with an error.
  AddPeerRun(kStepYuv10, "swscale yuv422p10le + avcodec v210",
             RegisterTimed("swscale+v210/rgb24->v210/1920x1080", [](benchmark::State& state) {
               SwsStep planes(HdFrame(), AV_PIX_FMT_YUV422P10LE, kHdWidth, kHdHeight, SWS_BILINEAR);
               V210Encoder encoder;
               if (!planes.ok() || !encoder.ok()) {
                 state.SkipWithError("v210 encoder not available");
                 return;
               }
               for (auto _ : state) {
                 planes.Run();
                 if (!encoder.Encode(planes.result())) {
                   state.SkipWithError("v210 encoding failed");
                   break;
                 }
               }
             }));
  AddPeerRun(kStepYuv10, "avcodec v210 pack only (from planes)",
             RegisterTimed("v210/yuv422p10le->v210/1920x1080",
                           [](benchmark::State& state) {
                             SwsStep planes(HdFrame(), AV_PIX_FMT_YUV422P10LE, kHdWidth, kHdHeight,
                                            SWS_BILINEAR);
                             V210Encoder encoder;
                             if (!planes.ok() || !encoder.ok()) {
                               state.SkipWithError("v210 encoder not available");
                               return;
                             }
                             // The planes are made once, outside the timing, so the loop times
                             // only the packing of the same frame.
                             planes.Run();
                             for (auto _ : state) {
                               if (!encoder.Encode(planes.result())) {
                                 state.SkipWithError("v210 encoding failed");
                                 break;
                               }
                             }
                           }),
             false);
}

#else

// Without FFmpeg, each of the six steps the branch above would time is entered as unavailable
// under one label.
void RegisterFfmpegPeers() {
  for (const std::string* step :
       {&kStepScale, &kStepSwap, &kStepBgra8, &kStepUyvy8, &kStepRgb10, &kStepYuv10}) {
    AddUnavailablePeer(*step, "FFmpeg (libswscale, libavcodec)");
  }
}

#endif

}  // namespace orvik::bench
