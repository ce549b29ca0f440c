// A small Qt program that stands in for the Zoom desktop client in desktop
// tests. The test copies it to a file named "zoom", so that it runs as the
// client's process, and starts it with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
// It shows a home window titled "Zoom Workplace" and reads commands, one per
// line, from the file given with --commands (new lines are picked up every
// 100 ms):
//
//   meeting              shows the meeting window "Zoom Meeting" (640×480)
//                        and a second window titled "Chat"
//   title <text>         retitles the second window
//   topic <text>         the meeting's topic, shown in the meeting window
//   me <name>            the local user's name, shown in the meeting window
//   join <name> [video] [muted]
//                        a participant's tile (see below)
//   leave <name>         removes the tile
//   speak <name>, quiet <name>
//                        the tile's speaking indicator on or off
//   mute <name>, unmute <name>
//                        the tile's mute indicator
//   mute, unmute         the local user: the toolbar's button reads
//                        "Unmute" while muted, "Mute" otherwise
//   share on, share off  the local user's screen share: Zoom's share status
//                        bar, a window titled "zoom share statusbar window"
//                        at (500, 10), and its green border along the top of
//                        the screen (the pixel at (0, 0) reads 151, 191, 71)
//   end                  closes both (the home window stays)
//   quit                 ends the program
//
// The meeting window's widgets sit at fixed positions. Tiles are 300×200,
// two a row from (10, 10), rows 210 apart; the second row's tiles are 230
// high, reaching into the toolbar, whose buttons ("Mute", "Participants",
// "Share Screen") lie at y 420..470 (the window's lowest 15 %). Accessible
// descriptions say what a widget is: "participant" with ";video",
// ";muted", ";speaking" flags (the name is the participant's), "local
// user", "meeting topic".
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPalette>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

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
  layout->addWidget(new QPushButton("Settings"));
  window->resize(320, 240);
  window->move(x, 40);
  return window;
}

struct Tile {
  QLabel* label = nullptr;
  bool video = false;
  bool muted = false;
  bool speaking = false;
};

// The meeting window: tiles, the local user, the topic and the toolbar.
class MeetingWindow : public QWidget {
 public:
  MeetingWindow() {
    setWindowTitle("Zoom Meeting");
    setFixedSize(640, 480);
    move(360, 40);
    mute_ = button("Mute", 10);
    button("Participants", 120);
    button("Share Screen", 230);
    me_ = label("local user", 350, 425);
    topic_ = label("meeting topic", 350, 450);
  }

  void setLocalMuted(bool muted) { mute_->setText(muted ? "Unmute" : "Mute"); }
  void setMe(const QString& name) { setName(me_, name); }
  void setTopic(const QString& text) { setName(topic_, text); }

  void join(const QString& name, bool video, bool muted) {
    if (tiles_.contains(name)) return;
    Tile tile{new QLabel(name, this), video, muted, false};
    tiles_.insert(name, tile);
    order_.append(name);
    describe(tile);
    layoutTiles();
    tile.label->show();
  }
  void leave(const QString& name) {
    if (!tiles_.contains(name)) return;
    delete tiles_.take(name).label;
    order_.removeAll(name);
    layoutTiles();
  }
  void set(const QString& name, bool Tile::*flag, bool value) {
    if (!tiles_.contains(name)) return;
    tiles_[name].*flag = value;
    describe(tiles_[name]);
  }

 private:
  QPushButton* button(const QString& text, int x) {
    auto* b = new QPushButton(text, this);
    b->setGeometry(x, 420, 100, 50);
    return b;
  }
  QLabel* label(const QString& description, int x, int y) {
    auto* l = new QLabel(this);
    l->setAccessibleDescription(description);
    l->setGeometry(x, y, 280, 20);
    return l;
  }
  static void setName(QLabel* label, const QString& name) {
    label->setText(name);
    label->setAccessibleName(name);
  }
  static void describe(const Tile& tile) {
    QString description = "participant";
    if (tile.video) description += ";video";
    if (tile.muted) description += ";muted";
    if (tile.speaking) description += ";speaking";
    tile.label->setAccessibleDescription(description);
    tile.label->setAccessibleName(tile.label->text());
  }
  void layoutTiles() {
    for (int i = 0; i < order_.size(); ++i) {
      const int row = i / 2;
      tiles_[order_[i]].label->setGeometry(10 + (i % 2) * 310, 10 + row * 210, 300, row == 0 ? 200 : 230);
    }
  }

  QPushButton* mute_;
  QLabel* me_;
  QLabel* topic_;
  QMap<QString, Tile> tiles_;
  QStringList order_;
};

// A window the window manager leaves alone, at a fixed place on the screen.
QWidget* makeOverlay(const QString& title, const QRect& geometry) {
  auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                          Qt::X11BypassWindowManagerHint);
  window->setWindowTitle(title);
  window->setGeometry(geometry);
  return window;
}

// What the client shows while the local user shares the screen.
struct ShareIndicators {
  ShareIndicators()
      : border(makeOverlay("Zoom share border", QRect(0, 0, 1280, 6))),
        statusBar(makeOverlay("zoom share statusbar window", QRect(500, 10, 300, 40))) {
    QPalette green;
    green.setColor(QPalette::Window, QColor(151, 191, 71));
    border->setPalette(green);
    border->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(statusBar);
    layout->addWidget(new QLabel("You are screen sharing"));
  }
  ~ShareIndicators() {
    delete border;
    delete statusBar;
  }
  void show() {
    border->show();
    statusBar->show();
  }
  QWidget* border;
  QWidget* statusBar;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString commands = option(app.arguments(), "--commands");

  QWidget* home = makeWindow("Zoom Workplace", 20);
  home->show();
  MeetingWindow* meeting = nullptr;
  QWidget* second = nullptr;
  std::unique_ptr<ShareIndicators> share;

  auto run = [&](const QString& line) {
    const QString word = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1);
    const QStringList args = rest.split(' ', Qt::SkipEmptyParts);
    if (line == "meeting" && !meeting) {
      meeting = new MeetingWindow();
      second = makeWindow("Chat", 700);
      meeting->show();
      second->show();
    } else if (word == "title" && second) {
      second->setWindowTitle(rest);
    } else if (line == "end") {
      share.reset();
      delete meeting;
      delete second;
      meeting = nullptr;
      second = nullptr;
    } else if (line == "quit") {
      app.quit();
    } else if (!meeting) {
      return;
    } else if (line == "share on" && !share) {
      share = std::make_unique<ShareIndicators>();
      share->show();
    } else if (line == "share off") {
      share.reset();
    } else if (word == "topic") {
      meeting->setTopic(rest);
    } else if (word == "me") {
      meeting->setMe(rest);
    } else if (word == "join" && !args.isEmpty()) {
      meeting->join(args[0], args.contains("video"), args.contains("muted"));
    } else if (word == "leave") {
      meeting->leave(rest);
    } else if (word == "speak" || word == "quiet") {
      meeting->set(rest, &Tile::speaking, word == "speak");
    } else if ((word == "mute" || word == "unmute") && rest.isEmpty()) {
      meeting->setLocalMuted(word == "mute");
    } else if (word == "mute" || word == "unmute") {
      meeting->set(rest, &Tile::muted, word == "mute");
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
