#pragma once
// The note of an order cut short, as the store writes it and the restart reads it (see
// PumpStore.cpp for its form): beside the program in UnfinishedFile and with the order's marks.
#include "PumpStore.h"

#include <QString>
#include <QStringList>

namespace OrderNote {

extern const QString UnfinishedFile, UnfinishedSection;
extern const QString PaidState, PrintedState, FoundState, AfterState, DueState, ReturnState, CreditState,
    ResaleState, BookedState;

// The states of a note the dispenser's counter settles.
bool SoldState(const QString& State);
QString StateOf(TPrintedOrder::TSale Sale);
// The note of an order sold before delivery (or due to be), in the given state.
void WriteSoldNote(const TPrintedOrder& P, const QString& State);
// The note in the file alone (journalled when it cannot be written).
bool WriteNoteFile(int OrderID, const QString& Value, int OrderNum);
// A note's fields read back, and whether a sold one's read as one.
TPrintedOrder PrintedOf(int OrderID, const QStringList& V);
bool SoundPrinted(const QStringList& V);

// The order as the journal and the operator are told of it.
QString Money2(lovir::Currency C);
QString HeadOf(int OrderNum, int PumpNum);
void Journal(const QString& Text);

} // namespace OrderNote
