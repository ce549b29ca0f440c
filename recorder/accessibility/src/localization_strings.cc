#include "plenum/accessibility/localization_strings.h"

#include <algorithm>

#include "base/text.h"

namespace plenum {

namespace {

using Words = LocalizationStrings::Words;

std::string nfc(std::string_view text) { return base::text::normalize(text, base::text::NormalizationForm::nfc); }

template <class Test>
bool anyWord(std::string_view text, const Words& words, Test test) {
  if (words.empty()) return false;
  const std::string subject = nfc(text);
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) { return test(subject, nfc(word)); });
}

}  // namespace

const Words& LocalizationStrings::mute() {
  static const Words w{"Mute", "Ljud av", "Sluk mikrofonen", "Slå av mikrofonen", "Laita mikrofoni pois päältä",
                       "Stäng av mikrofonen"};
  return w;
}
const Words& LocalizationStrings::unmute() {
  static const Words w{"Unmute", "Ljud på", "Tænd mikrofonen", "Slå på mikrofonen", "Laita mikrofoni päälle"};
  return w;
}
const Words& LocalizationStrings::stopVideo() {
  static const Words w{"Stop video", "Stoppa video"};
  return w;
}
const Words& LocalizationStrings::share() {
  static const Words w{"Share", "Dela"};
  return w;
}
const Words& LocalizationStrings::endMeeting() {
  static const Words w{"End meeting", "Avsluta möte"};
  return w;
}
const Words& LocalizationStrings::zoomMeetingWindow() {
  // The Vietnamese title is stored decomposed (its marks as combining characters).
  static const Words w{"Zoom Meeting", "Zoom Meeting", "Reunión de Zoom", "Réunion Zoom", "Zoom Meeting",
                       "Riunione Zoom", "Zoom ミーティング", "Zoom 회의", "Zoom-vergadering", "Spotkanie Zoom",
                       "Reunião Zoom", "Конференция Zoom", "Zoom-möte", "Zoom Toplantısı",
                       base::text::normalize("Cuộc họp Zoom", base::text::NormalizationForm::nfd), "Zoom会议",
                       "Zoom會議"};
  return w;
}
const Words& LocalizationStrings::zoomMeetingMenu() {
  static const Words w{"Meeting", "Reunión"};
  return w;
}
const Words& LocalizationStrings::zoomViewMenu() {
  static const Words w{"View", "Ver"};
  return w;
}
const Words& LocalizationStrings::zoomShowChat() {
  static const Words w{"Show chat", "Mostrar chat"};
  return w;
}
const Words& LocalizationStrings::zoomCloseChat() {
  static const Words w{"Close chat", "Cerrar el chat"};
  return w;
}
const Words& LocalizationStrings::zoomExitMinimalView() {
  static const Words w{"Exit minimal view", "Salir de vista mínima"};
  return w;
}
const Words& LocalizationStrings::zoomEveryoneTab() {
  static const Words w{"Everyone", "Todos"};
  return w;
}
const Words& LocalizationStrings::zoomChatInputPlaceholder() {
  static const Words w{"Message everyone", "Enviar un mensaje a todos"};
  return w;
}
const Words& LocalizationStrings::zoomSendButton() {
  static const Words w{"Send", "Enviar"};
  return w;
}
const Words& LocalizationStrings::scheduled() {
  static const Words w{"Geplant", "Scheduled", "Programada", "Programmé", "Dijadwalkan", "Programmato",
                       "スケジュール済み", "예약됨", "Gepland", "Zaplanowane", "Agendada", "Запланировано",
                       "Schemalagd", "Planlandı", "Đã lên lịch", "已安排", "已排程"};
  return w;
}
const Words& LocalizationStrings::connecting() {
  static const Words w{"Connecting...", "Ansluter..."};
  return w;
}
const Words& LocalizationStrings::systemDialog() {
  static const Words w{"system dialog", "systemdialogruta"};
  return w;
}
const Words& LocalizationStrings::zoomFloatingVideo() {
  static const Words w{"zoom floating video window"};
  return w;
}

const std::string& LocalizationStrings::zoomMeetingParticipantIdTitleRegex() {
  static const std::string pattern = [] {
    Words unique;
    for (const auto& word : zoomMeetingWindow()) {
      if (std::find(unique.begin(), unique.end(), word) == unique.end()) unique.push_back(word);
    }
    std::string text = "^(";
    for (std::size_t i = 0; i < unique.size(); ++i) {
      if (i) text += "|";
      for (char c : unique[i]) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) text += '\\';
        text += c;
      }
    }
    return text + ") Participant ID:";
  }();
  return pattern;
}

bool LocalizationStrings::contains(std::string_view text, const Words& anyOf) {
  return anyWord(text, anyOf, [](const std::string& t, const std::string& w) { return t.find(w) != std::string::npos; });
}

bool LocalizationStrings::matches(std::string_view text, const Words& anyOf) {
  return anyWord(text, anyOf, [](const std::string& t, const std::string& w) { return t == w; });
}

bool LocalizationStrings::startsWith(std::string_view text, const Words& anyOf) {
  return anyWord(text, anyOf, [](const std::string& t, const std::string& w) { return t.rfind(w, 0) == 0; });
}

}  // namespace plenum
