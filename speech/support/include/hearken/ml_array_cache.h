#pragma once
// MLArrayCache: lends model input tensors by shape and element type and takes
// them back for reuse, so steady-state inference allocates almost nothing.
// New tensors come zeroed from ANEMemoryUtils::createAlignedArray; returned
// ones are zeroed before they are lent again. Reuse is last in, first out.
// A budget of 100 tensors is shared among the keys. Thread-safe; a borrower
// must not touch a tensor after returning it.

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/model_runtime_tensor.h"

namespace hearken {

class MLArrayCache {
 public:
  struct CacheKey {
    std::vector<std::int64_t> shape;
    platform::TensorDataType dataType = platform::TensorDataType::float32;
    auto operator<=>(const CacheKey&) const = default;
  };

  explicit MLArrayCache(int maxCacheSize = 100) : maxCacheSize_(maxCacheSize) {}

  // Throws the allocator's ANEMemoryError when a new tensor cannot be made.
  platform::Tensor getArray(const std::vector<std::int64_t>& shape, platform::TensorDataType type);
  void returnArray(platform::Tensor array);
  // Allocates min(5, budget ÷ entries) tensors per entry, replacing what the
  // key held; an entry whose allocation fails is skipped.
  void prewarm(const std::vector<std::pair<std::vector<std::int64_t>, platform::TensorDataType>>& entries);

  // Drops every cached tensor.
  void clear();

  // Tensors waiting under a key (for diagnostics and tests).
  std::size_t cachedCount(const CacheKey& key) const;
  std::size_t keyCount() const;

 private:
  const int maxCacheSize_;
  mutable std::mutex mutex_;
  std::map<CacheKey, std::vector<platform::Tensor>> cache_;
};

}  // namespace hearken
