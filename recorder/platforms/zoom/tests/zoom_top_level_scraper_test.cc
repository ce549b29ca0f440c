// Which of the Zoom client's windows the detector's searches count: a
// scheduled meeting's entry is no meeting window, and a dialog that is only
// connecting or shows the notes panel is no system dialog.
#include "plenum/zoom/zoom_top_level_scraper.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

constexpr std::string_view kZoomWindows = R"({
  "applications": [{"pid": 101, "bundleIdentifier": "us.zoom.xos", "name": "zoom"},
                   {"pid": 102, "name": "zoom"}, {"pid": 200, "name": "notes"}],
  "accessibility": {"applications": [
    {"pid": 101, "children": [
      {"id": "meeting", "role": "AXWindow", "windowId": 11, "attributes": {"AXTitle": "Zoom Meeting"}},
      {"id": "home", "role": "AXWindow", "windowId": 12, "attributes": {"AXTitle": "Zoom Workplace"}, "children": [
        {"id": "scheduled", "role": "AXStaticText",
         "attributes": {"AXTitle": "Zoom Meeting", "AXValue": "Scheduled: 10:00 Weekly sync"}},
        {"id": "planned", "role": "AXStaticText",
         "attributes": {"AXTitle": "Zoom Meeting", "AXValue": "Schemalagd: 11:00"}},
        {"id": "entry", "role": "AXStaticText", "attributes": {"AXTitle": "Zoom Meeting", "AXValue": "Now"}}]},
      {"id": "dialog", "role": "AXWindow", "windowId": 13,
       "attributes": {"AXTitle": "", "AXRoleDescription": "system dialog"}},
      {"id": "connecting", "role": "AXWindow", "windowId": 14,
       "attributes": {"AXTitle": "", "AXRoleDescription": "system dialog"}, "children": [
        {"id": "c1", "role": "AXGroup", "children": [{"id": "c2", "role": "AXGroup", "children": [
          {"id": "c3", "role": "AXGroup", "children": [{"id": "c4", "role": "AXGroup", "children": [
            {"id": "c5", "role": "AXStaticText", "attributes": {"AXValue": "Connecting..."}}]}]}]}]}]},
      {"id": "notes", "role": "AXWindow", "windowId": 15,
       "attributes": {"AXTitle": "", "AXRoleDescription": "system dialog"}, "children": [
        {"id": "n1", "role": "AXGroup", "children": [
          {"id": "n2", "role": "AXImage", "attributes": {"AXDescription": "Open my notes"}}]}]}]},
    {"pid": 102, "children": [
      {"id": "other", "role": "AXWindow", "windowId": 21,
       "attributes": {"AXTitle": "", "AXRoleDescription": "system dialog"}}]},
    {"pid": 200, "children": [
      {"id": "foreign", "role": "AXWindow", "windowId": 31,
       "attributes": {"AXTitle": "", "AXRoleDescription": "system dialog"}}]}]}
})";

// Window ids, or the value of an element without one; sorted.
std::vector<std::string> titlesOrIds(const ZoomTopLevelScraper::Wrappers& found) {
  std::vector<std::string> ids;
  for (const auto& element : found) {
    auto id = element->getCGWindowId();
    auto value = element->getAttribute("AXValue");
    const auto* text = value ? value->get<std::string>() : nullptr;
    ids.push_back(id ? std::to_string(*id) : text ? *text : "?");
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(ZoomTopLevelScraper, ScheduledEntriesConnectingAndNotesDialogsAreLeftOut) {
  Toolkit t;
  t.load(kZoomWindows);
  t.launchProcess(101, "zoom", "us.zoom.xos");
  t.launchProcess(102, "zoom");
  t.launchProcess(200, "notes");
  ZoomTopLevelScraper scraper(t.toolkit, PlenumLogger(t.log, "PlenumSdk", "ZoomTopLevelScraper"));
  // The meeting window and the entry without a schedule carry the title;
  // the two scheduled entries (in either language) do not count.
  EXPECT_EQ(titlesOrIds(scraper.getZoomGeneralWindows(101)), (std::vector<std::string>{"11", "Now"}));
  // Dialogs of every process named like the client, whatever pid is asked;
  // neither the connecting one nor the one showing the notes image.
  EXPECT_EQ(titlesOrIds(scraper.getZoomSystemDialogWindows(999)), (std::vector<std::string>{"13", "21"}));
}

}  // namespace
}  // namespace plenum::test
