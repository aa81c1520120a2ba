/*
 * Defines the document for opening settlement balances: its kind record, its data module, its
 * editor and its list form. The editor's grid sends partner and direction entries to
 * TDebtRestDM::UpdateData, and amounts arrive there through AmountUpdateData. UpdateData checks an
 * entry first and only then writes it into the line and posts it. The partner names shown in the
 * grid live in a lookup list shared by the editor and its lines model, refilled whenever the
 * editor is shown.
 */
#include "backoffice/Docs/DebtRestListUnit.h"

#include "core/ErrorUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/ui/DbGrid.h"

#include <QDateTime>

using lovir::Currency;

TTradeDocDM* DebtRestDM = nullptr;

namespace {
// Upper limit of an amount, used both for typed numbers and for the range of the data set field,
// so the two cannot disagree.
const lovir::Currency DebtRestMax = lovir::Currency::fromInt(900000000000000);
}

const TTradeDocKind& DebtRestKind()
{
    // Built on the first call and kept, so callers may hold on to the reference.
    static const TTradeDocKind kind = [] {
        TTradeDocKind k;
        k.PluginGUID = QStringLiteral("{85C82308-AE75-44CE-911C-8197ABACF8F6}");
        k.PluginName = QStringLiteral("OutBill form plugin");
        k.PluginDescription = QStringLiteral("Модуль остатков взаиморасчетов.");
        k.RefusalText = QStringLiteral("Ввод остатков взаиморасчетов.");
        k.ListCaption = QStringLiteral("Ввод остатков взаиморасчетов");
        k.PrintTitle = QStringLiteral("Реестр ввода остатков взаиморасчетов");
        k.EditCaptionSaved = QStringLiteral("Ввод остатков взаиморасчетов (сохранено)");
        k.EditCaptionChanged = QStringLiteral("Ввод остатков взаиморасчетов (изменено)");
        k.NumberLabel = QStringLiteral("Ввод остатков взаиморасчетов №");
        k.ListDescriptionNo = 18;
        k.EditDescriptionNo = 19;
        k.IniSection = QStringLiteral("DebtRest");
        k.LayoutFile = QStringLiteral("ini\\DebtRest.ini");
        k.PrintTemplate = QStringLiteral("ReportPatterns\\BackOffice\\DebtRest.fr3");
        k.PrintTitleName = QStringLiteral("Ввод остатков взаиморасчетов");
        k.PrintHeaderName = QStringLiteral("HDataRepSet");
        k.PrintLinesName = QStringLiteral("DDataRepSet");
        k.DocTypeID = 8;
        k.HeaderTable = QStringLiteral("cmDebtRestH");
        k.LinesTable = QStringLiteral("cmDebtRestD");
        k.HeaderKey = QStringLiteral("DebtRestHID");
        k.LinesKey = QStringLiteral("DebtRestDID");
        k.HeaderGenerator = QStringLiteral("cmGenDebtRestHID");
        k.LinesGenerator = QStringLiteral("cmGenDebtRestDID");
        // the program gives a new document its number itself
        k.HeaderInsertFields = {k.HeaderKey, "NDoc", "DateDoc", "Rem"};
        // The number is known from the start, so inserting and updating write the same fields,
        // unlike the acts, whose insert leaves NDoc out.
        k.HeaderUpdateFields = k.HeaderInsertFields;
        k.LineFields = {k.LinesKey, k.HeaderKey, "PartnerID", "IsCredit", "Amount"};
        k.HeaderSelect = QStringLiteral(R"(SELECT h."DebtRestHID", h."NDoc", h."DateDoc", h."Rem" FROM "cmDebtRestH" h)");
        k.HeaderGroupBy = QStringLiteral(R"(ORDER BY h."DateDoc")");
        // The LEFT JOIN keeps a line whose partner is no longer in the directory; its two name
        // fields are then null.
        k.LinesSelect = QStringLiteral(
            R"(SELECT d."DebtRestDID", d."DebtRestHID", d."PartnerID", d."IsCredit", d."Amount",
  p."Name" AS "PartnerName", p."FullName" AS "PartnerFullName"
FROM "cmDebtRestD" d LEFT JOIN "dcPartners" p ON p."PartnerID" = d."PartnerID")");
        k.ListColumns = {{QStringLiteral("NDoc"), QStringLiteral("№"), 60},
                         {QStringLiteral("DateDoc"), QStringLiteral("Дата"), 130}};
        // Covers both list columns, NDoc and DateDoc.
        k.FilterColumns = 2;
        k.LineColumns = {{QStringLiteral("PartnerID"), QStringLiteral("Контрагент"), 260},
                         {QStringLiteral("IsCredit"), QStringLiteral("Тип"), 110},
                         {QStringLiteral("Amount"), QStringLiteral("Сумма"), 110}};
        k.ValidatedFields = {"NDoc", "DateDoc"};
        k.MoneyFields = {"Amount"};
        k.EmptyNumberRefused = true;
        k.SetTitleOnShow = false;
        k.OpenWhileShown = true;
        k.HasPartner = false;
        k.HasPrice = false;
        k.StorageField.clear();
        // A new document starts with the current date and time and the number 1.
        k.NewDocument = [](TTradeDocDM&, DataSet& H) {
            H.setFieldValue(QStringLiteral("DateDoc"), QDateTime::currentDateTime());
            H.setFieldValue(QStringLiteral("NDoc"), 1);
        };
        return k;
    }();
    return kind;
}

const QStringList& TDebtRestDM::DirectionTexts()
{
    // The position of a text is the value stored in IsCredit, 0 for the first and 1 for the
    // second. Reordering them would change the meaning of saved lines. UpdateData, the grid's
    // lookup and its pick list all depend on this order.
    static const QStringList texts = {QStringLiteral("Наш долг"), QStringLiteral("Нам должны")};
    return texts;
}

TDebtRestDM::TDebtRestDM(::Database* Db) : TTradeDocDM(DebtRestKind(), Db)
{
    // The range, from zero to DebtRestMax, is set on the field itself, so it does not depend on
    // the check UpdateData makes on typed text.
    DDataSet->setFieldRange(QStringLiteral("Amount"), Currency(), DebtRestMax);
}

TTradeDocEditForm* TDebtRestDM::CreateEditor() { return new TDebtRestEditForm(this); }

void TDebtRestDM::AmountUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    // Amount joins the other two columns here, so the same edit checks and the same posting apply
    // to it.
    UpdateData(QStringLiteral("Amount"), Text, Value, Handled);
}

void TDebtRestDM::UpdateData(const QString& Field, const QString& Text, const QVariant& Value, bool& Handled)
{
    // Set before any check, so an entry that is ignored or refused also counts as handled.
    Handled = true;
    // A document open for viewing, or a data set that does not allow editing, leaves the line as
    // it is.
    if (FInView || !DDataSet->allows(DataSet::OpEdit)) return;
    if (OnDocChange) OnDocChange();
    LineChange("TDebtRestEditForm.UpdateData", "7D0C2C10", [&] {
        // The new value is worked out completely before EditLine. Each refusal throws EAbort ahead
        // of that call, so a refused entry never leaves a line half changed.
        QVariant v;
        if (Field == QLatin1String("Amount")) {
            v = QVariant::fromValue(TradeDocNumber(QStringLiteral("Сумма"), Text, Value, DebtRestMax));
        } else if (Field == QLatin1String("IsCredit")) {
            // The direction is looked for in three ways: the typed text as one of the two names, a
            // non-string value as the number itself, and last the value's text as a name. "Нам
            // должны" gives 1, and an integer 0 with no text gives 0. A string "1" is not taken as
            // a number, so it matches neither name and is refused.
            int index = DirectionTexts().indexOf(Text.trimmed());
            if (index < 0 && Value.isValid() && Value.typeId() != QMetaType::QString) index = Value.toInt();
            if (index < 0 && Value.isValid()) index = DirectionTexts().indexOf(Value.toString().trimmed());
            // Catches both the -1 of a failed search and a number outside the two directions, such
            // as 5.
            if (index != 0 && index != 1) throw EAbort();
            v = index;
        } else if (Field == QLatin1String("PartnerID")) {
            bool ok = false;
            // The grid's value wins over the text; the text counts only when the value is missing
            // or null, and it must then be a whole number.
            const int partner = (Value.isValid() && !Value.isNull() ? Value : QVariant(Text)).toInt(&ok);
            // Besides checking that the partner exists, locate leaves PartnerDataSet on its row,
            // from which the names are copied below.
            if (!ok || !PartnerDataSet->locate(QStringLiteral("PartnerID"), partner)) throw EAbort();
            v = partner;
        } else {
            throw EAbort();
        }
        EditLine();
        DDataSet->setFieldValue(Field, v);
        // The name fields come from the join in LinesSelect, so changing PartnerID alone would
        // leave the previous partner's names in the line.
        if (Field == QLatin1String("PartnerID")) {
            DDataSet->setFieldValue(QStringLiteral("PartnerName"), PartnerDataSet->fieldByName(QStringLiteral("Name")));
            DDataSet->setFieldValue(QStringLiteral("PartnerFullName"), PartnerDataSet->fieldByName(QStringLiteral("FullName")));
        }
        DDataSet->post();
    });
}

TDebtRestEditForm::TDebtRestEditForm(TDebtRestDM* DM, QWidget* Parent)
    : TTradeDocEditForm(DM, Parent), FDebtDM(DM), FPartners(std::make_shared<LookupList>())
{
    lovir::DbGrid* grid = LinesGrid();
    const int partner = ColumnOf(QStringLiteral("PartnerID")), direction = ColumnOf(QStringLiteral("IsCredit"));
    grid->setFooterText(partner, QStringLiteral("Итого"));
    // The model receives the still empty list here. LoadPartners later changes the contents of
    // this same object, so the model needs no new pointer.
    LinesModel()->setColumnLookup(QStringLiteral("PartnerID"), FPartners);
    auto directions = std::make_shared<LookupList>();
    // Keys and texts are matched by position: key 0 goes with the first direction text and key 1
    // with the second.
    directions->keys = {0, 1};
    directions->texts = TDebtRestDM::DirectionTexts();
    LinesModel()->setColumnLookup(QStringLiteral("IsCredit"), directions);
    grid->setPickList(direction, TDebtRestDM::DirectionTexts());
    // Amount is left out of this loop because its entries come through AmountUpdateData. Each
    // handler copies the field name, since the loop variable is gone when the handler runs.
    for (const char* f : {"PartnerID", "IsCredit"}) {
        const QString field = QString::fromLatin1(f);
        grid->setUpdateHandler(ColumnOf(field), [dm = FDebtDM, field](const QString& t, const QVariant& v, bool& h) {
            dm->UpdateData(field, t, v, h);
        });
    }
}

void TDebtRestEditForm::LoadPartners()
{
    DataSet* p = FDebtDM->PartnerDataSet;
    // Filled apart and then assigned as a whole, so a failure halfway leaves the old names in
    // place. A closed partner data set gives an empty list.
    LookupList fresh;
    if (p->isOpen()) {
        for (int r = 0; r < p->recordCount(); ++r) {
            fresh.keys << p->value(r, p->fieldIndex(QStringLiteral("PartnerID")));
            fresh.texts << p->value(r, p->fieldIndex(QStringLiteral("Name"))).toString();
        }
    }
    *FPartners = fresh;
}

void TDebtRestEditForm::showEvent(QShowEvent* e)
{
    // The names are loaded before the base class handles the event. A failure is reported and the
    // editor still opens, with the list it had before.
    try {
        LoadPartners();
    } catch (...) {
        ShowError(ErrorMsg("TDebtRestEditForm.FormShow", "7D0C2C11"));
    }
    TTradeDocEditForm::showEvent(e);
}

TDebtRestListForm::TDebtRestListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TTradeDocListForm(DebtRestKind(), DebtRestDM, std::move(Manager), FreeOnRelease)
{
    Init();
}
