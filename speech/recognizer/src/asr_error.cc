#include "hearken/asr_error.h"

namespace hearken {

ASRError ASRError::processingFailed(const std::string& message) {
  return {Kind::processingFailed, message, "ASR processing failed: " + message};
}

ASRError ASRError::unsupportedPlatform(const std::string& message) {
  return {Kind::unsupportedPlatform, message, message};
}

ASRError ASRError::streamingConversionFailed(const std::string& underlying) {
  return {Kind::streamingConversionFailed, underlying, "Streaming audio conversion failed: " + underlying};
}

ASRError ASRError::fileAccessFailed(const std::filesystem::path& file, const std::string& underlying) {
  return {Kind::fileAccessFailed, underlying, "Failed to access audio file at " + file.string() + ": " + underlying};
}

ASRError ASRError::encoderInstantiationFailed(const std::string& message) {
  return {Kind::encoderInstantiationFailed, message, "Encoder ANE program failed to instantiate: " + message};
}

ASRError ASRError::notInitialized() {
  return {Kind::notInitialized, {}, "AsrManager not initialized. Call initialize() first."};
}

ASRError ASRError::invalidAudioData() {
  return {Kind::invalidAudioData, {}, "Invalid audio data provided. Must be at least 300ms of 16kHz audio."};
}

ASRError ASRError::modelLoadFailed() { return {Kind::modelLoadFailed, {}, "Failed to load Parakeet CoreML models."}; }

ASRError ASRError::modelCompilationFailed() {
  return {Kind::modelCompilationFailed, {}, "CoreML model compilation failed after recovery attempts."};
}

}  // namespace hearken
