// A Qt window that a keyboard test types into: one focused one-line field,
// empty at the start. Each change of its text is appended to the state file
// ("text:" and the text, one line); "ready" once the field has the focus.
//
//   qm_test_typing_window STATE_FILE
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (app.arguments().size() != 2) return 2;
  QFile state(app.arguments()[1]);
  if (!state.open(QIODevice::Append | QIODevice::Text)) return 1;
  const auto write = [&](const QString& line) {
    QTextStream(&state) << line << '\n';
    state.flush();
  };
  QLineEdit field;
  field.setWindowTitle("Typing Target");
  field.resize(400, 40);
  QObject::connect(&field, &QLineEdit::textChanged, [&](const QString& text) { write("text:" + text); });
  field.show();
  QTimer::singleShot(0, [&] {
    field.setFocus();
    write("ready");
  });
  return app.exec();
}
