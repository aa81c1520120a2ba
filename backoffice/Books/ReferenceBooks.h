#pragma once
// The descriptors of the reference books that are plain grids over one table: firms, storages,
// VAT rates, units, goods groups, price categories and partners.
#include "backoffice/Books/BookFrame.h"
#include "platform/sys/FieldRange.h"

inline const QString FirmBookGUID = QStringLiteral("{7C3C8D56-3925-4DFF-AC81-4B6C43CC9157}");
inline const QString StorageBookGUID = QStringLiteral("{3BBDED7C-C3A9-40B7-B039-0C04494389AA}");
inline const QString NdsBookGUID = QStringLiteral("{4F6DC993-55CC-4143-90AC-552C866CCBA4}");
inline const QString UnitsBookGUID = QStringLiteral("{586FF75F-09B5-499A-A508-4C0F2B473982}");
inline const QString ItemGroupsBookGUID = QStringLiteral("{E8227C54-489C-4DF3-BBCE-A4857D4AA5EF}");
inline const QString PriceBookGUID = QStringLiteral("{2E26FB7F-073A-4042-9C59-3B7F4565CF6F}");
inline const QString ItemBookGUID = QStringLiteral("{A165F5D2-59CB-48C6-86DF-C5A32DB6C1E8}");
inline const QString PartnerBookGUID = QStringLiteral("{D7D36DF5-0559-4AF2-BD3A-1906F998D84B}");

// The partner no book may change.
inline constexpr int FixedPartnerID = 36;

TBookDescriptor FirmBook();
TBookDescriptor StorageBook();
TBookDescriptor NdsBook();
TBookDescriptor UnitsBook();
TBookDescriptor ItemGroupsBook();
TBookDescriptor PriceBook();
TBookDescriptor PartnerBook();

// A book's plug-in names and its table; the key's generator is "dcGen" and the key's name.
TBookDescriptor Book(const char* ClassName, const QString& PluginName, const QString& GUID, const QString& Description,
                     const QString& Section, int DescriptionNumber, const QString& Table, const QString& KeyField);

// A number typed with ',' or '.' into a field of that range; a refused one is said (the field
// and its range) and abandoned.
TCellAnswer NumberCell(const QString& Text, QVariant& Value, const lovir::FieldRange& Range);

// The books' columns: a plain one (names wider), a lookup list by its SQL, a number cell.
TBookColumn Col(const QString& Field, const QString& Title, bool AtOnce = false);
TBookColumn Lookup(const QString& Field, const QString& Title, const QString& Sql, bool AtOnce);
// A number column; its range is named by the lower part of the title.
// Abs: a typed minus makes the value its size (the goods' numbers are sizes).
TBookColumn Number(const QString& Field, const QString& Title, bool AtOnce, lovir::Currency Min, lovir::Currency Max, int Decimals,
                   bool ZeroAllowed = true, bool Abs = false);
