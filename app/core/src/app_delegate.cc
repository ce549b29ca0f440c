#include "quill/core/app_delegate.h"

#include <QUrl>

#include "base/executor.h"
#include "quill/account/url_redaction.h"
#include "quill/core/app_state.h"
#include "quill/support/console.h"

namespace quill {

namespace {
std::string orNil(const QString& text, bool present) { return present ? text.toStdString() : std::string("nil"); }
}  // namespace

AppDelegate::AppDelegate(Console& console, base::Executor& mainQueue) : console_(console), mainQueue_(mainQueue) {
  console_.print("📱 AppDelegate: Initializing");
}

void AppDelegate::applicationDidFinishLaunching(const std::string& handlerDescription) {
  console_.print("📱 AppDelegate: Application Did Finish Launching");
  console_.print("🔗 Setting up URL handler");
  console_.print("✅ URL handler registered");
  console_.print("🔍 Current event handlers: " + handlerDescription);
}

void AppDelegate::handleURLEvent(const std::string& address) {
  console_.print("🔗 URL Event received");
  if (address.empty()) {
    console_.print("❌ Failed to get URL string from event");
    return;
  }
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) {
    console_.print("❌ Failed to create URL from string: " + redactedURL(address));
    return;
  }
  // Sign-in callbacks carry a code and a state value: logged redacted.
  console_.print("✅ Processing URL: " + redactedURL(url.toString().toStdString()));
  console_.print("  → Scheme: " + orNil(url.scheme(), !url.scheme().isEmpty()));
  console_.print("  → Host: " + orNil(url.host(), !url.host().isEmpty()));
  console_.print("  → Path: " + url.path().toStdString());
  console_.print("  → Query: " + (url.hasQuery() ? redactedURL("?" + url.query().toStdString()).substr(1)
                                                : std::string("nil")));
  if (!state_) {
    console_.print("❌ AppState not configured");
    return;
  }
  QPointer<AppState> state = state_;
  const std::string absolute = url.toString().toStdString();
  mainQueue_.async([state, absolute] {
    if (state) state->handleURL(absolute);
  });
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (hasVisibleWindows) return true;
  if (state_) state_->openSettings(SettingsPage::account);
  return true;
}

}  // namespace quill
