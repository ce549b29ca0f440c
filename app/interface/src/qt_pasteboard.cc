#include "quill/interface/qt_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quill {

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
  QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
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
