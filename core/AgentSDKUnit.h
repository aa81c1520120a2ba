#pragma once
// The agents plug-in as other modules reach it: the card and agent dialogs, the period
// reports, and the listener of the discount an identified agent gets.
#include "platform/sys/Currency.h"

#include <QRect>
#include <QString>
#include <functional>

// DiscountType, AgentID, DiscountValue, CachePeriod, DiscountThreshold, OrderVolume and
// OrderAmount (the listener may change both before the permission check), Available.
using TChangeDiscountEvent = std::function<void(quint8 DiscountType, int AgentID, lovir::Currency DiscountValue,
                                                int CachePeriod, lovir::Currency DiscountThreshold,
                                                lovir::Currency& OrderVolume, lovir::Currency& OrderAmount,
                                                lovir::Currency Available)>;

inline const QString AgentPluginID = QStringLiteral("{0AB7E8B5-A171-4F9F-AD42-C1AF25BF72D6}");

// {1B8CCEE7-0123-4110-83F1-3F18D2AD6AFE}
class IAgentRegistry {
public:
    virtual ~IAgentRegistry() = default;
    // True when the dialog closed with OK. Rect: left and top place it, bottom is its height.
    virtual bool ShowAgentDialog(QRect& Rect, int FuelID) = 0;
    virtual bool ShowCardDialog(QRect& Rect, int FuelID) = 0;
    // Kind 0 partners, 1 agents.
    virtual void ShowCustomReport(quint8 Kind) = 0;
    virtual TChangeDiscountEvent SetOnChangeDiscount(TChangeDiscountEvent Handler) = 0;
};

// {8E398445-3DE4-4AE8-A89B-A1FD108DA331} The dialogs tell the listener through this.
class IAgentRegistryPrivate {
public:
    virtual ~IAgentRegistryPrivate() = default;
    virtual void IntChangeDiscount(quint8 DiscountType, int AgentID, lovir::Currency DiscountValue, int CachePeriod,
                                   lovir::Currency DiscountThreshold, lovir::Currency& OrderVolume,
                                   lovir::Currency& OrderAmount, lovir::Currency Available) = 0;
};
