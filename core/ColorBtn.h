#pragma once
// A push button whose face is painted in a colour of the program's choosing.
#include <QColor>
#include <QPushButton>

class TColorBtn : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QColor ButtonColor READ ButtonColor WRITE SetButtonColor)
    Q_PROPERTY(bool Frame3D READ Frame3D WRITE SetFrame3D)
public:
    explicit TColorBtn(QWidget* parent = nullptr);
    explicit TColorBtn(const QString& text, QWidget* parent = nullptr);
    ~TColorBtn() override;

    QColor ButtonColor() const { return FButtonColor; }
    // Repaints only when the colour changes.
    void SetButtonColor(const QColor& Value);
    bool Frame3D() const { return FFrame3D; }
    void SetFrame3D(bool Value);
    // The frame that marks the button with the focus.
    static constexpr int FocusFrameWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FButtonColor;
    bool FFrame3D = false;
};
