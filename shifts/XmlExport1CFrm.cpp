/*
 * Exports one shift for the accounting system, either to a file or as text returned to the caller.
 * Both ways go through build, which takes the shift current in the combo box and hands its
 * SessionID to TShiftExportBuilder, moving the progress bar as sections begin. Execute then checks
 * the folder and saves, while ResultText returns the XML itself. FShifts and the combo box are
 * filled together and share their index, so one must not be sorted or changed without the other.
 */
#include "shifts/XmlExport1CFrm.h"
#include "ui_XmlExport1CFrm.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"
#include "shifts/ShiftExportUnit.h"

#include <QDir>
#include <QFileInfo>

TfrXmlExport::TfrXmlExport(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : FUi(std::make_unique<Ui::TfrXmlExport>()), FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
    FUi->setupUi(this);
    connect(FUi->Button1, &QPushButton::clicked, this, [this] { Execute(); });
    connect(FUi->Button2, &QPushButton::clicked, this, &QDialog::accept);
    connect(FUi->FilenameButton, &QToolButton::clicked, this, [this] { chooseFile(); });
    // The shifts come first, then the suggested file name. If any step fails, the message is shown
    // and the window opens with what was set so far.
    try {
        loadShifts();
        lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
        FExportPath = ini.readString(QStringLiteral("XmlExport1C"), QStringLiteral("ExportPath"),
                                     lovir::ProgramDir() + QStringLiteral("/Export"));
        const QString folder = lovir::ResolvePath(FExportPath);
        // The configured folder is created here, ahead of any export, because Execute refuses a
        // folder that does not exist and does not create one.
        if (!QDir(folder).exists()) QDir().mkpath(folder);
        // The time to the second goes into the name, so windows opened at different seconds
        // suggest different files.
        SetFileName(QDir(folder).filePath(QStringLiteral("SesDataExport_") +
                                          lovir::Clock::now().toString(QStringLiteral("yy.MM.dd_hh-mm-ss")) +
                                          QStringLiteral(".xml")));
    } catch (...) {
        ShowError(ErrorMsg("TfrXmlExport.Create", "3A6F0C11"));
    }
}

TfrXmlExport::~TfrXmlExport() = default;

TPluginInfo TfrXmlExport::Info()
{
    TPluginInfo info = ModuleInfo(QStringLiteral("XML 1C export form plugin"), QString::fromLatin1(XmlExport1CPluginGUID));
    info.Description = QStringLiteral("Модуль экспорта для 1С");
    info.FileName = QStringLiteral("XmlExport1C.bpl");
    return info;
}

// Reads the shifts that are not deleted, highest SessionID first, and makes the first one current.
// There is no condition on the end time, so a shift still open is offered too.
void TfrXmlExport::loadShifts()
{
    FShifts.clear();
    FUi->DBLookupComboboxEh1->clear();
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT "SessionID", "SessionNum" FROM "sysSessions" WHERE "Deleted" = 0
ORDER BY "SessionID" DESC)"));
    q.execute();
    while (q.next()) {
        FShifts.push_back({q.value(0).toInt(), q.value(1).toInt()});
        FUi->DBLookupComboboxEh1->addItem(QString::number(FShifts.back().SessionNum));
    }
    tr.commit();
    FUi->DBLookupComboboxEh1->setCurrentIndex(FShifts.isEmpty() ? -1 : 0);
}

QString TfrXmlExport::FileName() const
{
    return FUi->FilenameEdit->text();
}

void TfrXmlExport::SetFileName(const QString& Name)
{
    FUi->FilenameEdit->setText(Name);
}

void TfrXmlExport::SetCurrentShift(int Index)
{
    FUi->DBLookupComboboxEh1->setCurrentIndex(Index);
}

int TfrXmlExport::Progress() const
{
    return FUi->pb->value();
}

void TfrXmlExport::chooseFile()
{
    const QString name = lovir::GetSaveFileName(windowTitle(), lovir::ResolvePath(FExportPath), QStringLiteral("XML (*.xml)"),
                                                FileName());
    if (!name.isEmpty()) SetFileName(name);
}

// Builds the document of the current shift and leaves the progress bar where the last section put
// it; both callers set it back to 0. Throws when no shift is current, and both callers turn that
// into an error message.
lovir::XmlDocument TfrXmlExport::build()
{
    const int index = FUi->DBLookupComboboxEh1->currentIndex();
    if (index < 0 || index >= FShifts.size()) throw std::runtime_error("Нет смены для выгрузки");
    FUi->pb->setMaximum(12);
    FUi->pb->setValue(0);
    return TShiftExportBuilder(CommonDM->Database).Build(FShifts[index].SessionID, [this] {
        FUi->pb->setValue(FUi->pb->value() + 1);
    });
}

// Builds the document before looking at the path, so a failing statement leaves an existing file
// untouched.
void TfrXmlExport::Execute()
{
    try {
        const lovir::XmlDocument doc = build();
        QString name = FileName();
        if (!name.endsWith(QLatin1String(".xml"))) name += QStringLiteral(".xml");
        // The completed name goes back into the field, so the operator sees the file really
        // written: "report" becomes "report.xml".
        SetFileName(name);
        const QString path = lovir::ResolvePath(name);
        if (!QFileInfo(path).absoluteDir().exists()) {
            lovir::ShowMessage(QStringLiteral("Указанный каталог не существует.\r\nОтредактируйте путь сохранения файла."),
                               QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
            FUi->pb->setValue(0);
            return;
        }
        // A failed save gets its own message with the reason, and the window stays open for
        // another try with a different path. Failures outside the save go to the general handler
        // below.
        try {
            doc.saveFile(path);
        } catch (const std::exception& e) {
            lovir::ShowMessage(QStringLiteral("При сохранении файла возникла ошибка:\r\n%1\r\n\r\nИсправьте проблемму и повторите "
                                              "попытку. \r\nЕсли проблемму не удается исправить, обратитесь к Администраторую.")
                                   .arg(QString::fromUtf8(e.what())),
                               QStringLiteral("Ошибка при сохранении файла"), lovir::MsgIcon::Error);
        }
        FUi->pb->setValue(0);
    } catch (...) {
        FUi->pb->setValue(0);
        ShowError(ErrorMsg("TfrXmlExport.Button1Click", "7C0E2D45"));
    }
}

// The two dates are not used: the text is that of the shift current in the combo box, which is the
// first in the list unless SetCurrentShift or the operator chose another. An empty result means
// that the error has already been shown.
QString TfrXmlExport::ResultText(const QDateTime&, const QDateTime&)
{
    try {
        const QString text = build().xml();
        FUi->pb->setValue(0);
        return text;
    } catch (...) {
        FUi->pb->setValue(0);
        ShowError(ErrorMsg("TfrXmlExport.ResultText", "5D31B7A2"));
        return {};
    }
}

void RegisterXmlExport1CPlugin()
{
    // Registers a factory for the window and a function that describes the plug-in without
    // creating one.
    RegisterPlugin(PluginIndexByID(QString::fromLatin1(XmlExport1CPluginGUID)),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return MakeWidgetPlugin<TfrXmlExport>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TfrXmlExport::Info(); });
}
