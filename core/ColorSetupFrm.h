#pragma once
// The colour page: the interface colours of this workplace, section Colors of the local
// settings file.
#include "core/SettingPage.h"

#include <QLabel>
#include <QVector>
#include <memory>

class QPushButton;
namespace Ui { class TColorSetupFrame; }

inline constexpr const char* ColorSetupPluginGUID = "{30B88340-1304-4CB7-906E-EB542D6321BE}";

void RegisterColorSetupPlugin();

// The caption colour that reads on a background: white on dark ones (R + G + B at most 300).
quint32 ContrastTextColor(quint32 Ref);

// One colour sample, named by its key; a click, or Enter or Space on it, asks for a new colour.
class TColorSwatch : public QLabel {
    Q_OBJECT
public:
    explicit TColorSwatch(QWidget* Parent = nullptr);
    QString Key() const { return objectName(); }
    quint32 Ref() const { return FRef; }
    void SetRef(quint32 Ref);
    // The text colour by the contrast rule, for the colour given.
    void SetTextFor(quint32 Ref);
    bool Clickable = true;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* E) override;
    void keyPressEvent(QKeyEvent* E) override;
    void paintEvent(QPaintEvent* E) override;

private:
    quint32 FRef = 0;
};

class TColorSetupFrame : public TSettingPageFrame {
    Q_OBJECT
public:
    explicit TColorSetupFrame(QWidget* Parent = nullptr);
    ~TColorSetupFrame() override;
    bool Load() override;
    void Store() override;

    // In the order of the swatches; the captions are the form's.
    struct TKey { const char* Key; quint32 Default; quint32 Restore; };
    static const QVector<TKey>& Keys();

    TColorSwatch* Swatch(const QString& Key) const;
    QPushButton* Restore_btn;

private:
    void SwatchClick(TColorSwatch* S);
    void RestoreClick();
    void ReadSwatches();
    std::unique_ptr<Ui::TColorSetupFrame> ui;
    QVector<TColorSwatch*> FSwatches;
};
