#include "quill/interface/qt_pasteboard.h"

#include <xcb/xcb.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>

namespace quill {

namespace {

// Whether the display server names this program as the clipboard's owner;
// none when it cannot tell (Qt speaks no X11 here). Qt keeps a local copy
// of what it put on the clipboard and reads that back whether or not the X
// server let it take the selection (it refuses a take stamped earlier than
// the current owner's), so only the server's answer tells.
std::optional<bool> serverNamesUsOwner() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return std::nullopt;
  static constexpr char kName[] = "CLIPBOARD";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
  if (!atom) return std::nullopt;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
  std::free(atom);
  if (!owner) return std::nullopt;
  // Every window this connection made carries its resource base.
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const bool ours =
      owner->owner != XCB_NONE && (owner->owner & ~setup->resource_id_mask) == setup->resource_id_base;
  std::free(owner);
  return ours;
}

}  // namespace

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent) {
  // Every change, ours or another application's, arrives here.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++changeCount_; });
}

std::optional<std::string> QtPasteboard::text() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

bool QtPasteboard::setText(std::string_view text) {
  const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(value);
  // Terminals of the xterm family paste the primary selection: it holds the
  // text too.
  if (clipboard->supportsSelection()) clipboard->setText(value, QClipboard::Selection);
  if (serverNamesUsOwner() == false) return false;
  return this->text() == std::string(text);
}

void QtPasteboard::clear() { QGuiApplication::clipboard()->clear(); }

platform::PasteboardContents QtPasteboard::contents() const {
  platform::PasteboardContents contents;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return contents;
  for (const QString& format : data->formats()) {
    const QByteArray bytes = data->data(format);
    contents.formats.emplace_back(format.toStdString(), bytes.toStdString());
  }
  return contents;
}

bool QtPasteboard::setContents(const platform::PasteboardContents& contents) {
  if (contents.empty()) {
    clear();
    return true;
  }
  auto* data = new QMimeData();
  for (const auto& [format, bytes] : contents.formats) {
    data->setData(QString::fromStdString(format), QByteArray::fromStdString(bytes));
  }
  QGuiApplication::clipboard()->setMimeData(data);  // takes ownership
  return true;
}

}  // namespace quill
