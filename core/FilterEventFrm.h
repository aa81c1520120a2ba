#pragma once
// The journal viewer's filter dialog ("Настройка фильтра событий") and the lists its boxes
// remember.
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QPushButton;
namespace Ui { class TFilterEventForm; }

// The switches and values of the journal query.
struct TEventFilter {
    bool IsDateTime = false;
    QDateTime InitialDateTime, EndingDateTime;
    bool IsComputerName = false;
    QString ComputerName;
    bool IsCategor[3] = {false, false, false};
    int Categor[3] = {0, 0, 0};
    bool IsSubStr[3] = {false, false, false};
    QString SubStr[3];
};

// The lists of the filter dialog's boxes: one entry a line, read as UTF-8 (else windows-1251).
QStringList ReadListFile(const QString& Path, bool* Ok = nullptr);
bool WriteListFile(const QString& Path, const QStringList& Lines);

class TFilterEventForm : public QDialog {
    Q_OBJECT
public:
    enum Result { Cancelled = 0, Applied = 1, Switched = 2 };
    // Categories: number -> name, in number order.
    TFilterEventForm(const QList<QPair<int, QString>>& Categories, QWidget* Parent = nullptr);
    ~TFilterEventForm() override;
    TEventFilter Filter() const;
    // Reloads the remembered lists; run on every showing.
    void LoadLists();
    void SaveLists();
    void RemoveListItem(QComboBox* Box);

    QCheckBox* Period_chk;
    QDateTimeEdit* Start_dte;
    QDateTimeEdit* End_dte;
    QCheckBox* Computer_chk;
    QComboBox* Computer_cmb;
    QCheckBox* Categor_chk[3];
    QComboBox* Categor_cmb[3];
    QCheckBox* SubStr_chk[3];
    QComboBox* SubStr_cmb[3];
    QPushButton* Apply_btn;
    QPushButton* Off_btn;
    QPushButton* Cancel_btn;

protected:
    void showEvent(QShowEvent* E) override;
    void done(int R) override;

private:
    QList<QComboBox*> ListBoxes() const;
    void Remember(QComboBox* Box);
    std::unique_ptr<Ui::TFilterEventForm> ui;
};
