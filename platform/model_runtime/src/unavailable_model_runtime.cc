#include "platform/model_runtime.h"

namespace platform {
namespace {

class UnavailableModelRuntime final : public ModelRuntime {
 public:
  bool available() const override { return false; }
  base::Result<std::shared_ptr<Model>> load(const std::filesystem::path& folder,
                                            const ModelConfiguration&) override {
    return base::failure("modelLoad", "no model runtime on this machine; cannot load " + folder.string());
  }
};

}  // namespace

std::shared_ptr<ModelRuntime> makeUnavailableModelRuntime() {
  return std::make_shared<UnavailableModelRuntime>();
}

}  // namespace platform
