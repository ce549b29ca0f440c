#pragma once
// The recognizer's errors. what() is the exact text a person reads.
//
// - ASRError: the recognizer's own failures (not ready, too little audio,
//   a malformed model output, ...).
// - DecoderStateError: a decoder state whose arrays could not be allocated;
//   it ends the transcription that needed the state.
// Model runtime failures arrive as ModelRuntimeError, cancellation as
// CancellationError, file and conversion failures as the audio layer's errors;
// all pass through unchanged.

#include <exception>
#include <filesystem>
#include <string>

namespace hearken {

class ASRError : public std::exception {
 public:
  enum class Kind {
    processingFailed,
    unsupportedPlatform,
    streamingConversionFailed,
    fileAccessFailed,
    encoderInstantiationFailed,
    notInitialized,
    invalidAudioData,
    modelLoadFailed,
    modelCompilationFailed,
  };

  // "ASR processing failed: " + message.
  static ASRError processingFailed(const std::string& message);
  // The message itself.
  static ASRError unsupportedPlatform(const std::string& message);
  // "Streaming audio conversion failed: " + the underlying description.
  static ASRError streamingConversionFailed(const std::string& underlying);
  // "Failed to access audio file at " + path + ": " + the underlying description.
  static ASRError fileAccessFailed(const std::filesystem::path& file, const std::string& underlying);
  // "Encoder ANE program failed to instantiate: " + message.
  static ASRError encoderInstantiationFailed(const std::string& message);
  static ASRError notInitialized();
  static ASRError invalidAudioData();
  static ASRError modelLoadFailed();
  static ASRError modelCompilationFailed();

  Kind kind() const { return kind_; }
  // The payload text (message or underlying description), empty for cases without one.
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  ASRError(Kind kind, std::string message, std::string description)
      : kind_(kind), message_(std::move(message)), description_(std::move(description)) {}
  Kind kind_;
  std::string message_;
  std::string description_;
};

class DecoderStateError : public std::exception {
 public:
  // "Failed to allocate decoder state: " + the allocation error's description.
  explicit DecoderStateError(const std::string& underlying)
      : description_("Failed to allocate decoder state: " + underlying) {}
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

}  // namespace hearken
