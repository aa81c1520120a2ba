/*
 * Passes orders, fuel receipts and shift events to one optional handler held in a global. The
 * entry points for these go through Offer, which casts the handler to the interface needed and
 * makes the call only if that succeeds. The XML callback runs inside that call, under a temporary
 * decimal separator. FinishPostProcess empties the global, so later offers do nothing until a
 * handler is set again.
 */
#include "core/PostProcessUnit.h"

#include "core/ErrorUnit.h"
#include "platform/sys/FormatSettings.h"

#include <stdexcept>

std::shared_ptr<IPostProcessObject> PostProcessHandler;

TPostProcessDecimalScope::TPostProcessDecimalScope()
    : m_old(lovir::FormatSettings::current().decimalSeparator)
{
    lovir::FormatSettings::current().decimalSeparator = QLatin1Char('.');
}

TPostProcessDecimalScope::~TPostProcessDecimalScope()
{
    lovir::FormatSettings::current().decimalSeparator = m_old;
}

namespace {

QString BuildDocument(const std::function<QString()>& build)
{
    // Must outlive build(): the old separator returns only after the text is complete, also when
    // build() throws.
    TPostProcessDecimalScope dot;
    return build();
}

// Offers a step to the handler when it has the interface; an error is reported, never raised.
template <class I, class Call>
void Offer(const char* method, const char* code, Call call)
{
    try {
        // Casting an empty pointer gives an empty one, so a missing handler and a missing
        // interface both end here silently.
        if (auto h = std::dynamic_pointer_cast<I>(PostProcessHandler)) call(*h);
    } catch (...) {
        ShowError(ErrorMsg(method, code));
    }
}

} // namespace

void OrderPostProcess(const std::function<QString()>& BuildXml)
{
    Offer<IOrderPostProcess>("TPostProcess.OrderPostProcess", "D6A70101",
                             [&](IOrderPostProcess& h) { h.OrderPostProcess(BuildDocument(BuildXml)); });
}

void FuelReceptPostProcess(const std::function<QString()>& BuildXml)
{
    Offer<IFuelReceptPostProcess>("TPostProcess.FuelReceptPostProcess", "D6A70102",
                                  [&](IFuelReceptPostProcess& h) { h.PostProcess(BuildDocument(BuildXml)); });
}

void OpenSessionPostProcess(qint32 SessionID, const std::function<QString()>& BuildXml)
{
    Offer<ISessionPostProcess>("TPostProcess.OpenSessionPostProcess", "D6A70103", [&](ISessionPostProcess& h) {
        h.OpenSessionPostProcess(SessionID, BuildDocument(BuildXml));
    });
}

void CloseSessionPostProcess(qint32 SessionID, const QString& UserName, const QString& ExportText)
{
    // ExportText arrives already built, so no separator scope is needed here.
    Offer<ISessionPostProcess>("TPostProcess.CloseSessionPostProcess", "D6A70104", [&](ISessionPostProcess& h) {
        h.CloseSessionPostProcess(SessionID, UserName, ExportText);
    });
}

void FinishPostProcess()
{
    try {
        if (PostProcessHandler) {
            // The local reference keeps the handler alive through Finish(), while an offer made
            // from inside Finish() already finds the global empty.
            auto keep = std::move(PostProcessHandler);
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
