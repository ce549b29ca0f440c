#pragma once
// LoginArtwork: the picture at the top of the login view (the image
// "QMMacLoginImg"). It fills its width and a fixed height, keeping the
// picture's aspect ratio and cropping what overflows, inside a rounded
// rectangle of radius 12.

#include <QPixmap>
#include <QWidget>

namespace quill {

class LoginArtwork : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 280;
  static constexpr qreal kCornerRadius = 12;

  explicit LoginArtwork(QWidget* parent = nullptr);

  // The artwork itself, drawn once and cached under its image name.
  static QPixmap image();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quill
