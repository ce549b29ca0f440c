// A Qt window for the UI recorder's desktop tests: a main window "Churn"
// with a menu bar, a field, a button and a counter label. With a churn
// period (second argument, ms), it keeps changing: each period it opens a
// popup menu or a dialog window and closes the one it opened before, and
// counts up in its label. Writes "ready" to the file named by its first
// argument once shown. Started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Churn");
  window.menuBar()->addMenu("File")->addAction("Quit", &app, &QApplication::quit);
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  auto* field = new QLineEdit("typed text");
  field->setAccessibleName("Field");
  auto* counter = new QLabel("0");  // its text is its accessible name
  layout->addWidget(field);
  layout->addWidget(new QPushButton("Press"));
  layout->addWidget(counter);
  window.setCentralWidget(central);
  window.resize(320, 200);
  window.show();

  QMenu menu(&window);
  menu.addAction("First item");
  menu.addAction("Second item");
  QDialog* dialog = nullptr;
  int step = 0;
  QTimer churn;
  QObject::connect(&churn, &QTimer::timeout, [&] {
    ++step;
    counter->setText(QString::number(step));
    if (dialog) {
      dialog->close();
      dialog->deleteLater();
      dialog = nullptr;
    }
    if (menu.isVisible()) menu.close();
    if (step % 2) {
      menu.popup(window.mapToGlobal(QPoint(20, 40)));
    } else {
      dialog = new QDialog(&window);
      dialog->setWindowTitle(QString("Dialog %1").arg(step));
      auto* dialogLayout = new QVBoxLayout(dialog);
      dialogLayout->addWidget(new QLabel("A passing dialog"));
      dialogLayout->addWidget(new QPushButton("OK"));
      dialog->show();
    }
  });
  const int period = argc > 2 ? QString(argv[2]).toInt() : 0;
  if (period > 0) churn.start(period);

  if (argc > 1) {
    QTimer::singleShot(0, [state = QString::fromLocal8Bit(argv[1])] {
      QFile file(state);
      if (file.open(QIODevice::Append | QIODevice::Text)) file.write("ready\n");
    });
  }
  return app.exec();
}
