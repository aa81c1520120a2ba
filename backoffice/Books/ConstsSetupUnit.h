#pragma once
// The constants page: the values of the document constants, each chosen by name through the
// select kept in the constant's own row.
#include "backoffice/Books/BookFrame.h"

#include <QHash>

inline const QString ConstsPluginGUID = QStringLiteral("{5BEA0BEC-B38E-4143-AD23-F82DFFF7A22A}");

class TConstsFrame : public TBookFrame, public ISettingPlugin {
    Q_OBJECT
public:
    TConstsFrame(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);

    static TPluginInfo Info();
    static TBookDescriptor Descriptor();

    using TBookFrame::Frame;
    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem*) override { return Frame(); }

    // The text shown for a row's value (through the display cache).
    QString ValueText(int Row);
    // The names the current row may choose from (read for the row before its list opens).
    QStringList LoadChoices();
    int ValueColumn() const { return 1; }

private:
    QHash<int, QString> FCache;
    QVector<QVariant> FKeys;
    QStringList FNames;
};
