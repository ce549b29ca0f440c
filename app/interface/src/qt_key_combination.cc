#include "quill/interface/qt_key_combination.h"

#include <string_view>
#include <utility>

namespace quill {

namespace {

using Names = std::pair<int, std::string_view>;

// Keys that are not letters or digits, by the X11 name of the same key.
constexpr Names kKeys[] = {
    {Qt::Key_Space, "space"},         {Qt::Key_Return, "Return"},       {Qt::Key_Tab, "Tab"},
    {Qt::Key_Backtab, "Tab"},         {Qt::Key_Backspace, "BackSpace"}, {Qt::Key_Escape, "Escape"},
    {Qt::Key_Insert, "Insert"},       {Qt::Key_Delete, "Delete"},       {Qt::Key_Home, "Home"},
    {Qt::Key_End, "End"},             {Qt::Key_PageUp, "Prior"},        {Qt::Key_PageDown, "Next"},
    {Qt::Key_Left, "Left"},           {Qt::Key_Right, "Right"},         {Qt::Key_Up, "Up"},
    {Qt::Key_Down, "Down"},           {Qt::Key_Clear, "Clear"},         {Qt::Key_Enter, "KP_Enter"},
    {Qt::Key_VolumeUp, "XF86AudioRaiseVolume"}, {Qt::Key_VolumeDown, "XF86AudioLowerVolume"},
    {Qt::Key_VolumeMute, "XF86AudioMute"},
    // The main row's punctuation, and what Shift makes of it on a US layout.
    {Qt::Key_Equal, "equal"},         {Qt::Key_Plus, "equal"},          {Qt::Key_Minus, "minus"},
    {Qt::Key_Underscore, "minus"},    {Qt::Key_BracketLeft, "bracketleft"}, {Qt::Key_BraceLeft, "bracketleft"},
    {Qt::Key_BracketRight, "bracketright"}, {Qt::Key_BraceRight, "bracketright"},
    {Qt::Key_Apostrophe, "apostrophe"}, {Qt::Key_QuoteDbl, "apostrophe"}, {Qt::Key_Semicolon, "semicolon"},
    {Qt::Key_Colon, "semicolon"},     {Qt::Key_Backslash, "backslash"}, {Qt::Key_Bar, "backslash"},
    {Qt::Key_Comma, "comma"},         {Qt::Key_Less, "comma"},          {Qt::Key_Period, "period"},
    {Qt::Key_Greater, "period"},      {Qt::Key_Slash, "slash"},         {Qt::Key_Question, "slash"},
    {Qt::Key_QuoteLeft, "grave"},     {Qt::Key_AsciiTilde, "grave"},
    {Qt::Key_Exclam, "1"},            {Qt::Key_At, "2"},                {Qt::Key_NumberSign, "3"},
    {Qt::Key_Dollar, "4"},            {Qt::Key_Percent, "5"},           {Qt::Key_AsciiCircum, "6"},
    {Qt::Key_Ampersand, "7"},         {Qt::Key_Asterisk, "8"},          {Qt::Key_ParenLeft, "9"},
    {Qt::Key_ParenRight, "0"},
};

// Keys of the numeric keypad (Qt marks them with the keypad modifier).
constexpr Names kKeypadKeys[] = {
    {Qt::Key_Period, "KP_Decimal"},  {Qt::Key_Comma, "KP_Decimal"}, {Qt::Key_Asterisk, "KP_Multiply"},
    {Qt::Key_Plus, "KP_Add"},        {Qt::Key_Minus, "KP_Subtract"}, {Qt::Key_Slash, "KP_Divide"},
    {Qt::Key_Equal, "KP_Equal"},     {Qt::Key_Enter, "KP_Enter"},   {Qt::Key_Clear, "Clear"},
};

// Keys that only modify or lock: a combination waits for another key.
bool isModifierOrLock(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
      return true;
    default:
      return false;
  }
}

std::string keysymName(int key, bool keypad) {
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return "KP_" + std::string(1, static_cast<char>('0' + key - Qt::Key_0));
    for (const auto& [qtKey, name] : kKeypadKeys) {
      if (qtKey == key) return std::string(name);
    }
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string(1, static_cast<char>('0' + key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F20) return "F" + std::to_string(key - Qt::Key_F1 + 1);
  for (const auto& [qtKey, name] : kKeys) {
    if (qtKey == key) return std::string(name);
  }
  return {};
}

}  // namespace

std::uint32_t modifierFlagsFrom(Qt::KeyboardModifiers modifiers) {
  std::uint32_t flags = 0;
  if (modifiers & Qt::ShiftModifier) flags |= platform::modifier::shift;
  if (modifiers & Qt::ControlModifier) flags |= platform::modifier::control;
  if (modifiers & Qt::AltModifier) flags |= platform::modifier::option;
  if (modifiers & Qt::MetaModifier) flags |= platform::modifier::command;
  return flags;
}

std::optional<platform::KeyCombination> keyCombinationFrom(int key, Qt::KeyboardModifiers modifiers) {
  if (isModifierOrLock(key)) return std::nullopt;
  const platform::KeyInfo* info = platform::findKeyByX11Name(keysymName(key, modifiers & Qt::KeypadModifier));
  if (!info) return std::nullopt;
  std::uint32_t flags = modifierFlagsFrom(modifiers);
  // Qt names Shift+Tab as a key of its own.
  if (key == Qt::Key_Backtab) flags |= platform::modifier::shift;
  return platform::KeyCombination{info->code, flags};
}

}  // namespace quill
