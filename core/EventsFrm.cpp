#include "core/EventsFrm.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Win1251.h"
#include "platform/ui/ColorRef.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStringDecoder>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString EventsGUID = QString::fromLatin1(EventsPluginGUID);

const QString FilterWhere = QStringLiteral(R"(
 where ((:"IsDateTime" = 0) or ("DateTime" between :"InitialDateTime" and :"EndingDateTime"))
   and ((:"IsComputerName" = 0) or (CAST(:"ComputerName" AS VARCHAR(15)) = "ComputerName"))
   and ( ((:"IsCategor1" = 0) and (:"IsCategor2" = 0) and (:"IsCategor3" = 0) and
          (:"IsSubStr1" = 0) and (:"IsSubStr2" = 0) and (:"IsSubStr3" = 0))
     or ( not((:"IsCategor1" = 0) and (:"IsSubStr1" = 0)) and
          (((:"IsCategor1" = 0) or (:"Categor1" = "EventCategoryID")) and
           ((:"IsSubStr1" = 0) or ("EventString" like '%' || CAST(:"SubStr1" AS VARCHAR(500)) || '%'))))
     or ( not((:"IsCategor2" = 0) and (:"IsSubStr2" = 0)) and
          (((:"IsCategor2" = 0) or (:"Categor2" = "EventCategoryID")) and
           ((:"IsSubStr2" = 0) or ("EventString" like '%' || CAST(:"SubStr2" AS VARCHAR(500)) || '%'))))
     or ( not((:"IsCategor3" = 0) and (:"IsSubStr3" = 0)) and
          (((:"IsCategor3" = 0) or (:"Categor3" = "EventCategoryID")) and
           ((:"IsSubStr3" = 0) or ("EventString" like '%' || CAST(:"SubStr3" AS VARCHAR(500)) || '%')))) ))");

const QString EventsSelect = QStringLiteral(
    R"(SELECT "EventID", "DateTime", "EventCategoryID", "EventString", "ComputerName" FROM "sysEvents")");

const QString FilterSuffixText = QStringLiteral("       ----(фильтр включен)----");

const char* const ListFiles[4] = {"ini\\ProgEventsComputerNames.ini", "ini\\ProgEventsSubString1.ini",
                                  "ini\\ProgEventsSubString2.ini", "ini\\ProgEventsSubString3.ini"};

template <class Q> void BindFilterParams(Q& q, const TEventFilter& f)
{
    q.setParam(QStringLiteral("IsDateTime"), f.IsDateTime ? 1 : 0);
    q.setParam(QStringLiteral("InitialDateTime"), f.InitialDateTime);
    q.setParam(QStringLiteral("EndingDateTime"), f.EndingDateTime);
    q.setParam(QStringLiteral("IsComputerName"), f.IsComputerName ? 1 : 0);
    q.setParam(QStringLiteral("ComputerName"), f.ComputerName.left(15));
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        q.setParam(QStringLiteral("IsCategor") + n, f.IsCategor[i] ? 1 : 0);
        q.setParam(QStringLiteral("Categor") + n, f.Categor[i]);
        q.setParam(QStringLiteral("IsSubStr") + n, f.IsSubStr[i] ? 1 : 0);
        q.setParam(QStringLiteral("SubStr") + n, f.SubStr[i].left(500));
    }
}

} // namespace

// ---------------------------------------------------------------- list files

QStringList ReadListFile(const QString& Path, bool* Ok)
{
    QFile f(lovir::ResolvePath(Path));
    if (!f.open(QIODevice::ReadOnly)) {
        if (Ok) *Ok = false;
        return {};
    }
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = lovir::FromWin1251(bytes);
    if (Ok) *Ok = true;
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

bool WriteListFile(const QString& Path, const QStringList& Lines)
{
    const QString path = lovir::ResolvePath(Path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray out;
    for (const QString& l : Lines) out += l.toUtf8() + "\r\n";
    f.write(out);
    return f.commit();
}

// ---------------------------------------------------------------- filter dialog

TFilterEventForm::TFilterEventForm(const QList<QPair<int, QString>>& Categories, QWidget* Parent)
    : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Настройка фильтра событий"));
    auto* grid = new QGridLayout(this);
    auto check = [this](const QString& caption, const QString& name) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(name);
        return c;
    };
    auto listBox = [this](const QString& name) {
        auto* b = new QComboBox(this);
        b->setObjectName(name);
        b->setEditable(true);
        b->setInsertPolicy(QComboBox::NoInsert);
        b->setMinimumWidth(250);
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(b, &QWidget::customContextMenuRequested, this, [this, b](const QPoint& at) {
            QMenu menu;
            QAction* remove = menu.addAction(QStringLiteral("Удалить элемент списка"));
            if (menu.exec(b->mapToGlobal(at)) == remove) RemoveListItem(b);
        });
        return b;
    };
    int row = 0;
    Period_chk = check(QStringLiteral("Период времени:"), QStringLiteral("Period_chk"));
    grid->addWidget(Period_chk, row++, 0, 1, 2);
    Start_dte = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-1), this);
    Start_dte->setObjectName(QStringLiteral("Start_dte"));
    End_dte = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    End_dte->setObjectName(QStringLiteral("End_dte"));
    for (QDateTimeEdit* e : {Start_dte, End_dte}) e->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    grid->addWidget(new QLabel(QStringLiteral("Начало:"), this), row, 0);
    grid->addWidget(Start_dte, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Окончание:"), this), row, 0);
    grid->addWidget(End_dte, row++, 1);
    Computer_chk = check(QStringLiteral("Компьютер:"), QStringLiteral("Computer_chk"));
    Computer_cmb = listBox(QStringLiteral("Computer_cmb"));
    grid->addWidget(Computer_chk, row, 0);
    grid->addWidget(Computer_cmb, row++, 1);
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        Categor_chk[i] = check(QStringLiteral("Категория:"), QStringLiteral("Categor%1_chk").arg(n));
        Categor_cmb[i] = new QComboBox(this);
        Categor_cmb[i]->setObjectName(QStringLiteral("Categor%1_cmb").arg(n));
        for (const auto& c : Categories)
            Categor_cmb[i]->addItem(QString::number(c.first) + QStringLiteral("  ") + c.second, c.first);
        const int zero = Categor_cmb[i]->findData(0);
        Categor_cmb[i]->setCurrentIndex(zero >= 0 ? zero : 0);
        SubStr_chk[i] = check(QStringLiteral("Подстрока:"), QStringLiteral("SubStr%1_chk").arg(n));
        SubStr_cmb[i] = listBox(QStringLiteral("SubStr%1_cmb").arg(n));
        grid->addWidget(Categor_chk[i], row, 0);
        grid->addWidget(Categor_cmb[i], row++, 1);
        grid->addWidget(SubStr_chk[i], row, 0);
        grid->addWidget(SubStr_cmb[i], row++, 1);
    }
    auto* buttons = new QHBoxLayout;
    Apply_btn = new QPushButton(QStringLiteral("Применить фильтр"), this);
    Apply_btn->setObjectName(QStringLiteral("Apply_btn"));
    Off_btn = new QPushButton(QStringLiteral("Отключить фильтр "), this);
    Off_btn->setObjectName(QStringLiteral("Off_btn"));
    Cancel_btn = new QPushButton(QStringLiteral("Отмена"), this);
    Cancel_btn->setObjectName(QStringLiteral("Cancel_btn"));
    buttons->addWidget(Apply_btn);
    buttons->addWidget(Off_btn);
    buttons->addWidget(Cancel_btn);
    grid->addLayout(buttons, row, 0, 1, 2);
    connect(Apply_btn, &QPushButton::clicked, this, [this] { done(Applied); });
    connect(Off_btn, &QPushButton::clicked, this, [this] { done(Switched); });
    connect(Cancel_btn, &QPushButton::clicked, this, [this] { done(Cancelled); });
}

QList<QComboBox*> TFilterEventForm::ListBoxes() const
{
    return {Computer_cmb, SubStr_cmb[0], SubStr_cmb[1], SubStr_cmb[2]};
}

void TFilterEventForm::LoadLists()
{
    const QList<QComboBox*> boxes = ListBoxes();
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const QStringList lines = ReadListFile(QString::fromLatin1(ListFiles[i]), &ok);
        if (!ok) break;
        const QString shown = boxes[i]->currentText();
        boxes[i]->clear();
        boxes[i]->addItems(lines);
        boxes[i]->setCurrentIndex(-1);
        boxes[i]->setEditText(shown);
    }
}

void TFilterEventForm::SaveLists()
{
    const QList<QComboBox*> boxes = ListBoxes();
    for (int i = 0; i < 4; ++i) {
        QStringList lines;
        for (int k = 0; k < boxes[i]->count(); ++k) lines << boxes[i]->itemText(k);
        WriteListFile(QString::fromLatin1(ListFiles[i]), lines);   // failures are not the operator's concern
    }
}

void TFilterEventForm::Remember(QComboBox* Box)
{
    const QString text = Box->currentText();
    if (!text.isEmpty() && Box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        Box->addItem(text);
        Box->setCurrentIndex(Box->count() - 1);
    }
}

void TFilterEventForm::RemoveListItem(QComboBox* Box)
{
    const int at = Box->findText(Box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0) return;
    Box->removeItem(at);
    Box->setEditText(QString());
    Box->setCurrentIndex(Box->count() > 0 ? 0 : -1);
}

void TFilterEventForm::showEvent(QShowEvent* E)
{
    QDialog::showEvent(E);
    LoadLists();
}

void TFilterEventForm::done(int R)
{
    for (QComboBox* b : ListBoxes()) Remember(b);
    SaveLists();
    if (R == Applied) Off_btn->setEnabled(true);
    else if (R == Switched) Off_btn->setEnabled(false);
    QDialog::done(R);
}

TEventFilter TFilterEventForm::Filter() const
{
    TEventFilter f;
    f.IsDateTime = Period_chk->isChecked();
    f.InitialDateTime = Start_dte->dateTime();
    f.EndingDateTime = End_dte->dateTime();
    f.IsComputerName = Computer_chk->isChecked();
    f.ComputerName = Computer_cmb->currentText();
    for (int i = 0; i < 3; ++i) {
        f.IsCategor[i] = Categor_chk[i]->isChecked();
        f.Categor[i] = Categor_cmb[i]->currentData().toInt();
        f.IsSubStr[i] = SubStr_chk[i]->isChecked();
        f.SubStr[i] = SubStr_cmb[i]->currentText();
    }
    return f;
}

// ---------------------------------------------------------------- retention dialog

TEventSettingForm::TEventSettingForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Настройка протоколирования программных событий"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Время хранения журнала событий:"), this));
    Days_spn = new QSpinBox(this);
    Days_spn->setObjectName(QStringLiteral("Days_spn"));
    Days_spn->setRange(5, 365);
    Days_spn->setValue(5);
    row->addWidget(Days_spn);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    Save_btn = new QPushButton(QStringLiteral("Сохранить"), this);
    Save_btn->setObjectName(QStringLiteral("Save_btn"));
    Cancel_btn = new QPushButton(QStringLiteral("Отмена"), this);
    Cancel_btn->setObjectName(QStringLiteral("Cancel_btn"));
    buttons->addWidget(Save_btn);
    buttons->addWidget(Cancel_btn);
    layout->addLayout(buttons);
    connect(Cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Save_btn, &QPushButton::clicked, this, [this] {
        try {
            CommonDM->SetProgConfig(QStringLiteral("EventsArchiveTime"), Days_spn->value());
            accept();
        } catch (...) {
            ShowError(ErrorMsg("TEventSettingForm.SaveBtnClick", "5A7E0301"));
        }
    });
}

void TEventSettingForm::showEvent(QShowEvent* E)
{
    QDialog::showEvent(E);
    try {
        // Another workplace may have changed the value since the start.
        CommonDM->ReloadProgConfig();
        const QVariant days = CommonDM->GetProgConfig(QStringLiteral("EventsArchiveTime"));
        if (days.isValid()) Days_spn->setValue(days.toInt());
        const bool write = GetLawMask(EventsGUID) & LawWrite;
        Days_spn->setEnabled(write);
        Save_btn->setEnabled(write);
    } catch (...) {
        ShowError(ErrorMsg("TEventSettingForm.FormShow", "5A7E0302"));
    }
}

// ---------------------------------------------------------------- grid model

TEventsModel::TEventsModel(DataSet* Events, const QHash<int, QPair<QString, int>>* Categories, QObject* Parent)
    : QAbstractTableModel(Parent), FEvents(Events), FCategories(Categories)
{
    connect(Events, &DataSet::aboutToReset, this, [this] { beginResetModel(); });
    connect(Events, &DataSet::resetDone, this, [this] { endResetModel(); });
    connect(Events, &DataSet::rowsAboutToBeInserted, this, [this](int f, int l) { beginInsertRows({}, f, l); });
    connect(Events, &DataSet::rowsInserted, this, [this] { endInsertRows(); });
}

int TEventsModel::rowCount(const QModelIndex& P) const
{
    return P.isValid() || !FEvents->isOpen() ? 0 : FEvents->recordCount();
}

bool TEventsModel::canFetchMore(const QModelIndex& P) const
{
    return !P.isValid() && FEvents->isOpen() && FEvents->canFetchMore();
}

void TEventsModel::fetchMore(const QModelIndex& P)
{
    if (P.isValid()) return;
    try {
        FEvents->fetchMore();
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.FetchMore", "5A7E0303"));
    }
}

QVariant TEventsModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid()) return {};
    const int r = Index.row();
    const int category = FEvents->value(r, 2).toInt();
    if (Role == Qt::BackgroundRole) {
        const auto it = FCategories->constFind(category);
        return lovir::ColorFromRef(it == FCategories->constEnd() ? 0u : quint32(it->second));
    }
    if (Role != Qt::DisplayRole) return {};
    switch (Index.column()) {
    case 0: return FEvents->value(r, 0);
    case 1: return FEvents->value(r, 1).toDateTime().toString(QStringLiteral("dd.MM.yyyy"));
    case 2: return FEvents->value(r, 1).toDateTime().toString(QStringLiteral("hh:mm:ss "));
    case 3: return FEvents->value(r, 4);
    case 4: return category;
    case 5: return FCategories->value(category).first;
    case 6: return lovir::DisplayText(FEvents->value(r, 3).toString()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return {};
}

QVariant TEventsModel::headerData(int Section, Qt::Orientation O, int Role) const
{
    static const char* const titles[7] = {"Код", "Дата", "Время", "Компьютер", "№ катег.", "Категория", "Описание"};
    if (O == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < 7)
        return QString::fromUtf8(titles[Section]);
    if (O == Qt::Horizontal && Role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return QAbstractTableModel::headerData(Section, O, Role);
}

// ---------------------------------------------------------------- the journal window

TEventsForm::TEventsForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Журнал событий программы"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(200, 300);
    FCaption = windowTitle();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MainMenu"));
    auto add = [this, menu](const QString& caption, const char* name, void (TEventsForm::*slot)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
    };
    QAction* close = menu->addAction(QStringLiteral("Закрыть"));
    close->setObjectName(QStringLiteral("Close_act"));
    connect(close, &QAction::triggered, this, &QDialog::accept);
    add(QStringLiteral("Фильтр"), "Filter_act", &TEventsForm::FilterClick);
    add(QStringLiteral("Выгрузить"), "Export_act", &TEventsForm::ExportClick);
    add(QStringLiteral("Обновить"), "Refresh_act", &TEventsForm::RefreshClick);
    add(QStringLiteral("Настройки"), "Settings_act", &TEventsForm::SettingsClick);
    layout->setMenuBar(menu);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    Events_grd = new QTableView(splitter);
    Events_grd->setObjectName(QStringLiteral("Events_grd"));
    Events_grd->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Events_grd->setSelectionBehavior(QAbstractItemView::SelectRows);
    Events_grd->setSelectionMode(QAbstractItemView::SingleSelection);
    Events_grd->verticalHeader()->setDefaultSectionSize(20);
    Events_grd->verticalHeader()->hide();
    Events_grd->horizontalHeader()->setStretchLastSection(true);
    Text_pnl = new QLabel(splitter);
    Text_pnl->setObjectName(QStringLiteral("Text_pnl"));
    Text_pnl->setFrameShape(QFrame::Panel);
    Text_pnl->setFrameShadow(QFrame::Sunken);
    Text_pnl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Text_pnl->setWordWrap(true);
    Text_pnl->setMinimumHeight(60);
    splitter->setStretchFactor(0, 5);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);

    FTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedRead());
    {
        Query q(FTr.get(), QStringLiteral(
            R"(SELECT "EventCategoryID", "EventCategoryName", "Color" FROM "sysEventCategores" ORDER BY "EventCategoryID")"));
        q.execute();
        while (q.next()) {
            const int id = q.value(0).toInt();
            FCategories.insert(id, {q.value(1).toString(), q.isNull(2) ? 0 : q.value(2).toInt()});
            FCategoryList.append({id, q.value(1).toString()});
        }
    }
    FEvents = std::make_unique<DataSet>(FTr.get(), nullptr);
    FEvents->setSelectSql(EventsSelect + FilterWhere + QStringLiteral(R"( ORDER BY "EventID" DESC)"));
    FEvents->setPageSize(PageRows);
    FModel = new TEventsModel(FEvents.get(), &FCategories, this);
    Events_grd->setModel(FModel);
    Events_grd->setColumnWidth(0, 70);
    Events_grd->setColumnWidth(1, 80);
    Events_grd->setColumnWidth(2, 70);
    Events_grd->setColumnWidth(3, 110);
    Events_grd->setColumnWidth(4, 60);
    Events_grd->setColumnWidth(5, 200);
    connect(Events_grd->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { CurrentChanged(); });
    Reopen();
}

TEventsForm::~TEventsForm()
{
    try {
        Events_grd->setModel(nullptr);
        FEvents->close();
        if (FTr->inTransaction()) FTr->commit();
        delete FFilterForm.data();
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.FormDestroy", "5A7E0304"));
    }
}

void TEventsForm::BindFilter(DataSet& D) const
{
    BindFilterParams(D, FFilter);
}

void TEventsForm::Reopen()
{
    FEvents->close();
    if (FTr->inTransaction()) FTr->commit();
    BindFilter(*FEvents);
    FEvents->open();
    if (FModel->rowCount() > 0) Events_grd->setCurrentIndex(FModel->index(0, 0));
    FCount = -1;
    UpdateCaption();
    // The grid shows its first page before the journal is counted.
    const quint64 ticket = ++FCountTicket;
    QTimer::singleShot(0, this, [this, ticket] {
        if (ticket != FCountTicket) return;
        try {
            Count();
        } catch (...) {
            ShowError(ErrorMsg("TEventsForm.Count", "5A7E0305"));
        }
    });
}

void TEventsForm::Count()
{
    Query q(FTr.get(), QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents")") + FilterWhere);
    BindFilterParams(q, FFilter);
    q.execute();
    FCount = q.next() ? q.value(0).toInt() : 0;
    ++FCountRuns;
    UpdateCaption();
}

void TEventsForm::UpdateCaption()
{
    setWindowTitle(FCaption + FFilterSuffix + QStringLiteral("  Записей:  ")
                   + (FCount >= 0 ? QString::number(FCount) : QString()));
}

void TEventsForm::CurrentChanged()
{
    const int row = Events_grd->currentIndex().row();
    Text_pnl->setText(row >= 0 ? lovir::DisplayText(FEvents->value(row, 3).toString()) : QString());
    UpdateCaption();
}

int TEventsForm::FetchedRows() const
{
    return FEvents->recordCount();
}

TFilterEventForm* TEventsForm::FilterForm()
{
    if (!FFilterForm) FFilterForm = new TFilterEventForm(FCategoryList, this);
    return FFilterForm.data();
}

void TEventsForm::FilterClick()
{
    int result = TFilterEventForm::Cancelled;
    try {
        result = lovir::RunModal(FilterForm());
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.FilterClick", "5A7E0306"));
        return;
    }
    // A failure of the filter itself goes to the application's handler.
    if (result == TFilterEventForm::Applied) {
        FFilter = FilterForm()->Filter();
        FFilterSuffix = FilterSuffixText;
        Reopen();
    } else if (result == TFilterEventForm::Switched) {
        const TEventFilter keep = FFilter;
        FFilter = TEventFilter();
        FFilter.InitialDateTime = keep.InitialDateTime;
        FFilter.EndingDateTime = keep.EndingDateTime;
        FFilterSuffix.clear();
        Reopen();
    }
}

void TEventsForm::RefreshClick()
{
    try {
        const int row = std::max(0, Events_grd->currentIndex().row());
        Reopen();
        while (FEvents->recordCount() <= row && FEvents->canFetchMore()) FEvents->fetchMore();
        if (FModel->rowCount() > 0) {
            const QModelIndex at = FModel->index(std::min(row, FModel->rowCount() - 1), 0);
            Events_grd->setCurrentIndex(at);
            Events_grd->scrollTo(at);
        }
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.RefreshClick", "5A7E0307"));
    }
}

void TEventsForm::SettingsClick()
{
    try {
        TEventSettingForm form(this);
        lovir::RunModal(&form);
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.SettingsClick", "5A7E0308"));
    }
}

void TEventsForm::ExportClick()
{
    try {
        if (EventLog->ToLog(92, QStringLiteral(
                "Будут выгружены события программы в тектстовый файл.\rСоздаваемый файл может быть очень большего размера\r\r"
                "Убедитесь в наличии свободного места на диске!\r\rВыгружать?")))
            return;
        const QString name = lovir::GetSaveFileName(QStringLiteral("Выберите имя файла для сохранения списка событий"),
                                                    QString(), QStringLiteral("txt (*.txt)"));
        if (name.isEmpty()) return;
        Export(QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".txt") : name);
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.ExportClick", "5A7E0309"));
    }
}

void TEventsForm::Export(const QString& FileName)
{
    Events_grd->setUpdatesEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        QSaveFile file(FileName);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
        // Oldest first, read row by row: the whole journal never sits in memory.
        Transaction tr(CommonDM->Database, TransactionParams::concurrencyRead());
        Query q(&tr, EventsSelect + FilterWhere + QStringLiteral(R"( ORDER BY "EventID")"));
        BindFilterParams(q, FFilter);
        q.execute();
        const lovir::FormatSettings& fs = lovir::FormatSettings::current();
        const QByteArray dashes(64, '-');
        while (q.next()) {
            const int category = q.value(2).toInt();
            QString text = q.value(3).toString();
            text.replace(QLatin1Char('\r'), QStringLiteral("\r\n"));
            QByteArray out;
            out += q.value(0).toString().toUtf8() + "  " + fs.formatDateTime(q.value(1).toDateTime()).toUtf8() + "  \r\n";
            out += QByteArray::number(category) + "  \r\n";
            out += (FCategories.value(category).first + QStringLiteral("  ") + text).toUtf8() + "\r\n";
            out += dashes + "\r\n";
            if (file.write(out) != out.size()) throw std::runtime_error(file.errorString().toStdString());
            QCoreApplication::processEvents();
        }
        q.close();
        tr.commit();
        if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
    } catch (...) {
        QApplication::restoreOverrideCursor();
        Events_grd->setUpdatesEnabled(true);
        EventLog->ToLog(94, QStringLiteral("Ошибка при выгрузке журнала событий.\rПроверьте наличие свободного места на диске "
                                           "и доступность устройств.\rТип ошибки: ")
                                + ExceptionMessage(std::current_exception()));
        return;
    }
    QApplication::restoreOverrideCursor();
    Events_grd->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------- the plug-in

TEventsPlugin::TEventsPlugin(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
}

TEventsPlugin::~TEventsPlugin()
{
    delete FForm.data();
}

TPluginInfo TEventsPlugin::GetInfo()
{
    return ModuleInfo(QStringLiteral("Events form plugin"), EventsGUID);
}

TEventsForm* TEventsPlugin::Form()
{
    if (!FForm) FForm = new TEventsForm;
    return FForm.data();
}

void TEventsPlugin::ShowEvents()
{
    try {
        if (!(GetLawMask(EventsGUID) & LawRead)) {
            EventLog->ToLog(97, QStringLiteral("Журнал событий"));
            return;
        }
        TEventsForm* form = Form();
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
        lovir::RunModal(form);
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.ShowEvents", "5A7E030A"));
    }
}

void RegisterEventsPlugin()
{
    RegisterPlugin(PluginIndexByID(EventsGUID),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TEventsPlugin>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = ModuleInfo(QStringLiteral("Events form plugin"), EventsGUID); });
}
