// A small Qt window that looks like a meeting to the accessibility tests: a
// title, a participant list, a mute button and a chat box with a send
// button. Every message it receives (Send pressed or Return in the chat box)
// is appended, one per line, to the file given with --messages, and the chat
// box empties. Started as a child in the test's desktop session with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
//
//   --kind zoom  the window is titled "Zoom Meeting"; the chat box is a
//                 multi-line area described "Message everyone"
//   --kind meet  the window is titled "Meet - abc-defg-hij" and shows a
//                 selected tab of that name and a "Side panel" holding a
//                 one-line chat box described "Send a message"
//   --rows N      N extra participant rows in groups of 100 (large trees)
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QString option(const QStringList& args, const QString& name, const QString& fallback) {
  int i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString style = option(args, "--kind", "zoom");
  const QString messages = option(args, "--messages", "");
  const QString events = option(args, "--events", "");
  auto note = [events](const QString& line) {
    if (events.isEmpty()) return;
    QFile file(events);
    if (file.open(QIODevice::Append | QIODevice::Text)) QTextStream(&file) << line << "\n";
  };
  const int rows = option(args, "--rows", "0").toInt();

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  window.setWindowTitle(style == "meet" ? "Meet - abc-defg-hij" : "Zoom Meeting");

  if (style == "meet") {
    auto* tab = new QRadioButton("Meet - abc-defg-hij");
    tab->setChecked(true);
    layout->addWidget(tab);
  }

  auto* participants = new QListWidget();
  participants->setAccessibleName("Participants");
  participants->addItems({"Alice", "Bob"});
  layout->addWidget(participants);

  auto* mute = new QPushButton("Mute");
  QObject::connect(mute, &QPushButton::clicked, [mute, note] {
    note("pressed " + mute->text());
    mute->setText(mute->text() == "Mute" ? "Unmute" : "Mute");
  });
  layout->addWidget(mute);

  auto* received = new QListWidget();
  received->setAccessibleName("Chat messages");
  auto deliver = [received, messages](const QString& text) {
    if (text.trimmed().isEmpty()) return;
    received->addItem(text);
    if (messages.isEmpty()) return;
    QFile file(messages);
    if (file.open(QIODevice::Append | QIODevice::Text)) QTextStream(&file) << text << "\n";
  };

  auto* chat = new QWidget();
  chat->setAccessibleName("Chat");
  auto* chatLayout = new QVBoxLayout(chat);
  chatLayout->addWidget(received);
  auto* send = new QPushButton("Send");
  if (style == "meet") {
    chat->setAccessibleDescription("Side panel");
    auto* box = new QLineEdit();
    box->setAccessibleName("Chat box");
    box->setAccessibleDescription("Send a message");
    auto sendText = [box, deliver] {
      deliver(box->text());
      box->clear();
    };
    QObject::connect(box, &QLineEdit::returnPressed, sendText);
    QObject::connect(send, &QPushButton::clicked, sendText);
    send->setAccessibleDescription("Send message");
    chatLayout->addWidget(box);
  } else {
    auto* box = new QTextEdit();
    box->setAccessibleName("Chat box");
    box->setAccessibleDescription("Message everyone");
    QObject::connect(send, &QPushButton::clicked, [box, deliver] {
      deliver(box->toPlainText());
      box->clear();
    });
    chatLayout->addWidget(box);
  }
  chatLayout->addWidget(send);
  layout->addWidget(chat);

  if (rows > 0) {
    auto* area = new QScrollArea();
    auto* inner = new QWidget();
    auto* innerLayout = new QVBoxLayout(inner);
    for (int group = 0; group * 100 < rows; ++group) {
      auto* box = new QWidget();
      box->setAccessibleName(QString("Group %1").arg(group));
      auto* boxLayout = new QVBoxLayout(box);
      for (int i = group * 100; i < rows && i < (group + 1) * 100; ++i) {
        boxLayout->addWidget(new QLabel(QString("Row %1").arg(i)));
      }
      innerLayout->addWidget(box);
    }
    area->setWidget(inner);
    layout->addWidget(area);
  }

  window.resize(500, 600);
  window.move(40, 40);
  window.show();
  window.activateWindow();
  return app.exec();
}
