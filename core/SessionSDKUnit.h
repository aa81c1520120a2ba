#pragma once
// The shift contract between the core and the shifts plug-in.
#include <QString>
#include <QtGlobal>

// {D206CADC-4038-4C1F-8317-CC42487A1F2C}
class ISession {
public:
    virtual ~ISession() = default;
    // The preliminary report of the open shift; ignored while another operation runs.
    virtual void PreliminaryReport() = 0;
    // 1 a new shift (or a new local shift of this workplace), 2 this workplace's shift
    // continued, 0 refused, failed or busy.
    virtual quint8 Open() = 0;
    // True when the common shift was closed.
    virtual bool Close() = 0;
    // 1 no open shift (for this workplace when Flag), 2 an open shift, 0 the query failed.
    // With Flag and result 2, UserID is the operator of this workplace's shift; else -1.
    virtual quint8 GetSessionState(bool Flag, int& UserID) = 0;
};

inline const QString IID_ISession = QStringLiteral("{D206CADC-4038-4C1F-8317-CC42487A1F2C}");
inline const QString SessionsPluginID = QStringLiteral("{0BA110A8-3D3A-4FA1-8EE4-E0F87A3D3387}");
