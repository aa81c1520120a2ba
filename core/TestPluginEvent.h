#pragma once
// A test plug-in module announces itself: a number and its module file. Nothing in the program
// posts it; the main window and the settings window show it in their captions.
#include <QEvent>
#include <QString>

class TTestPluginEvent : public QEvent {
public:
    TTestPluginEvent(qint64 Number, const QString& ModuleFile)
        : QEvent(Type()), Number(Number), ModuleFile(ModuleFile) {}
    static QEvent::Type Type()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    // "Тестовый плагин:" + number + "#" + the module's file name.
    QString Caption() const;

    qint64 Number;
    QString ModuleFile;
};
