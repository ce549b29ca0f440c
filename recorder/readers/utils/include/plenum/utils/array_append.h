#pragma once
// De-duplicating appends for small ordered lists (window ids of a meeting).

#include <algorithm>
#include <vector>

namespace plenum {

// Appends `element` when no equal element is present; true when it appended.
template <class T>
bool appendIfMissing(std::vector<T>& array, const T& element) {
  if (std::find(array.begin(), array.end(), element) != array.end()) return false;
  array.push_back(element);
  return true;
}

// Appends each element of `other`, in order, that is not present yet (an
// element repeated in `other` is appended once); true when any was appended.
template <class T>
bool appendMissing(std::vector<T>& array, const std::vector<T>& other) {
  bool appended = false;
  for (const T& element : other) appended = appendIfMissing(array, element) || appended;
  return appended;
}

}  // namespace plenum
