/*
 * Passes finished orders, fuel receipts and session events to one optional handler held in
 * PostProcessHandler. Each posting function asks the handler for the interface it needs and
 * returns quietly if there is none. Exceptions are reported through ShowError and stop here, so a
 * failing handler does not break the caller's own work.
 */
#include "PostProcessUnit.h"

#include "core/ErrorUnit.h"
#include "platform/sys/FormatSettings.h"

#include <stdexcept>

std::shared_ptr<IPostProcessObject> PostProcessHandler;

TPostProcessDecimalScope::TPostProcessDecimalScope()
    : m_old(lovir::FormatSettings::current().decimalSeparator)
{
    // The setting is shared, so the separator is changed only for the life of this object; the
    // destructor restores it even when the builder throws.
    lovir::FormatSettings::current().decimalSeparator = QLatin1Char('.');
}

TPostProcessDecimalScope::~TPostProcessDecimalScope()
{
    lovir::FormatSettings::current().decimalSeparator = m_old;
}

namespace {
QString BuildDocument(const std::function<QString()>& build)
{
    TPostProcessDecimalScope dot;
    return build();
}
} // namespace

void OrderPostProcess(const std::function<QString()>& BuildXml)
{
    try {
        auto h = std::dynamic_pointer_cast<IOrderPostProcess>(PostProcessHandler);
        // Checked before BuildDocument runs, so no document is built when nobody takes it.
        if (!h) return;
        h->OrderPostProcess(BuildDocument(BuildXml));
    } catch (...) {
        ShowError(ErrorMsg("TPostProcess.OrderPostProcess", "D6A70101"));
    }
}

void FuelReceptPostProcess(const std::function<QString()>& BuildXml)
{
    try {
        auto h = std::dynamic_pointer_cast<IFuelReceptPostProcess>(PostProcessHandler);
        if (!h) return;
        h->PostProcess(BuildDocument(BuildXml));
    } catch (...) {
        ShowError(ErrorMsg("TPostProcess.FuelReceptPostProcess", "D6A70102"));
    }
}

void OpenSessionPostProcess(qint32 SessionID, const std::function<QString()>& BuildXml)
{
    try {
        auto h = std::dynamic_pointer_cast<ISessionPostProcess>(PostProcessHandler);
        if (!h) return;
        h->OpenSessionPostProcess(SessionID, BuildDocument(BuildXml));
    } catch (...) {
        ShowError(ErrorMsg("TPostProcess.OpenSessionPostProcess", "D6A70103"));
    }
}

void CloseSessionPostProcess(qint32 SessionID, const QString& UserName, const QString& ExportText)
{
    try {
        auto h = std::dynamic_pointer_cast<ISessionPostProcess>(PostProcessHandler);
        if (!h) return;
        // ExportText arrives ready made, so no decimal scope is needed here.
        h->CloseSessionPostProcess(SessionID, UserName, ExportText);
    } catch (...) {
        ShowError(ErrorMsg("TPostProcess.CloseSessionPostProcess", "D6A70104"));
    }
}

void FinishPostProcess()
{
    try {
        if (PostProcessHandler) {
            auto keep = std::move(PostProcessHandler);
            // The global is emptied before Finish() runs, so a posting made meanwhile finds no
            // handler, while keep holds the object alive until the call is over.
            PostProcessHandler.reset();
            auto h = std::dynamic_pointer_cast<IPostProcessHandler>(keep);
            if (!h) throw std::runtime_error("Interface not supported");
            h->Finish();
        }
    } catch (...) {
        PostProcessHandler.reset();
        ShowError(ErrorMsg("TPostProcess.FinishPostProcess", "D6A70105"));
    }
}
