#pragma once
// The shift's figures for the accounting system: the document "DataPaket" with the shift's
// header and thirteen sections, each the rows of one fixed statement on the shift.
// Numbers are written in the general form with the regional decimal separator (as many
// decimals as the exact value has, no thousands); dates as the short date and long time.
#include "platform/xml/XmlDocument.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class Database;

class TShiftExportBuilder {
public:
    explicit TShiftExportBuilder(::Database* Db);
    // Builds the document of shift SessionID; OnSection is called after each section is begun.
    // A failing statement raises (the caller reports it).
    lovir::XmlDocument Build(int SessionID, const std::function<void()>& OnSection = {});
    // The section elements and their row elements, in document order.
    static const QStringList& SectionNames();
    static const QStringList& RowNames();
    // A column value as the document writes it.
    static QString ValueText(const QVariant& Value);

private:
    ::Database* FDb;
};
