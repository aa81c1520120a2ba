#pragma once
// Asks the main window to open the quick sale, as its action "Продажа товара" does.
#include <QEvent>

class TFastTradeEvent : public QEvent {
public:
    TFastTradeEvent() : QEvent(Type()) {}
    static QEvent::Type Type()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
};
