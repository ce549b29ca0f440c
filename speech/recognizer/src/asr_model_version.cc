#include "hearken/asr_model_version.h"

#include "base/text.h"
#include "hearken/model_names.h"

namespace hearken {
namespace {

std::string withoutCoremlSuffix(std::string name) {
  static constexpr std::string_view kSuffix = "-coreml";
  for (auto at = name.find(kSuffix); at != std::string::npos; at = name.find(kSuffix, at)) name.erase(at, kSuffix.size());
  return name;
}

}  // namespace

std::string_view AsrModelVersionInfo::name(AsrModelVersion version) {
  switch (version) {
    case AsrModelVersion::v2: return "v2";
    case AsrModelVersion::v3: return "v3";
    case AsrModelVersion::tdtCtc110m: return "tdtCtc110m";
    case AsrModelVersion::tdtJa: return "tdtJa";
  }
  return "v3";
}

Repo AsrModelVersionInfo::repo(AsrModelVersion version) {
  switch (version) {
    case AsrModelVersion::v2: return Repo::parakeetV2;
    case AsrModelVersion::v3: return Repo::parakeetV3;
    case AsrModelVersion::tdtCtc110m: return Repo::parakeetTdtCtc110m;
    case AsrModelVersion::tdtJa: return Repo::parakeetJa;
  }
  return Repo::parakeetV3;
}

std::string AsrModelVersionInfo::localFolder(AsrModelVersion version) { return RepoInfo::folderName(repo(version)); }

int AsrModelVersionInfo::blankId(AsrModelVersion version) {
  switch (version) {
    case AsrModelVersion::v3: return 8192;
    case AsrModelVersion::tdtJa: return 3072;
    case AsrModelVersion::v2:
    case AsrModelVersion::tdtCtc110m: return 1024;
  }
  return 8192;
}

int AsrModelVersionInfo::encoderHiddenSize(AsrModelVersion version) {
  return version == AsrModelVersion::tdtCtc110m ? 512 : 1024;
}

int AsrModelVersionInfo::decoderLayers(AsrModelVersion version) {
  return version == AsrModelVersion::tdtCtc110m ? 1 : 2;
}

bool AsrModelVersionInfo::hasFusedEncoder(AsrModelVersion version) { return version == AsrModelVersion::tdtCtc110m; }

std::string AsrModelVersionInfo::preprocessorFile(AsrModelVersion) {
  return std::string(ModelNames::ASR::preprocessorFile);
}

std::optional<std::string> AsrModelVersionInfo::encoderFile(AsrModelVersion version,
                                                            ParakeetEncoderPrecision precision) {
  switch (version) {
    case AsrModelVersion::tdtCtc110m: return std::nullopt;
    case AsrModelVersion::v3: return std::string(ParakeetEncoderPrecisionInfo::encoderFileName(precision));
    case AsrModelVersion::v2:
    case AsrModelVersion::tdtJa: return std::string(ModelNames::ASR::encoderFile);
  }
  return std::nullopt;
}

std::string AsrModelVersionInfo::decoderFile(AsrModelVersion version) {
  return std::string(version == AsrModelVersion::tdtJa ? ModelNames::TDTJa::decoderFile : ModelNames::ASR::decoderFile);
}

std::string AsrModelVersionInfo::jointFile(AsrModelVersion version) {
  switch (version) {
    case AsrModelVersion::v3: return std::string(ModelNames::ASR::jointV3File);
    case AsrModelVersion::tdtJa: return std::string(ModelNames::TDTJa::jointFile);
    case AsrModelVersion::v2:
    case AsrModelVersion::tdtCtc110m: return std::string(ModelNames::ASR::jointFile);
  }
  return std::string(ModelNames::ASR::jointFile);
}

std::string AsrModelVersionInfo::vocabularyFile(AsrModelVersion version) {
  return std::string(version == AsrModelVersion::tdtJa ? ModelNames::TDTJa::vocabularyFile
                                                       : ModelNames::ASR::vocabularyFile);
}

AsrModelVersion AsrModelVersionInfo::recognize(const std::filesystem::path& folder) {
  auto normal = folder.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();
  const std::string name = base::text::toLower(normal.filename().string());
  const std::pair<AsrModelVersion, std::string> rows[] = {
      {AsrModelVersion::tdtCtc110m, "parakeet-tdt-ctc-110m"},
      {AsrModelVersion::v2, withoutCoremlSuffix(RepoInfo::name(Repo::parakeetV2))},
      {AsrModelVersion::v3, withoutCoremlSuffix(RepoInfo::name(Repo::parakeetV3))},
      {AsrModelVersion::tdtJa, "parakeet-ja"},
  };
  for (const auto& [version, text] : rows) {
    if (name.find(base::text::toLower(text)) != std::string::npos) return version;
  }
  return AsrModelVersion::v3;
}

}  // namespace hearken
