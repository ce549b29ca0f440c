#include "testing/meet_stand_in.h"

namespace qmtest {

namespace {

constexpr char kHtml[] = "text/html; charset=utf-8";

// Another tab, all blue, whose "Close notes" button closes it (back to the
// call's tab).
constexpr char kNotesPage[] = R"html(<!doctype html>
<meta charset="utf-8">
<title>Meeting notes</title>
<body style="margin:0; background:#0000ff; height:100vh">
<button id="close" aria-label="Close notes" onclick="window.close()">close</button>
</body>
)html";

constexpr char kLeftPage[] = R"html(<!doctype html>
<meta charset="utf-8">
<title>Meet</title>
<div class="roSPhc" id="left"><h1>You left the meeting</h1></div>
)html";

enum class Shown { call, other, black, unknown };

Shown shownBy(const VideoFrameColour& centre) {
  if (centre.red < 40 && centre.green < 40 && centre.blue < 40) return Shown::black;
  if (centre.red > 180 && centre.green < 80 && centre.blue < 80) return Shown::call;
  if (centre.blue > 180 && centre.red < 80 && centre.green < 80) return Shown::other;
  return Shown::unknown;
}

}  // namespace

std::string meetFrameStretches(const std::vector<VideoFrameColour>& frames, std::size_t* callFrames,
                               std::size_t* otherFrames) {
  std::string shown;
  for (const auto& frame : frames) {
    const Shown what = shownBy(frame);
    if (callFrames) *callFrames += what == Shown::call;
    if (otherFrames) *otherFrames += what == Shown::other;
    const char letter = "cob?"[static_cast<int>(what)];
    if (shown.empty() || shown.back() != letter) shown += letter;
  }
  return shown;
}

std::string meetRegistrationScript(const MeetCall& call) {
  return R"html(<script>
const client = ')html" + call.clientId + R"html(';
const stores = ['clientRegistrations', 'callControlFeature'];
const open = indexedDB.open('meet_client', 1);
open.onupgradeneeded = () => stores.forEach(name => open.result.createObjectStore(name));
open.onsuccess = () => {
  const tx = open.result.transaction(stores, 'readwrite');
  tx.objectStore('clientRegistrations').put([client, 1765700000, 2, ['c', ')html" + call.space +
         R"html(', null, ')html" + call.meetingCode + "', '" + call.title + R"html(']], client);
  tx.objectStore('callControlFeature').put({clientId: client, state: 'joined'}, 'current');
  tx.oncomplete = () => fetch('/registered');
};
// Once the page shows again after another tab, the site hears it as soon
// as the page has painted a frame since.
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible')
    requestAnimationFrame(() => requestAnimationFrame(() => fetch('/shown-again')));
});
function leaveCall() {
  const tx = open.result.transaction(stores, 'readwrite');
  tx.objectStore('clientRegistrations').delete(client);
  tx.objectStore('callControlFeature').delete('current');
  tx.oncomplete = () => { location.search = '?left=1'; };
}
</script>
)html";
}

MeetStandInSite::MeetStandInSite(std::string callPage)
    : callPage_(std::move(callPage)), server_("meet.google.com", [this](httplib::Server& server) {
        server.Get(R"(/[a-z]{3}-[a-z]{4}-[a-z]{3})", [this](const httplib::Request& request, httplib::Response& response) {
          response.set_content(request.has_param("left") ? kLeftPage : callPage_, kHtml);
        });
        server.Get("/notes", [](const httplib::Request&, httplib::Response& response) {
          response.set_content(kNotesPage, kHtml);
        });
        server.Get("/registered", [this](const httplib::Request&, httplib::Response& response) {
          registered_ = true;
          response.set_content("", "text/plain");
        });
        server.Post("/chat", [this](const httplib::Request& request, httplib::Response& response) {
          {
            std::lock_guard lock(chatMutex_);
            chatMessages_.push_back(request.body);
          }
          response.set_content("", "text/plain");
        });
        server.Get("/shown-again", [this](const httplib::Request&, httplib::Response& response) {
          ++shownAgain_;
          response.set_content("", "text/plain");
        });
      }) {}

std::vector<std::string> MeetStandInSite::chatMessages() const {
  std::lock_guard lock(chatMutex_);
  return chatMessages_;
}

}  // namespace qmtest
