// The application a dictation goes into, for the desktop test: a window with
// one text field that has the focus (its caret at the end of "Note: ") and,
// after it in the Tab order, a "Done" button. Each change of the field's
// text is appended to the state file named by the first argument ("text:"
// and the text, one line each), as is each control that takes the keyboard
// focus ("focus:" and its name); "ready" once shown.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QFile state(QString::fromLocal8Bit(argv[1]));
  if (!state.open(QIODevice::Append | QIODevice::Text)) return 2;
  auto write = [&state](const QString& line) {
    state.write((line + "\n").toUtf8());
    state.flush();
  };

  QWidget window;
  window.setWindowTitle("Dictation Target");
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit(QStringLiteral("Note: "));
  field->setAccessibleName("Note");
  layout->addWidget(field);
  QObject::connect(field, &QLineEdit::textChanged, [&](const QString& text) { write("text:" + text); });
  auto* done = new QPushButton(QStringLiteral("Done"));
  done->setAccessibleName("Done");
  done->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(done);
  QObject::connect(&app, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
    if (now) write("focus:" + now->accessibleName());
  });

  window.resize(400, 120);
  window.move(100, 200);
  window.show();
  window.activateWindow();
  field->setFocus();
  field->end(false);
  QTimer::singleShot(0, [&] { write("ready"); });
  return app.exec();
}
