/*
 * Checks the helpers of the order record and the hand-over of finished documents to a post-process
 * handler. The handler sits in the global PostProcessHandler, which outlives a test, so the tests
 * leave it cleared. Documents are passed as functions that build them, and these run only if the
 * present handler supports that kind of document. While one is built the decimal separator is a
 * point, and afterwards it is the former one again, even after an exception.
 */
#include "DevicesTestUtil.h"
#include "core/PumpSDK.h"
#include "core/PostProcessUnit.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace lovir;

TEST(OrderRec, GuidIdentifiers)
{
    struct Case { const char* guid; const char* hex; const char* dec; };
    // The decimal form takes only the last 12 hex digits: AABBCCDDEEFF is 187723572702975, padded
    // with a zero to 16 places. Even the largest such value, 281474976710655, has 15 digits, so
    // the width holds.
    const Case cases[] = {
        {"{00112233-4455-6677-8899-AABBCCDDEEFF}", "00112233445566778899AABBCCDDEEFF", "0187723572702975"},
        {"{00000000-0000-0000-0000-000000000000}", "00000000000000000000000000000000", "0000000000000000"},
        {"{ffffffff-ffff-ffff-ffff-ffffffffffff}", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "0281474976710655"},
    };
    for (const Case& c : cases) {
        const QUuid g(QString::fromLatin1(c.guid));
        EXPECT_EQ(GUIDToHexStr(g), QString::fromLatin1(c.hex)) << c.guid;
        EXPECT_EQ(GUIDToDecStr(g), QString::fromLatin1(c.dec)) << c.guid;
        EXPECT_EQ(GUIDToDecStr(g).size(), 16);
    }
}

TEST(OrderRec, InitResetsEveryField)
{
    // Fields get values unlike their reset ones, so a field that InitOrderRec forgets shows up.
    // Reserved is set to 0 because its reset value is 255.
    TFillingData o;
    o.Amount = Currency::fromInt(5);
    o.Filled = 0x0FFF;
    o.OrderType = otFullTank;
    o.Remark = QStringLiteral("x");
    o.PumpNum = 3;
    o.OrderNum = 9;
    o.Reserved = 0;
    InitOrderRec(o);
    EXPECT_EQ(o.Filled, 0);
    EXPECT_EQ(o.Amount, Currency());
    EXPECT_EQ(o.OrderType, otByVolume);
    EXPECT_EQ(o.Reserved, 255);
    EXPECT_TRUE(o.Remark.isEmpty());
    EXPECT_EQ(o.PumpNum, 0);
    EXPECT_EQ(o.OrderNum, 0);
    EXPECT_EQ(o.ExtData, QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Data/>"));
    EXPECT_EQ(o.ExtData2, o.ExtData);
    EXPECT_EQ(o.UID, QString(32, QLatin1Char('0')));
    EXPECT_EQ(o.UIDNum, QString(16, QLatin1Char('0')));
}

TEST(OrderRec, CompleteNeedsAllTwelveFieldsAndAPayment)
{
    TOrderRec o;
    InitOrderRec(o);
    o.Filled = AllOrderFields;
    EXPECT_FALSE(OrderComplete(o));
    // Any object stands for the payment object: only its presence counts here.
    auto holder = std::make_shared<int>(0);
    // The aliasing constructor shares ownership of the int but points at it as a payment. The
    // pointer is good only for a null test; calling a method through it would be undefined.
    o.Payment = std::shared_ptr<IPayment>(holder, reinterpret_cast<IPayment*>(holder.get()));
    EXPECT_TRUE(OrderComplete(o));
    // One missing field is enough to make the order incomplete, although the payment is still
    // there.
    ExcludeOrderField(o.Filled, ofUID);
    EXPECT_FALSE(OrderComplete(o));
    IncludeOrderField(o.Filled, ofUID);
    EXPECT_TRUE(HasOrderField(o.Filled, ofUID));
}

namespace {
// Supports orders and sessions only. Having neither the fuel receipt interface nor Finish, it also
// serves to test unsupported calls.
struct RecordingHandler : IOrderPostProcess, ISessionPostProcess {
    QStringList calls;
    void OrderPostProcess(const QString& Xml) override { calls << QStringLiteral("order:") + Xml; }
    void OpenSessionPostProcess(qint32 id, const QString& Xml) override { calls << QStringLiteral("open:%1:").arg(id) + Xml; }
    void CloseSessionPostProcess(qint32 id, const QString& user, const QString& text) override
    {
        calls << QStringLiteral("close:%1:%2:%3").arg(id).arg(user, text);
    }
};
struct FinishingHandler : IPostProcessHandler {
    int finished = 0;
    void Finish() override { ++finished; }
};
} // namespace

TEST(PostProcess, WithoutHandlerNothingIsBuilt)
{
    PostProcessHandler.reset();
    bool built = false;
    // The builder notes that it ran, which shows that without a handler the cost of making the
    // document is not paid.
    OrderPostProcess([&] { built = true; return QString(); });
    EXPECT_FALSE(built);
    FinishPostProcess();
    EXPECT_EQ(PostProcessHandler, nullptr);
}

TEST(PostProcess, RecordingHandlerGetsDocumentsBuiltWithPoint)
{
    // Russian settings use a comma, so "1.50" in the recorded order shows that the separator was
    // switched during building.
    FormatSettings::useRussian();
    auto h = std::make_shared<RecordingHandler>();
    PostProcessHandler = h;
    OrderPostProcess([] { return QStringLiteral("<OrderData Volume=\"%1\"/>").arg(FormatSettings::current().formatFloat(1.5, 2)); });
    OpenSessionPostProcess(7, [] { return QStringLiteral("<SessionOpenData/>"); });
    CloseSessionPostProcess(7, QStringLiteral("admin"), QStringLiteral("export"));
    bool built = false;
    FuelReceptPostProcess([&] { built = true; return QString(); });   // not supported: not built
    EXPECT_FALSE(built);
    EXPECT_EQ(h->calls, (QStringList{QStringLiteral("order:<OrderData Volume=\"1.50\"/>"),
                                     QStringLiteral("open:7:<SessionOpenData/>"), QStringLiteral("close:7:admin:export")}));
    EXPECT_EQ(FormatSettings::current().decimalSeparator, QLatin1Char(','));
    PostProcessHandler.reset();
}

TEST(PostProcess, SeparatorIsRestoredWhenBuildingFails)
{
    FormatSettings::useRussian();
    lovir::test::Responder r;
    r.answer(QString(), lovir::No);
    PostProcessHandler = std::make_shared<RecordingHandler>();
    // The exception does not reach the caller: it ends in a message naming the method, and the
    // comma must be back by then.
    OrderPostProcess([]() -> QString { throw std::runtime_error("broken"); });
    EXPECT_EQ(FormatSettings::current().decimalSeparator, QLatin1Char(','));
    EXPECT_TRUE(r.lastText().contains(QStringLiteral("TPostProcess.OrderPostProcess")));
    PostProcessHandler.reset();
}

TEST(PostProcess, FinishCallsTheHandlerAndClearsIt)
{
    // The local pointer keeps the handler alive after the global one is cleared, so its counter
    // can still be read.
    auto h = std::make_shared<FinishingHandler>();
    PostProcessHandler = h;
    FinishPostProcess();
    EXPECT_EQ(h->finished, 1);
    EXPECT_EQ(PostProcessHandler, nullptr);

    lovir::test::Responder r;
    r.answer(QString(), lovir::No);
    PostProcessHandler = std::make_shared<RecordingHandler>();   // no Finish: an error, still cleared
    FinishPostProcess();
    EXPECT_EQ(PostProcessHandler, nullptr);
    EXPECT_TRUE(r.lastText().contains(QStringLiteral("FinishPostProcess")));
}
