// A small Qt program that stands in for the Zoom desktop client in desktop
// tests. The test copies it to a file named "zoom", so that it runs as the
// client's process, and starts it with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
// It shows a home window titled "Zoom Workplace" and reads commands, one per
// line, from the file given with --commands (new lines are picked up every
// 100 ms):
//
//   meeting        shows the meeting window "Zoom Meeting" and a second
//                  window titled "Chat"
//   title <text>   retitles the second window
//   end            closes both (the home window stays)
//   quit           ends the program
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QString option(const QStringList& args, const QString& name) {
  const int i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

QWidget* makeWindow(const QString& title, int x) {
  auto* window = new QWidget();
  window->setWindowTitle(title);
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(new QLabel(title));
  layout->addWidget(new QPushButton("Mute"));
  window->resize(320, 240);
  window->move(x, 40);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString commands = option(app.arguments(), "--commands");

  QWidget* home = makeWindow("Zoom Workplace", 20);
  home->show();
  QWidget* meeting = nullptr;
  QWidget* second = nullptr;

  auto run = [&](const QString& line) {
    if (line == "meeting" && !meeting) {
      meeting = makeWindow("Zoom Meeting", 360);
      second = makeWindow("Chat", 700);
      meeting->show();
      second->show();
    } else if (line.startsWith("title ") && second) {
      second->setWindowTitle(line.mid(6));
    } else if (line == "end") {
      delete meeting;
      delete second;
      meeting = second = nullptr;
    } else if (line == "quit") {
      app.quit();
    }
  };

  qint64 done = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QFile file(commands);
    if (commands.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    const QStringList lines = QTextStream(&file).readAll().split('\n');
    for (qint64 i = done; i < lines.size() - 1; ++i) run(lines[i]);  // only whole lines
    done = std::max<qint64>(done, lines.size() - 1);
  });
  timer.start(100);
  return app.exec();
}
