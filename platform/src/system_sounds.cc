#include "platform/system_sounds.h"

#include <algorithm>

namespace platform {

namespace {

// Short theme sounds close in character to each classic name.
constexpr SystemSound kSounds[] = {
    {"Basso", "dialog-error"},
    {"Blow", "message-new-instant"},
    {"Bottle", "complete"},
    {"Frog", "dialog-warning"},
    {"Funk", "suspend-error"},
    {"Glass", "bell"},
    {"Hero", "service-login"},
    {"Morse", "message"},
    {"Ping", "dialog-information"},
    {"Pop", "audio-volume-change"},
    {"Purr", "window-attention"},
    {"Sosumi", "window-question"},
    {"Submarine", "network-connectivity-lost"},
    {"Tink", "device-added"},
};

}  // namespace

std::span<const SystemSound> systemSounds() { return kSounds; }

const SystemSound* findSystemSound(std::string_view name) {
  auto it = std::find_if(std::begin(kSounds), std::end(kSounds),
                         [&](const SystemSound& s) { return s.name == name; });
  return it == std::end(kSounds) ? nullptr : &*it;
}

}  // namespace platform
