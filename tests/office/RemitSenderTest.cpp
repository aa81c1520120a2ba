// The sender of deferred packets against the stand-in office: packets queued while the office
// is unreachable are delivered in order once it answers; a crash between the office's reply and
// the row's mark sends the packet again and the office still books it once.
#include "OfficeStandIn.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/sys/FormatSettings.h"
#include "shifts/OfficeLinkUnit.h"
#include "shifts/OfficePacketUnit.h"
#include "shifts/RemitPacketUnit.h"
#include "shifts/RemitSenderUnit.h"
#include "tests/support/CoreFixture.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using office::test::OfficeStandIn;
using lovir::XmlDocument;

namespace {

class RemitSenderTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        lovir::FormatSettings::useRussian();
    }
    // Queues requests as the cash desk does, with the link deferring them.
    QList<int> Queue(const QList<std::pair<int, int>>& pairs)
    {
        QList<int> ids;
        Tdms link;
        link.Mode = 3;
        for (const auto& [cls, cmd] : pairs) {
            XmlDocument r = office::BuildPacket({"CmdClass", "Cmd"}, {cls, cmd}, {"N"}, {ids.size() + 1});
            int id = 0;
            EXPECT_EQ(link.SendCommand(r, id), 0);
            ids << id;
        }
        return ids;
    }
    static std::unique_ptr<Tdms> Link(quint16 port)
    {
        auto l = std::make_unique<Tdms>();
        l->SetHost("127.0.0.1");
        l->SetPort(port);
        l->SetTimeouts(1000, 1000);
        return l;
    }
    int Waiting() { return TdmRemitPacket(CommonDM->Database).CountWaiting().High; }
};

TEST_F(RemitSenderTest, QueuedWhileUnreachableThenDeliveredInOrder)
{
    // Priorities 9, 1, 0, 1, 3: delivered 0, 1, 1, 3, 9, each group by id.
    const QList<int> ids = Queue({{200, 5}, {50, 2}, {51, 2}, {51, 3}, {54, 9}});
    quint16 dead;
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        dead = s.serverPort();
    }
    auto down = Link(dead);
    TRemitSender offline(CommonDM->Database, down.get());
    const TRemitRound r0 = offline.RunRound();
    EXPECT_EQ(r0.Sent, 0);
    EXPECT_FALSE(r0.LastError.isEmpty());
    EXPECT_EQ(Waiting(), 5);
    EXPECT_GE(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 94 AND "EventString" STARTING WITH 'RemitSender')").toInt(), 1);
    EXPECT_TRUE(responder->shown().isEmpty());   // no boxes

    OfficeStandIn office;
    auto up = Link(office.port());
    TRemitSender sender(CommonDM->Database, up.get());
    const TRemitRound r1 = sender.RunRound();
    EXPECT_EQ(r1.Sent, 5);
    EXPECT_EQ(Waiting(), 0);
    EXPECT_EQ(office.booked(), QStringList({QString::number(ids[2]), QString::number(ids[1]), QString::number(ids[3]),
                                            QString::number(ids[4]), QString::number(ids[0])}));
    EXPECT_EQ(sender.RunRound().Sent, 0);
}

TEST_F(RemitSenderTest, ACrashBetweenReplyAndMarkIsBookedOnce)
{
    const QList<int> ids = Queue({{51, 2}, {51, 3}, {200, 5}});
    OfficeStandIn office;
    auto link = Link(office.port());
    {
        TRemitSender sender(CommonDM->Database, link.get());
        sender.BeforeMark = [&](int id) { return id != ids[1]; };   // "dies" after the second reply
        EXPECT_EQ(sender.RunRound().Sent, 1);
    }
    EXPECT_EQ(Waiting(), 2);
    TRemitSender again(CommonDM->Database, link.get());
    EXPECT_EQ(again.RunRound().Sent, 2);
    EXPECT_EQ(Waiting(), 0);
    // The second packet went twice and was booked once.
    int sentSecond = 0;
    for (const auto& r : office.received())
        if (XmlDocument::childText(r.Doc.root(), "RemitPacketID") == QString::number(ids[1])) ++sentSecond;
    EXPECT_EQ(sentSecond, 2);
    EXPECT_EQ(office.booked(), QStringList({QString::number(ids[0]), QString::number(ids[1]), QString::number(ids[2])}));
}

} // namespace
