// A small Qt window for the accessibility tests: a subject field with a
// selection, a password field, a multi-line body and a Send button that
// renames the window when pressed. Started as a child in the test's desktop
// session with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1; writes "ready" to the
// file named by its first argument, when given, once the subject field has
// the focus.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Compose");
  auto* layout = new QVBoxLayout(&window);

  auto* subject = new QLineEdit(QString::fromUtf8("hello w\u00f6rld \U0001F44B\U0001F3FD!"));
  subject->setAccessibleName("Subject");
  auto* password = new QLineEdit("hunter2");
  password->setAccessibleName("Password");
  password->setEchoMode(QLineEdit::Password);
  auto* body = new QTextEdit();
  body->setAccessibleName("Body");
  body->setPlainText("first line\nsecond line");
  auto* send = new QPushButton("Send");
  QObject::connect(send, &QPushButton::clicked, [&] { window.setWindowTitle("Sent"); });
  layout->addWidget(subject);
  layout->addWidget(password);
  layout->addWidget(body);
  layout->addWidget(send);

  window.resize(400, 300);
  window.move(50, 60);
  window.show();
  window.activateWindow();
  subject->setFocus();
  subject->setSelection(6, 5);
  if (argc > 1) {
    QTimer::singleShot(0, [state = QString::fromLocal8Bit(argv[1])] {
      QFile file(state);
      if (file.open(QIODevice::Append | QIODevice::Text)) file.write("ready\n");
    });
  }
  return app.exec();
}
