#include "quill/interface/date_text.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <QDateTime>
#include <QLocale>
#include <chrono>
#include <memory>

namespace quill {

QString mediumDateShortTime(base::SystemTime moment, const std::string& localeName,
                            const std::optional<std::string>& timeZone) {
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
      icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale::createCanonical(localeName.c_str())));
  if (!format) {
    // ICU without its data: the toolkit's own (short) form still names the moment.
    return QLocale(QString::fromStdString(localeName))
        .toString(QDateTime::fromMSecsSinceEpoch(milliseconds), QLocale::ShortFormat);
  }
  if (timeZone) format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZone)));
  icu::UnicodeString text;
  format->format(static_cast<UDate>(milliseconds), text);
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString mediumDateShortTime(base::SystemTime moment) {
  return mediumDateShortTime(moment, QLocale::system().name().toStdString());
}

}  // namespace quill
