#pragma once
// What the station's table pages share: a page that loads when a host gives it a parent and
// saves when the host takes it back, its plug-in object, and the journal texts of refused edits.
#include "core/SettingPage.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class DbError;
class DataSet;

// Loads on getting a parent, stores on losing it; a move between two hosts does neither.
class TStationSettingFrame : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Posts pending edits and commits; false when a pending edit could not be stored.
    virtual bool Save() = 0;
    virtual void Load() = 0;
    // Stores a pending edit and keeps the page open; false when it could not be stored.
    virtual bool PostPending() = 0;
    bool Loaded() const { return FLoaded; }

protected:
    bool event(QEvent* E) override;
    bool FLoaded = false;

private:
    QPointer<QWidget> FOldParent;
};

// A station page's plug-in object: Apply posts the page's pending edit.
class TStationSettingPlugin : public TPagePlugin<TStationSettingFrame> {
public:
    using TPagePlugin::TPagePlugin;
    QWidget* Frame() override;
    using TPagePlugin::Frame;
    // Stores the page's pending edit; false keeps the page when that failed and Force is off.
    bool Apply(bool Force) override;
};

// Registers a page plug-in in its row of the plug-in table.
void RegisterStationPage(const char* GUID, const char* Name, const char* ClassName,
                         TStationSettingPlugin::TMaker Maker);

// A refused check: journalled (category 91) before it is thrown; ends the operation silently.
[[noreturn]] void Refuse(const QString& Text);
// A database refusal of an edit: the lock message, or the message the caller knows for a named
// exception, or the server's own text (category 94).
void ReportDbRefusal(const DbError& E, const std::function<QString(const DbError&)>& Known = {});
// Runs an edit step of a data set; a refusal is reported and answers false.
bool TryEdit(const std::function<void()>& Step, const std::function<QString(const DbError&)>& Known = {});

inline constexpr const char* LockedRecordText = "Запись заблокирована другим пользователем";

#include "platform/db/DataSetModel.h"

// A grid model that edits the current row in place and posts when the row is left or the
// page posts it (not at every cell): a row is checked whole, as the operator typed it.
class TRowEditModel : public DataSetModel {
    Q_OBJECT
public:
    using DataSetModel::DataSetModel;
    // Answers false to drop a typed value silently.
    std::function<bool(const QString& Field, const QVariant& Value)> AcceptInput;
    // After a value went into the row being edited.
    std::function<void(const QString& Field)> AfterInput;
    std::function<QString(const DbError&)> KnownErrors;
    bool ReadOnly = false;
    std::function<QVariant(const QModelIndex&, int Role)> Extra;   // colours of the page

    QVariant data(const QModelIndex& Index, int Role) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    // Leaving a row posts it, checked whole: a refusal is reported as an edit's is and keeps the row.
    void setCurrentRow(int Row) override;
};
