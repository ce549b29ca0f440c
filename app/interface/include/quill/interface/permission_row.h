#pragma once
// PermissionRow: one permission on the Permissions page: its name in medium
// weight with its status at the end of the line, and its explanation below.
// The status shows as "Authorized" (green), "Restricted" (orange), "Unknown"
// (secondary) or "Not needed" (secondary, where this desktop asks no grant
// for it); while it is not determined or denied, a "Grant Access" button
// runs the request action, or, for a denied one, the settings action (and
// nothing when there is none). The creator updates it with setStatus().

#include <QWidget>
#include <functional>

#include "quill/account/permission_status.h"

class QAbstractButton;
class QLabel;
class QPushButton;

namespace quill {

class PermissionRow : public QWidget {
  Q_OBJECT

 public:
  struct Spec {
    QString title;
    QString description;
    std::function<void()> action;
    // Runs while denied; may be empty.
    std::function<void()> openSystemSettings;
    // False where this desktop asks no grant for the permission.
    bool needed = true;
  };

  PermissionRow(Spec spec, PermissionStatus status, QWidget* parent = nullptr);

  void setStatus(PermissionStatus status);
  PermissionStatus status() const { return status_; }
  // Null unless the status offers it.
  QPushButton* grantButton() const;
  // The status text shown instead of the button ("Authorized", ...); empty
  // while the button is shown.
  QString statusText() const;

 private:
  void refresh();

  Spec spec_;
  PermissionStatus status_;
  QPushButton* grant_ = nullptr;
  QLabel* statusIcon_ = nullptr;
  QLabel* statusLabel_ = nullptr;
};

}  // namespace quill
