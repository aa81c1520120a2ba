#pragma once
// What every payment kind's instance keeps the same way: its id, name, options text, payment
// mode and queue place. The kind adds its settings and payment objects.
#include "core/PaymentSDKUnit.h"

class TPaymentModeBase : public IPaymentMode {
public:
    explicit TPaymentModeBase(int Queue) : m_queue(Queue) {}

    QString GetInstID() override { return m_instID; }
    QString GetName() override { return m_name; }
    QString SetInstID(const QString& InstID) override
    {
        m_instID = InstID;
        return QString();
    }
    void SetName(const QString& Name) override { m_name = Name; }
    int GetPaymentModeID() override { return m_paymentModeID; }
    void SetPaymentModeID(int ID) override { m_paymentModeID = ID; }
    int GetQueue() override { return m_queue; }
    void SetQueue(int Queue) override { m_queue = Queue; }

protected:
    QString m_instID, m_name, m_options;
    int m_queue;
    int m_paymentModeID = 0;
};
