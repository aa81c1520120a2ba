#pragma once
// The discount and coupon kinds driven directly: the emulated registrar, the real database,
// recording stand-ins for the terminal and the code reader, the clock fixed.
#include "tests/payments/PaymentsTestUtil.h"

#include "core/OrderBagUnit.h"
#include "core/PaymentSDKUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/CoreFixture.h"

#include <QDir>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

inline const QString DemoFRID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}");
inline const QString TerminalID = QStringLiteral("{6A0B6D8A-0000-4000-8000-0000000000A1}");
inline const QString ReaderID = QStringLiteral("{6A0B6D8A-0000-4000-8000-0000000000B2}");

// A card terminal (also for shop sales) that records each call; it answers Result.
class RecordingTerminal : public TestDevice, public virtual IPaymentTerminal, public ITradeTerminal {
public:
    RecordingTerminal() : TestDevice(TerminalID, QStringLiteral("Терминал 1")) {}
    QStringList calls;
    // Zero means success; the shop test sets 5 to make the terminal refuse a payment.
    int result = 0;
    // The call is recorded before the result is returned, so a refused operation leaves its trace
    // too. Amounts always get two decimals, which lets tests compare whole strings such as
    // "DebitTrade 900.00".
    int rec(const char* op, lovir::Currency a)
    {
        calls << QStringLiteral("%1 %2").arg(QLatin1String(op), a.toPlainString(2));
        return result;
    }
    // Only the last amount is recorded; the string and the first amount are ignored here and in
    // the three methods below.
    int Debit(const QString&, lovir::Currency, lovir::Currency a) override { return rec("Debit", a); }
    int Credit(const QString&, lovir::Currency, lovir::Currency a) override { return rec("Credit", a); }
    int CanDebit(const QString&, lovir::Currency, lovir::Currency a) override { return rec("CanDebit", a); }
    int CanCredit(const QString&, lovir::Currency, lovir::Currency a) override { return rec("CanCredit", a); }
    int DebitTrade(TTrOrderRec& s) override { return rec("DebitTrade", s.Amount); }
    int CreditTrade(TTrOrderRec& s) override { return rec("CreditTrade", s.Amount); }
};

// A code reader: Present() reports a code through the callback the payment set.
class TestReader : public TestDevice, public IUniversalIdentifier {
public:
    TestReader() : TestDevice(ReaderID, QStringLiteral("Считыватель талонов")) {}
    QString code;
    TDeviceCallBack callBack;
    QString GetIdentifier() override { return code; }
    // Hands back the previous callback, so whoever installs a new one can restore the old one
    // later.
    TDeviceCallBack SetCallBack(TDeviceCallBack CallBack) override
    {
        TDeviceCallBack old = callBack;
        callBack = std::move(CallBack);
        return old;
    }
    void Present(const QString& Code, std::shared_ptr<IDevice> self)
    {
        // The code is stored before the callback runs, because the receiver gets only the device
        // and has to ask GetIdentifier for the code.
        code = Code;
        if (callBack) callBack(self);
    }
};

// Both fragments go in unescaped, so they must already be well-formed XML.
inline QString OptionsText(const QString& local, const QString& global)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Options><Local>") + local
           + QStringLiteral("</Local><Global>") + global + QStringLiteral("</Global></Options>");
}

// Writes a picture when the run was given a folder for them (the run under Xvfb).
inline void SavePicture(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    if (dir.isEmpty() || !w) return;
    QDir().mkpath(dir);
    w->grab().toImage().save(dir + QLatin1Char('/') + name);
}

class PaymentKindTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        lovir::FormatSettings::useRussian();
        lovir::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
        CreateDriverManager();
        manager = std::dynamic_pointer_cast<TDriverManager>(DriverManager);
        fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(
            manager->CreateNewInstance(FRDriver, QStringLiteral("ФР-эмулятор"), DemoFRID, QString()));
        // The presenter is set on the class, not on this instance, so it would outlast the test
        // unless TearDown cleared it.
        TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
        ASSERT_EQ(fr->OpenSession(1, QStringLiteral("Иванов"), QString()), 0);
    }
    void TearDown() override
    {
        TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
        // The fixture's own references go first, so that it holds neither the registrar nor the
        // manager while the driver manager is released.
        fr.reset();
        manager.reset();
        ReleaseDriverManager();
        lovir::Clock::reset();
        lovir::FormatSettings::useRussian();
        CoreTest::TearDown();
    }
    // Counting rows separately tells a document with no cash rows from one whose rows add up to
    // zero, which the sum alone cannot show.
    int CashRows(int docType, int docID)
    {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM \"rgCashes\" WHERE \"DocTypeID\" = :t AND \"DocID\" = :d"),
                      {{QStringLiteral("t"), docType}, {QStringLiteral("d"), docID}}).toInt();
    }
    lovir::Currency CashAmount(int docType, int docID)
    {
        return lovir::Currency::fromString(
            Scalar(QStringLiteral("SELECT SUM(\"Amount\") FROM \"rgCashes\" WHERE \"DocTypeID\" = :t AND \"DocID\" = :d"),
                   {{QStringLiteral("t"), docType}, {QStringLiteral("d"), docID}}).toString());
    }
    // Pass the tape size noted before the action; a start at the end of the tape gives an empty
    // list.
    QStringList TapeFrom(int start) const { return fr->Tape().mid(start); }

    std::shared_ptr<TDriverManager> manager;
    std::shared_ptr<TVirtualFRSetupFrame> fr;
};

// Amount is taken as given and not computed from price and volume, so the caller must pass figures
// that agree.
inline TOrderRec FuelOrder(quint8 type, const char* price, const char* volume, const char* amount, const char* received,
                           const QString& fuel = QStringLiteral("АИ-92"))
{
    TOrderRec o;
    InitOrderRec(o);
    o.OrderType = type;
    o.PumpNum = 1;
    o.FuelName = fuel;
    o.FullFuelName = QStringLiteral("Бензин ") + fuel;
    o.Price = M(price);
    o.Volume = M(volume);
    o.Amount = M(amount);
    o.Received = M(received);
    o.Discrete = M("0.01");
    o.RoundMode = 1;
    o.MaxVolume = M("1000");
    o.MaxAmount = M("100000");
    o.Filled = OrderFieldBit(ofAmount) | OrderFieldBit(ofFuelName) | OrderFieldBit(ofVolume) | OrderFieldBit(ofPrice)
               | OrderFieldBit(ofMaxVolume) | OrderFieldBit(ofMaxAmount);
    // Received counts as filled only when positive: "0" leaves its bit clear, while "1000" sets
    // it.
    if (o.Received > lovir::Currency()) IncludeOrderField(o.Filled, ofReceived);
    return o;
}

// What the dispenser writes into the order's bag before registration.
inline void RegistrationSection(TOrderRec& o, int docID)
{
    // The bag is both input and output of each call, so every parameter is added to what the
    // earlier calls wrote.
    SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("DocID"), o.ExtData, QString::number(docID));
    SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("DocTypeID"), o.ExtData, QStringLiteral("6"));
    SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("FuelID"), o.ExtData, QStringLiteral("1"));
    // Five minutes after the fixture's fixed 10:00, so an instant taken from the bag can be told
    // from one read off the clock.
    SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("RegInstant"), o.ExtData,
                BagDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 5, 0))));
}
