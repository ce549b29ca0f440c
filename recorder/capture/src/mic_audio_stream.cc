#include "plenum/capture/mic_audio_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/audio_capture.h"
#include "platform/processes.h"
#include "plenum/capture/audio_format_utils.h"
#include "plenum/capture/audio_sample_rate_converter.h"
#include "plenum/utils/format.h"

namespace plenum {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 1s;
constexpr double kFallbackSampleRate = 44100;
// How far up the parent chain a recording process may sit below the target.
constexpr int kMaxAncestry = 32;

std::string roundedRate(double rate) { return std::to_string(static_cast<long long>(std::llround(rate))); }

std::string describeDevice(const std::optional<HALInputDeviceInfo>& device) {
  if (!device) return "unknown";
  return device->name + " (" + std::to_string(device->id) + "), sample rate: " + roundedRate(device->nominalSampleRate);
}

}  // namespace

std::string MicAudioStreamError::description() const {
  if (kind == Kind::unexpectedStreamFormat) return "MicAudioStream produced an unexpected stream format";
  return "MicAudioStream audio error: " + error.code + " (" + error.message + ")";
}

MicAudioStreamError MicAudioStreamError::platformError(base::Error error) {
  MicAudioStreamError result;
  result.error = std::move(error);
  return result;
}

// What one platform stream's callback works with; only that callback
// touches it once the stream runs.
struct MicAudioStream::Configuration {
  HALInputDeviceInfo device;
  AudioFormat unitFormat;
  std::unique_ptr<AudioSampleRateConverter> converter;
  std::optional<float> effectiveGain;
  BufferHandler handler;
};

std::shared_ptr<MicAudioStream> MicAudioStream::create(const CaptureEnvironment& environment, double sampleRate,
                                                       std::optional<int> targetPID,
                                                       std::optional<float> customGain) {
  return std::shared_ptr<MicAudioStream>(new MicAudioStream(environment, sampleRate, targetPID, customGain));
}

MicAudioStream::MicAudioStream(const CaptureEnvironment& environment, double sampleRate,
                               std::optional<int> targetPID, std::optional<float> customGain)
    : environment_(environment),
      logger_(environment.logger("MicAudioStream")),
      targetPID_(targetPID),
      customGain_(customGain),
      streamFormat_(AudioFormat::float32Mono(sampleRate)),
      inputDevicePollQueue_(environment.queue("MicAudioStream.inputDevicePoll")) {}

MicAudioStream::~MicAudioStream() {
  std::lock_guard lock(lifecycleLock_);
  polling_ = false;
  pollTask_.cancel();
  disposeLocked();
}

std::optional<HALInputDeviceInfo> MicAudioStream::boundDevice() const {
  std::lock_guard lock(lifecycleLock_);
  return halInputDeviceInfo_;
}

std::optional<InputDeviceSelection> MicAudioStream::lastInputDeviceSelection() const {
  std::lock_guard lock(lifecycleLock_);
  return lastInputDeviceSelection_;
}

void MicAudioStream::startAudioStream(BufferHandler onBuffer, FinishHandler onFinish) {
  std::lock_guard lock(lifecycleLock_);
  capturedFrameHandler_ = std::move(onBuffer);
  finishHandler_ = std::move(onFinish);
  logger_.info("Starting microphone audio stream with target process pid: " +
               (targetPID_ ? std::to_string(*targetPID_) : std::string("nil")));
  if (auto error = configureAndStartLocked()) {
    finishLocked(*error);
    return;
  }
  startPollLocked();
}

void MicAudioStream::stopAudioUnit() {
  std::lock_guard lock(lifecycleLock_);
  polling_ = false;
  pollTask_.cancel();
  capturedFrameHandler_ = nullptr;
  finishHandler_ = nullptr;
  if (halInputDeviceInfo_) logger_.info("Stopping audio capture using device: " + halInputDeviceInfo_->name);
  disposeLocked();
}

void MicAudioStream::finishLocked(const MicAudioStreamError& error) {
  polling_ = false;
  pollTask_.cancel();
  disposeLocked();
  capturedFrameHandler_ = nullptr;
  if (auto finish = std::exchange(finishHandler_, nullptr)) finish(error);
}

void MicAudioStream::disposeLocked() {
  if (stream_) stream_->stop();
  stream_.reset();
  halInputDeviceInfo_.reset();
  lastInputDeviceSelection_.reset();
}

bool MicAudioStream::belongsToTarget(int pid) {
  if (!targetPID_ || pid <= 0) return false;
  int current = pid;
  for (int step = 0; step < kMaxAncestry && current > 1; ++step) {
    if (current == *targetPID_) return true;
    if (!environment_.processes) return false;
    auto process = environment_.processes->process(current);
    if (!process || process->parentPid == current) return false;
    current = process->parentPid;
  }
  return false;
}

base::Result<std::optional<platform::AudioSourceInfo>> MicAudioStream::runningInputDeviceOf() {
  auto clients = environment_.audio->recordingClients();
  if (!clients) {
    logger_.error("Error in [pa_context_get_source_output_info_list|application.process.id]");
    return base::failure(clients.error());
  }
  auto sources = environment_.audio->sources();
  if (!sources) {
    logger_.error("Error in [pa_context_get_source_info_list|input]");
    return base::failure(sources.error());
  }
  const int self = static_cast<int>(::getpid());
  for (const auto& client : *clients) {
    if (!client.active || client.pid == self || !belongsToTarget(client.pid)) continue;
    auto source = std::find_if(sources->begin(), sources->end(),
                               [&](const platform::AudioSourceInfo& s) { return s.id == client.sourceId; });
    // Only a device with input channels counts: a monitor of an output
    // is not a microphone.
    if (source != sources->end() && !source->isMonitor && source->channels > 0) {
      return std::optional<platform::AudioSourceInfo>(*source);
    }
  }
  return std::optional<platform::AudioSourceInfo>();
}

base::Result<std::pair<InputDeviceSelection, platform::AudioSourceInfo>> MicAudioStream::resolveInputDevice() {
  if (targetPID_) {
    auto running = runningInputDeviceOf();
    if (!running) {
      logger_.warn("Failed to resolve microphone input device for process pid=" + std::to_string(*targetPID_) +
                   "; falling back to default input device: " + running.error().message);
    } else if (*running) {
      const platform::AudioSourceInfo& source = **running;
      return std::make_pair(InputDeviceSelection{source.id, InputDeviceSelectionSourceKind::process, *targetPID_},
                            source);
    }
  }
  auto input = environment_.audio->defaultInput();
  if (!input) {
    logger_.error("Error in [pa_context_get_server_info|default_source_name]");
    return base::failure(input.error());
  }
  return std::make_pair(InputDeviceSelection{input->id, InputDeviceSelectionSourceKind::defaultDevice, 0}, *input);
}

void MicAudioStream::logSelection(const InputDeviceSelection& selection, const HALInputDeviceInfo& device) {
  const std::string from = selection.source == InputDeviceSelectionSourceKind::defaultDevice
                               ? "default input device"
                               : "process pid=" + std::to_string(selection.pid);
  logger_.info("Selected microphone input device from " + from + ": " + device.name + " (" +
               std::to_string(device.id) + "), sample rate: " + roundedRate(device.nominalSampleRate));
}

std::optional<MicAudioStreamError> MicAudioStream::configureAndStartLocked() {
  auto resolved = resolveInputDevice();
  if (!resolved) return MicAudioStreamError::platformError(resolved.error());
  const auto& [selection, source] = *resolved;
  double rate = source.sampleRate;
  if (!(std::isfinite(rate) && rate > 0)) {
    logger_.warn("Error in [pa_context_get_source_info_by_name|sample_spec.rate]; falling back to " +
                 formatDouble(kFallbackSampleRate));
    rate = kFallbackSampleRate;
  }
  HALInputDeviceInfo device{source.id, source.description.empty() ? source.name : source.description, rate};
  halInputDeviceInfo_ = device;
  lastInputDeviceSelection_ = selection;
  logSelection(selection, device);

  auto configuration = std::make_shared<Configuration>();
  configuration->device = device;
  configuration->unitFormat = AudioFormat::float32Mono(rate);
  configuration->effectiveGain = customGain_;
  configuration->handler = capturedFrameHandler_;
  if (rate != streamFormat_.sampleRate) {
    configuration->converter = std::make_unique<AudioSampleRateConverter>(streamFormat_, rate);
  }

  std::weak_ptr<MicAudioStream> weak = weak_from_this();
  auto opened = environment_.audio->openStream(
      platform::AudioStreamRequest{.source = source.name, .sampleRate = rate, .channels = 1, .streamName = "Microphone"},
      [weak, configuration](const platform::CapturedAudio& audio) {
        if (auto self = weak.lock()) {
          self->handleBlock(*configuration, audio.samples.data(), audio.frames, audio.channels, audio.captureTimeNs);
        }
      },
      [weak, name = device.name](const base::Error& error) {
        auto self = weak.lock();
        if (!self) return;
        self->logger_.error("Audio capture using device " + name + " ended: " + error.message);
        // The next poll finds where the device went; look at once.
        self->schedulePoll(base::Duration::zero());
      });
  if (!opened) {
    logger_.error("Error in [pa_stream_new|" + source.name + "]");
    return MicAudioStreamError::platformError(opened.error());
  }
  stream_ = std::move(*opened);

  logger_.info("Starting audio capture using device: " + device.name + ", sample rate: " + roundedRate(rate));
  const AudioStreamDescription expected = AudioStreamDescription::of(configuration->unitFormat);
  AudioFormat actualFormat = configuration->unitFormat;
  actualFormat.sampleRate = stream_->sampleRate();
  actualFormat.channelCount = stream_->channels();
  const AudioStreamDescription actual = AudioStreamDescription::of(actualFormat);
  if (!AudioFormatUtils::descriptionsEqual(expected, actual)) {
    logger_.error("MicAudioStream input bus output format changed after configuration. Expected " +
                  AudioFormatUtils::describeStreamDescription(expected) + "; got " +
                  AudioFormatUtils::describeStreamDescription(actual));
    MicAudioStreamError error;
    error.kind = MicAudioStreamError::Kind::unexpectedStreamFormat;
    error.expected = expected;
    error.actual = actual;
    return error;
  }
  if (auto started = stream_->start(); !started) {
    logger_.error("pa_stream_connect_record failed");
    return MicAudioStreamError::platformError(started.error());
  }
  return std::nullopt;
}

void MicAudioStream::startPollLocked() {
  polling_ = true;
  pollTask_ = inputDevicePollQueue_->asyncAfter(kPollInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->poll();
  });
}

void MicAudioStream::schedulePoll(base::Duration delay) {
  inputDevicePollQueue_->asyncAfter(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->poll();
  });
}

void MicAudioStream::poll() {
  auto resolved = resolveInputDevice();
  std::lock_guard lock(lifecycleLock_);
  if (!polling_ || !stream_) return;
  if (!resolved) {
    logger_.error("Failed to poll input device: " + resolved.error().message);
    startPollLocked();
    return;
  }
  const auto& [selection, source] = *resolved;
  if (halInputDeviceInfo_ && halInputDeviceInfo_->id == selection.id) {
    if (lastInputDeviceSelection_ != selection) {
      lastInputDeviceSelection_ = selection;
      logSelection(selection, *halInputDeviceInfo_);
    }
    startPollLocked();
    return;
  }
  logger_.info("Input device changed from " +
               (halInputDeviceInfo_ ? std::to_string(halInputDeviceInfo_->id) : std::string("nil")) + " to " +
               std::to_string(selection.id) + "; restarting audio capture");
  disposeLocked();
  if (auto error = configureAndStartLocked()) {
    logger_.error("Failed to restart audio capture after input device change: " + error->description());
    finishLocked(*error);
    return;
  }
  startPollLocked();
}

void MicAudioStream::reportCallbackError(const Configuration& configuration, const std::string& message,
                                         std::uint32_t frames) {
  const std::string status = "none";
  auto occurrence = inputCallbackErrorLog_.count(message + "|" + status);
  if (!occurrence) return;
  logger_.error("MicAudioStream input callback error: " + message + "; status=" + status + "; bus=1; frames=" +
                std::to_string(frames) + "; device=" + describeDevice(configuration.device) +
                "; occurrence=" + std::to_string(*occurrence));
}

void MicAudioStream::handleBlock(Configuration& configuration, const float* samples, std::uint32_t frames,
                                 std::uint32_t channels, std::optional<std::int64_t> captureTimeNs) {
  if (!configuration.handler || frames == 0) return;
  const std::int64_t receivedNs = environment_.monotonicNanoseconds();
  auto buffer = AudioPCMBuffer::make(configuration.unitFormat, frames);
  if (!buffer) {
    reportCallbackError(configuration, "failed to allocate callback buffer", frames);
    return;
  }
  float* channel0 = buffer->floatChannelData(0);
  const std::uint32_t stride = std::max<std::uint32_t>(1, channels);
  for (std::uint32_t i = 0; i < frames; ++i) channel0[i] = samples[static_cast<std::size_t>(i) * stride];
  buffer->setFrameLength(frames);

  if (configuration.converter) {
    buffer = configuration.converter->convert(*buffer);
    if (!buffer) {
      reportCallbackError(configuration, "failed to convert callback buffer", frames);
      return;
    }
  }

  // Gain on channel 0: a gain above 1 is capped so that the peak stays at or
  // below 0.5 once reached, and never rises again for this configuration.
  if (customGain_ && *customGain_ != 1.0f) {
    float* data = buffer->floatChannelData(0);
    const std::uint32_t length = buffer->frameLength();
    float gain = *customGain_;
    if (gain > 1.0f) {
      float peak = 0;
      for (std::uint32_t i = 0; i < length; ++i) peak = std::max(peak, std::fabs(data[i]));
      if (std::isfinite(peak) && peak > 0) {
        const float candidate = std::max(1.0f, std::min(0.5f / peak, gain));
        configuration.effectiveGain = std::min(candidate, configuration.effectiveGain.value_or(gain));
      }
      gain = configuration.effectiveGain.value_or(gain);
    }
    for (std::uint32_t i = 0; i < length; ++i) data[i] *= gain;
  }

  if (!captureTimeNs) {
    if (auto occurrence = inputCallbackErrorLog_.count("missing capture time")) {
      logger_.warn("MicAudioStream buffer without a capture time; using its receipt time; occurrence=" +
                   std::to_string(*occurrence));
    }
  }
  configuration.handler(std::move(buffer), captureTimeNs.value_or(receivedNs));
}

}  // namespace plenum
