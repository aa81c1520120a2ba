#pragma once
// A shop payment object that charges the sale to an agent and its partner. The quick sale
// stores both with the sale's header before anything is printed, and a sale finished after a
// restart hands them back, so that it is registered against the same agent and partner.
class ITrSaleParty {
public:
    virtual ~ITrSaleParty() = default;
    // 0 when the sale is charged to no agent.
    virtual int SaleAgentID() = 0;
    virtual int SalePartnerID() = 0;
    virtual void RestoreSaleParty(int AgentID, int PartnerID) = 0;
};
