#include "plenum/capture/system_audio_tap_capturer.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/audio_capture.h"
#include "plenum/capture/bounded_handoff.h"
#include "plenum/capture/loopback_audio_stream.h"
#include "plenum/capture/occurrence_log.h"
#include "plenum/logging/buffer_metrics_service.h"
#include "soxr_resampler.h"

namespace plenum {

namespace {

constexpr char kTapMetricName[] = "tap-system-audio";
constexpr char kTapSourceLabel[] = "system-audio";
constexpr double kTargetRate = 48000;
// The converted buffers hold up to two seconds, the pool's prewarmed shape.
constexpr std::uint32_t kOutputCapacity = 96000;
constexpr char kAbortedStartup[] = " while cleaning up aborted startup";

// What one start-up made; each part optional.
struct Resources {
  std::optional<platform::AudioSourceInfo> tap;
  std::unique_ptr<platform::AudioCaptureStream> stream;
};

}  // namespace

struct SystemAudioTapCapturer::State : std::enable_shared_from_this<State> {
  State(const CaptureEnvironment& environment, std::weak_ptr<SystemAudioCapturerDelegate> delegate)
      : environment(environment),
        logger(environment.logger("SystemAudioTapCapturer", std::string())),
        startupQueue(environment.queue("SystemAudioTapCapturer.startup")),
        delegate(std::move(delegate)) {}

  const CaptureEnvironment environment;
  const PlenumLogger logger;
  const std::shared_ptr<base::Executor> startupQueue;
  const std::weak_ptr<SystemAudioCapturerDelegate> delegate;
  OccurrenceLog missingTimeLog;

  std::mutex mutex;  // guards the two flags
  bool hasStarted = false;
  bool didEnd = false;

  // The start-up queue's: what start-up published.
  Resources published;
  std::shared_ptr<BufferMetricsService> metricsService;

  // The capture thread's (one start-up, one stream).
  std::unique_ptr<SoxrResampler> resampler;
  double inputRate = 0;
  std::uint32_t inputChannels = 0;

  std::shared_ptr<BufferMetricsService> metrics() {
    std::lock_guard lock(mutex);
    if (!metricsService) {
      metricsService = BufferMetricsService::create(
          kTapMetricName, logger, environment.queue(std::string("BufferMetricsService.") + kTapMetricName));
    }
    return metricsService;
  }

  bool ended() {
    std::lock_guard lock(mutex);
    return didEnd;
  }

  void teardown(Resources& resources, bool started, const std::string& reason) {
    if (resources.stream && started) {
      logger.debug("Stopping record stream on " + (resources.tap ? resources.tap->name : std::string("?")) + ".");
      resources.stream->stop();
      logger.info("Record stream stopped successfully");
    }
    if (resources.stream) {
      logger.debug("Destroying record stream" + reason);
      resources.stream.reset();
      logger.debug("Record stream destroyed successfully");
    }
    if (resources.tap) {
      logger.debug("Releasing output tap" + reason);
      resources.tap.reset();
      logger.debug("Output tap released successfully");
    }
  }

  void startup() {
    Resources made;
    auto fail = [&](const std::string& message) {
      logger.error("Failed to start system audio tap capture: " + message);
      teardown(made, false, kAbortedStartup);
    };
    auto tap = environment.audio->defaultOutputMonitor();
    if (!tap) return fail("Output tap failed with error: " + tap.error().message);
    made.tap = *tap;
    logger.debug("Output tap created successfully with ID: " + std::to_string(tap->id));
    if (ended()) {
      logger.info("Skipping remaining startup because capture ended after tap creation");
      return teardown(made, false, kAbortedStartup);
    }

    std::weak_ptr<State> weak = weak_from_this();
    auto opened = environment.audio->openStream(
        platform::AudioStreamRequest{.source = tap->name, .sampleRate = 0, .channels = 1,
                                     .streamName = "System audio"},
        [weak](const platform::CapturedAudio& audio) {
          if (auto self = weak.lock()) self->handleInput(audio);
        },
        [weak](const base::Error& error) {
          if (auto self = weak.lock()) self->logger.error("System audio tap stream ended: " + error.message);
        });
    if (!opened) return fail("Record stream creation failed with error: " + opened.error().message);
    made.stream = std::move(*opened);
    logger.debug("Record stream created successfully on: " + tap->name);
    if (ended()) {
      logger.info("Skipping remaining startup because capture ended after record stream creation");
      return teardown(made, false, kAbortedStartup);
    }
    if (!(made.stream->sampleRate() > 0) || made.stream->channels() == 0) return fail("Could not get stream format");

    if (auto started = made.stream->start(); !started) {
      return fail("Record stream start failed with error: " + started.error().message);
    }
    if (ended()) {
      logger.info("Skipping resource publication because capture ended during startup");
      return teardown(made, true, kAbortedStartup);
    }
    published = std::move(made);
    logger.info("Record stream started successfully");
  }

  void handleInput(const platform::CapturedAudio& audio) {
    const std::int64_t receivedAt = environment.monotonicNanoseconds();
    const std::uint32_t frames = audio.frames;
    if (frames == 0 || audio.channels == 0) return;
    std::int64_t timestampNs = receivedAt;
    if (audio.captureTimeNs) {
      timestampNs = *audio.captureTimeNs;
    } else if (auto occurrence = missingTimeLog.count("missing")) {
      logger.warn("No capture time for a system audio buffer, using its receipt time; occurrence=" +
                  std::to_string(*occurrence));
    }
    const AudioFormat inputFormat{audio.sampleRate, audio.channels, AudioCommonFormat::pcmFormatFloat32, true,
                                  audio.channels == 1 ? "mono" : ""};
    auto input = environment.bufferPool->checkout(
        inputFormat, frames, BufferRequester{"plenumhost/SystemAudioTapCapturer", __LINE__, "start()"});
    if (!input) return;
    AudioPCMBuffer& copy = input->buffer();
    const std::size_t values = static_cast<std::size_t>(frames) * audio.channels;
    std::copy_n(audio.samples.data(), values, copy.floatChannelData(0));
    copy.setFrameLength(frames);
    copy.setByteSize(0, static_cast<std::uint32_t>(values * sizeof(float)));
    metrics()->record(static_cast<std::int64_t>(values * sizeof(float)), frames, static_cast<std::uint64_t>(timestampNs),
                      static_cast<std::uint64_t>(receivedAt), isAudioBufferZeroFilled(copy), kTapSourceLabel);

    auto converted = convertToF32LE48kHz(copy);
    input->release();
    if (!converted) return;
    const std::int64_t durationNs = durationOf48kFrames(converted->buffer().frameLength());
    if (auto target = delegate.lock()) {
      target->handleSpeakerAudioBuffer(std::move(converted), timestampNs, durationNs);
    } else {
      converted->release();
    }
  }

  // Mono 48 kHz float in a pooled buffer, or null (with an error line).
  AudioPCMBufferLeasePtr convertToF32LE48kHz(const AudioPCMBuffer& input) {
    const AudioFormat& format = input.format();
    if (!resampler && format.sampleRate != kTargetRate) {
      resampler = SoxrResampler::create(format.sampleRate, kTargetRate);
      if (!resampler) {
        logger.error("No audio converter available");
        return nullptr;
      }
      inputRate = format.sampleRate;
      inputChannels = format.channelCount;
    }
    if (resampler && (format.sampleRate != inputRate || format.channelCount != inputChannels)) {
      logger.error("Failed to convert audio buffer");
      return nullptr;
    }
    auto output = environment.bufferPool->checkout(
        AudioFormat::float32Mono(kTargetRate), kOutputCapacity,
        BufferRequester{"plenumhost/SystemAudioTapCapturer", __LINE__, "convertToF32LE48kHz(_:callbackState:)"});
    if (!output) {
      logger.error("Could not checkout output buffer for conversion");
      return nullptr;
    }
    // Mix the channels down to one.
    const std::uint32_t frames = input.frameLength();
    const std::uint32_t channels = format.channelCount;
    const float* samples = input.floatChannelData(0);
    std::vector<float> mono;
    const float* source = samples;
    if (channels > 1) {
      mono.resize(frames);
      for (std::uint32_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) sum += samples[static_cast<std::size_t>(i) * channels + c];
        mono[i] = sum / static_cast<float>(channels);
      }
      source = mono.data();
    }
    float* out = output->buffer().floatChannelData(0);
    std::ptrdiff_t produced = 0;
    if (resampler) {
      produced = resampler->process(source, frames, out, kOutputCapacity);
    } else {
      produced = std::min<std::uint32_t>(frames, kOutputCapacity);
      std::copy_n(source, produced, out);
    }
    if (produced < 0) {
      logger.error("Audio conversion error: libsoxr failed");
      output->release();
      return nullptr;
    }
    output->buffer().setFrameLength(static_cast<std::uint32_t>(produced));
    output->buffer().setByteSize(0, static_cast<std::uint32_t>(produced) * 4);
    return output;
  }
};

SystemAudioTapCapturer::SystemAudioTapCapturer(const CaptureEnvironment& environment,
                                               std::weak_ptr<SystemAudioCapturerDelegate> delegate)
    : state_(std::make_shared<State>(environment, std::move(delegate))) {}

SystemAudioTapCapturer::~SystemAudioTapCapturer() { state_->logger.debug("Deinitializing SystemAudioTapCapturer"); }

void SystemAudioTapCapturer::start() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->hasStarted) {
      state_->logger.error("SystemAudioTapCapturer.start() called more than once");
      return;
    }
    state_->hasStarted = true;
  }
  state_->logger.info("Starting system audio tap capture ...");
  state_->metrics()->start();
  state_->startupQueue->async([state = state_] { state->startup(); });
}

void SystemAudioTapCapturer::end() {
  state_->logger.info("Stopping recorder for system audio tap capture");
  state_->metrics()->stop(true);
  {
    std::lock_guard lock(state_->mutex);
    state_->didEnd = true;
  }
  // After a running start-up, on its queue: it has either published or
  // cleaned up after itself by then.
  runOnQueue(*state_->startupQueue, [state = state_] { state->teardown(state->published, true, ""); });
}

}  // namespace plenum
