// The meeting prompt card on a real display, for the desktop test: it slides
// the card in as the application does and appends to the report file named
// by the first argument: "shown <x> <y>" once placed, "remaining <n>" as
// the countdown runs, "record" and "dismiss" for the card's requests.
#include <QApplication>
#include <QFile>
#include <QTimer>

#include "quill/core/main_queue.h"
#include "quill/interface/meeting_prompt_controller.h"
#include "quill/interface/meeting_prompt_view.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QFile report(QString::fromLocal8Bit(argv[1]));
  if (!report.open(QIODevice::Append | QIODevice::Text)) return 2;
  auto write = [&report](const QString& line) {
    report.write((line + "\n").toUtf8());
    report.flush();
  };

  quill::MainQueue mainQueue;
  auto* view = new quill::MeetingPromptView(std::string("Zoom"), mainQueue);
  QObject::connect(view, &quill::MeetingPromptView::recordRequested, [&] { write("record"); });
  QObject::connect(view, &quill::MeetingPromptView::dismissRequested, [&] { write("dismiss"); });
  if (!quill::MeetingPromptController::slideIn(*view)) return 3;
  int last = view->remaining();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (view->remaining() != last) write("remaining " + QString::number(last = view->remaining()));
  });
  poll.start(50);
  QTimer::singleShot(500, [&] { write(QStringLiteral("shown %1 %2").arg(view->x()).arg(view->y())); });
  const int result = app.exec();
  delete view;
  return result;
}
