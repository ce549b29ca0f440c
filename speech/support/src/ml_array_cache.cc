#include "hearken/ml_array_cache.h"

#include <algorithm>

#include "hearken/ane_memory_utils.h"

namespace hearken {

platform::Tensor MLArrayCache::getArray(const std::vector<std::int64_t>& shape, platform::TensorDataType type) {
  {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(CacheKey{shape, type});
    if (it != cache_.end() && !it->second.empty()) {
      platform::Tensor array = std::move(it->second.back());
      it->second.pop_back();
      return array;
    }
  }
  return ANEMemoryUtils::createAlignedArray(shape, type, true);
}

void MLArrayCache::returnArray(platform::Tensor array) {
  if (!array) return;
  CacheKey key{array.shape(), array.dataType()};
  {
    std::lock_guard lock(mutex_);
    const std::size_t keys = std::max<std::size_t>(1, cache_.size());
    const std::size_t limit = static_cast<std::size_t>(maxCacheSize_) / keys;
    auto it = cache_.find(key);
    if (it != cache_.end() && it->second.size() >= limit) return;
    if (it == cache_.end() && limit == 0) return;
  }
  // Zeroing happens outside the lock: the tensor is ours alone now.
  for (std::int64_t i = 0; i < array.count(); ++i) array.set(i, 0);
  std::lock_guard lock(mutex_);
  const std::size_t keys = std::max<std::size_t>(1, cache_.size());
  const std::size_t limit = static_cast<std::size_t>(maxCacheSize_) / keys;
  auto& list = cache_[key];
  if (list.size() < limit) list.push_back(std::move(array));
}

void MLArrayCache::prewarm(
    const std::vector<std::pair<std::vector<std::int64_t>, platform::TensorDataType>>& entries) {
  if (entries.empty()) return;
  const std::size_t perEntry =
      std::min<std::size_t>(5, static_cast<std::size_t>(maxCacheSize_) / entries.size());
  for (const auto& [shape, type] : entries) {
    std::vector<platform::Tensor> arrays;
    try {
      for (std::size_t i = 0; i < perEntry; ++i) arrays.push_back(ANEMemoryUtils::createAlignedArray(shape, type, true));
    } catch (const ANEMemoryError&) {
      continue;
    }
    std::lock_guard lock(mutex_);
    cache_[CacheKey{shape, type}] = std::move(arrays);
  }
}

void MLArrayCache::clear() {
  std::map<CacheKey, std::vector<platform::Tensor>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(cache_);
}

std::size_t MLArrayCache::cachedCount(const CacheKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = cache_.find(key);
  return it == cache_.end() ? 0 : it->second.size();
}

std::size_t MLArrayCache::keyCount() const {
  std::lock_guard lock(mutex_);
  return cache_.size();
}

}  // namespace hearken
