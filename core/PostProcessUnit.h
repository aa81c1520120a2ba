#pragma once
// The optional outside handler that is offered the registered orders, the fuel receipts and
// the shift events. The program installs none; every caller checks PostProcessHandler first.
// In core because the dispensers, the fuel receipt, the shifts and the main window all reach it.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

// What the global holds; the handler is asked for the interfaces below by a cast.
class IPostProcessObject {
public:
    virtual ~IPostProcessObject() = default;
};

// {01AA139C-FB37-482D-B123-9F2F0C7081EE}
class IOrderPostProcess : public virtual IPostProcessObject {
public:
    virtual void OrderPostProcess(const QString& Xml) = 0;
};

// {D7C589F9-A27B-4022-B2D1-D05B350D0D59}
class IFuelReceptPostProcess : public virtual IPostProcessObject {
public:
    virtual void PostProcess(const QString& Xml) = 0;
};

// {B7B7D1E0-07DE-46C8-9A40-3BBCF9115BC2}
class ISessionPostProcess : public virtual IPostProcessObject {
public:
    virtual void OpenSessionPostProcess(qint32 SessionID, const QString& Xml) = 0;
    virtual void CloseSessionPostProcess(qint32 SessionID, const QString& UserName,
                                         const QString& ExportText) = 0;
};

// {549915C4-1F76-454A-A13D-378883A158C2}
class IPostProcessHandler : public virtual IPostProcessObject {
public:
    virtual void Finish() = 0;
};

extern std::shared_ptr<IPostProcessObject> PostProcessHandler;

// Sets the regional decimal separator to '.' while a document for the handler is built and
// puts the old one back however the block is left.
class TPostProcessDecimalScope {
public:
    TPostProcessDecimalScope();
    ~TPostProcessDecimalScope();
    TPostProcessDecimalScope(const TPostProcessDecimalScope&) = delete;
    TPostProcessDecimalScope& operator=(const TPostProcessDecimalScope&) = delete;

private:
    QChar m_old;
};

// Each asks the handler for its interface; without a handler or the interface nothing is
// built. The document is built with '.' as the decimal separator. Errors are reported, never
// raised: the caller's own work is done already.
void OrderPostProcess(const std::function<QString()>& BuildXml);
void FuelReceptPostProcess(const std::function<QString()>& BuildXml);
void OpenSessionPostProcess(qint32 SessionID, const std::function<QString()>& BuildXml);
void CloseSessionPostProcess(qint32 SessionID, const QString& UserName, const QString& ExportText);
// The main window's last word to the handler: a handler without IPostProcessHandler is an
// error (reported); the global is cleared in any case.
void FinishPostProcess();
