#include "x11_us_key_names.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform::native {

namespace {

// The US layout's rows, from the digits down, with the names of their keys.
constexpr std::array<std::pair<KeySym, std::string_view>, 47> kUsKeys{{
    {XK_grave, "TLDE"},      {XK_1, "AE01"},         {XK_2, "AE02"},         {XK_3, "AE03"},
    {XK_4, "AE04"},          {XK_5, "AE05"},         {XK_6, "AE06"},         {XK_7, "AE07"},
    {XK_8, "AE08"},          {XK_9, "AE09"},         {XK_0, "AE10"},         {XK_minus, "AE11"},
    {XK_equal, "AE12"},      {XK_q, "AD01"},         {XK_w, "AD02"},         {XK_e, "AD03"},
    {XK_r, "AD04"},          {XK_t, "AD05"},         {XK_y, "AD06"},         {XK_u, "AD07"},
    {XK_i, "AD08"},          {XK_o, "AD09"},         {XK_p, "AD10"},         {XK_bracketleft, "AD11"},
    {XK_bracketright, "AD12"}, {XK_backslash, "BKSL"}, {XK_a, "AC01"},       {XK_s, "AC02"},
    {XK_d, "AC03"},          {XK_f, "AC04"},         {XK_g, "AC05"},         {XK_h, "AC06"},
    {XK_j, "AC07"},          {XK_k, "AC08"},         {XK_l, "AC09"},         {XK_semicolon, "AC10"},
    {XK_apostrophe, "AC11"}, {XK_z, "AB01"},         {XK_x, "AB02"},         {XK_c, "AB03"},
    {XK_v, "AB04"},          {XK_b, "AB05"},         {XK_n, "AB06"},         {XK_m, "AB07"},
    {XK_comma, "AB08"},      {XK_period, "AB09"},    {XK_slash, "AB10"},
}};

}  // namespace

std::optional<std::string_view> usKeyName(KeySym keysym) {
  KeySym lower = NoSymbol, upper = NoSymbol;
  XConvertCase(keysym, &lower, &upper);
  const auto found = std::find_if(kUsKeys.begin(), kUsKeys.end(), [&](const auto& key) { return key.first == lower; });
  if (found == kUsKeys.end()) return std::nullopt;
  return found->second;
}

}  // namespace platform::native
