#pragma once
// What the quick sale and the rest of the program share: the event that opens it from the main
// window, and the document constants it works with, filled by the start-up from the back
// office's constants.
#include <QEvent>
#include <functional>

// Asks the main window to open the quick sale, as its action "Продажа товара" does.
class TFastTradeEvent : public QEvent {
public:
    TFastTradeEvent() : QEvent(Type()) {}
    static QEvent::Type Type()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
};

// The constants of a quick sale, as they stand in the database when asked.
struct TFastTradeConsts {
    int PriceID = 0;
    int StorageID = 0;
    int PartnerID = 0;
    int CashID = 1;
    int UseNds = 0;
    int CheckRests = 0;
};

// Reloads and answers the constants; empty until the start-up fills it.
inline std::function<TFastTradeConsts()>& FastTradeConsts()
{
    static std::function<TFastTradeConsts()> reload;
    return reload;
}
