// What an operator types or pastes into the text fields of real pages: quotes, Cyrillic,
// control characters, a 10 KB paste and characters the database's code page lacks. Each is
// stored as typed, or refused with a message that names the field, and the row stays as it was;
// never a crash, never the server's own error text.
#include "tests/books/BooksFixture.h"

#include "core/AZSInfoFr.h"
#include "core/PluginSDKUnit.h"
#include "core/UsersSettingFr.h"
#include "forecourt/FuelsSettingFr.h"
#include "platform/db/DataSetModel.h"
#include "platform/sys/OperatorText.h"
#include "platform/sys/Win1251.h"
#include "platform/xml/XmlDocument.h"
#include "shifts/ExportUnit.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTableView>

namespace {

using Store = std::function<void(const QString&)>;
using Read = std::function<QVariant()>;

struct Field {
    const char* page;
    int length;     // characters the column holds
    int editorLength;   // characters the editor takes (a paste is cut there); 0: no limit
    bool silent;        // the page's rules abandon a refused edit without a word (a control character is still named)
    Store enter;    // types the text where the operator does and stores it as the page does
    Read stored;    // the column as another workplace reads it
};

// Pastes text into a line edit over what it held, as Ctrl+V does.
void Paste(QLineEdit* edit, const QString& text)
{
    QApplication::clipboard()->setText(text);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

class OperatorText : public BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // every box is answered "no": no error report is saved
        lovir::UiResponder r;
        r.message = [](const lovir::MessageRequest& m) {
            return m.buttons & lovir::No ? lovir::No : lovir::Ok;
        };
        lovir::SetUiResponder(r);
    }
    std::shared_ptr<ISettingPlugin> Setting(const char* guid)
    {
        return std::dynamic_pointer_cast<ISettingPlugin>(PluginManager->PluginByID(QString::fromLatin1(guid), true));
    }
};

// Whether the text fits a column of this many characters as the server judges it (blanks past
// the end dropped), and has only characters windows-1251 has.
bool Fits(const QString& text, int length)
{
    QString kept = text;
    while (kept.size() > length && kept.endsWith(QLatin1Char(' '))) kept.chop(1);
    return kept.toUcs4().size() <= length;
}
// The first character of the text that windows-1251 lacks; empty when none.
QString Foreign(const QString& text)
{
    for (const uint c : text.toUcs4())
        if (!lovir::Win1251Has(char32_t(c))) {
            const char32_t x = c;
            return QString::fromUcs4(&x, 1);
        }
    return {};
}

} // namespace

TEST_F(OperatorText, EveryFieldStoresWhatFitsAndRefusesTheRestByName)
{
    // the station page: the firm's name by a plain statement, the station's name by the
    // configuration data set
    auto station = Setting(AZSInfoPluginGUID);
    auto* stationPage = qobject_cast<TAZSInfoFrame*>(station->Frame(nullptr));
    ASSERT_NE(stationPage, nullptr);
    auto apply = [station] { std::dynamic_pointer_cast<ISettingApply>(station)->Apply(true); };

    auto users = Setting(UsersPluginGUID);
    auto* usersPage = qobject_cast<TUsersSettingFrame*>(users->Frame(nullptr));
    ASSERT_NE(usersPage, nullptr);
    const int cashier = AddUser(QStringLiteral("Кассир"));
    usersPage->OpenUsers();

    auto fuels = Setting(FuelsSettingPluginGUID);
    auto* fuelsPage = qobject_cast<TFuelsSettingFrame*>(fuels->Frame(nullptr));
    ASSERT_NE(fuelsPage, nullptr);
    // the settings window's part: the page placed in a host and shown
    QWidget host;
    fuelsPage->setParent(&host);
    host.show();
    const QVariant fuelID = Fresh(QStringLiteral(R"(SELECT MIN("FuelID") FROM "dcFuels")"));

    auto partners = Open(PartnerBookGUID);
    auto goods = Open(ItemBookGUID);
    ASSERT_TRUE(partners && goods);

    auto cellOf = [](QTableView* grid, int row, const QString& field) {
        auto* model = static_cast<DataSetModel*>(grid->model());
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->fieldAt(c) == field) return model->index(row, c);
        return QModelIndex();
    };

    // A name typed into a reference book's list, on the row of the key given.
    auto nameInBook = [&](auto book, const char* keyField, int key) {
        return [&, book, keyField, key](const QString& t) {
            ASSERT_TRUE(book->Data()->locate(QString::fromLatin1(keyField), key));
            Type(book->List(), QStringLiteral("Name"), t);
            book->List()->PostPending();
            if (book->Data()->isEditing()) book->Data()->cancel();
        };
    };

    const Field fields[] = {
        {"firm name", 50, stationPage->FirmName_edt->maxLength(), false,
         [&](const QString& t) { Paste(stationPage->FirmName_edt, t); apply(); },
         [&] { return Fresh(QStringLiteral(R"(SELECT "Name" FROM "dcFirms" WHERE "FirmID" = 1)")); }},
        {"station name", 255, stationPage->AZSName_edt->maxLength(), false,
         [&](const QString& t) {
             stationPage->FirmName_edt->setText(Fresh(QStringLiteral(R"(SELECT "Name" FROM "dcFirms" WHERE "FirmID" = 1)")).toString());
             Paste(stationPage->AZSName_edt, t);
             apply();
         },
         [&] { return Fresh(QStringLiteral(R"(SELECT "StringValue" FROM "ProgConfig" WHERE "Name" = 'AZSName')")); }},
        {"operator login", 50, usersPage->findChild<QLineEdit*>(QStringLiteral("LoginEdit"))->maxLength(), false,
         [&](const QString& t) {
             usersPage->SelectUser(cashier);
             Paste(usersPage->findChild<QLineEdit*>(QStringLiteral("LoginEdit")), t);
             if (!usersPage->PostUser()) usersPage->OpenUsers();   // a refused edit is dropped
         },
         [&] { return Fresh(QStringLiteral(R"(SELECT "Login" FROM "sysUsers" WHERE "UserID" = :id)"), {{"id", cashier}}); }},
        {"fuel name", 7, 0, false,
         [&](const QString& t) {
             ASSERT_TRUE(fuelsPage->Fuels().locate(QStringLiteral("FuelID"), fuelID));
             const QModelIndex cell = cellOf(fuelsPage->Fuels_grd, fuelsPage->Fuels().currentRow(), QStringLiteral("Name"));
             fuelsPage->Fuels_grd->model()->setData(cell, t);
             if (!fuelsPage->PostClick()) fuelsPage->CancelClick();
         },
         [&] { return Fresh(QStringLiteral(R"(SELECT "Name" FROM "dcFuels" WHERE "FuelID" = :id)"), {{"id", fuelID}}); }},
        {"partner name", 50, 0, true,
         nameInBook(partners, "PartnerID", 2),
         [&] { return Fresh(QStringLiteral(R"(SELECT "Name" FROM "dcPartners" WHERE "PartnerID" = 2)")); }},
        {"goods name", 50, 0, false,
         nameInBook(goods, "ItemID", 1),
         [&] { return Fresh(QStringLiteral(R"(SELECT "Name" FROM "dcItems" WHERE "ItemID" = 1)")); }},
    };
    const QString inputs[] = {
        QStringLiteral("O'Нил \"Ё\""),
        QStringLiteral("А\tБ\x01"),
        QStringLiteral("\x1b[0m"),
        QStringLiteral("'); DROP TABLE \"dcPartners\"; --"),
        QStringLiteral("Ы").repeated(1000),
        QStringLiteral("Ы").repeated(10 * 1024),
        QStringLiteral("10₽"),
        QStringLiteral("ок✓"),
        QStringLiteral("😀"),
        QStringLiteral("中"),
    };
    struct GiveBack {
        QWidget* page;
        ~GiveBack() { page->setParent(nullptr); }
    } giveBack{fuelsPage};
    // the server's own words, and the journal refusing the event that tells of the refusal
    const QStringList failureWords{QStringLiteral("transliterate"), QStringLiteral("truncation"), QStringLiteral("arithmetic"),
                                   QStringLiteral("SQL"), QStringLiteral("Ошибка вставки в таблицу событий")};
    for (const Field& f : fields) {
        for (const QString& input : inputs) {
            SCOPED_TRACE(std::string(f.page) + ": " + input.left(12).toStdString());
            const QVariant before = f.stored();
            lovir::ClearShownMessages();
            f.enter(input);
            const QList<lovir::MessageRequest> shown = lovir::ShownMessages();
            QStringList texts;
            for (const auto& m : shown) texts << m.text;
            for (const QString& w : failureWords)
                EXPECT_FALSE(texts.join('\n').contains(w, Qt::CaseInsensitive)) << texts.join('\n').toStdString();
            // a line edit's own limit cuts a paste, as the operator sees at once
            const QString typed = f.editorLength > 0 ? input.left(f.editorLength) : input;
            const bool fits = Fits(typed, f.length);
            const QString control = lovir::ControlCharacterIn(typed);
            if (fits && Foreign(typed).isEmpty() && control.isEmpty()) {
                EXPECT_EQ(f.stored().toString(), typed);
                EXPECT_TRUE(texts.isEmpty()) << texts.join('\n').toStdString();
                continue;
            }
            EXPECT_EQ(f.stored(), before);
            if (f.silent && control.isEmpty()) {
                EXPECT_TRUE(texts.isEmpty()) << texts.join('\n').toStdString();
                continue;
            }
            ASSERT_FALSE(texts.isEmpty()) << "refused without a word";
            const QString reason = !control.isEmpty() ? QStringLiteral("содержит ") + control
                                   : fits             ? QStringLiteral("содержит символ «%1»").arg(Foreign(typed))
                                                      : QStringLiteral("длиннее %1 символов").arg(f.length);
            EXPECT_TRUE(texts.join('\n').contains(reason)) << texts.join('\n').toStdString();
        }
    }
}

// What the fields take is exported as it was stored: the export parses with a standard XML
// parser, and reading it back gives the stored text.
TEST_F(OperatorText, AnExportOfStoredTextParsesAndReadsBackTheSame)
{
    const QString names[] = {
        QStringLiteral("O'Нил \"Ё\" <&> ]]>"),
        QStringLiteral("'); DROP TABLE \"dcPartners\"; --"),
        QStringLiteral("А\tБ"),
        QStringLiteral("строка\rвторая\r\nтретья"),
    };
    QTemporaryDir dir;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        Query::executeOnce(CommonDM->Database, QStringLiteral(R"(UPDATE "dcPartners" SET "Name" = :N WHERE "PartnerID" = 2)"),
                           {{QStringLiteral("N"), name}});
        ASSERT_EQ(Fresh(QStringLiteral(R"(SELECT "Name" FROM "dcPartners" WHERE "PartnerID" = 2)")).toString(), name);
        ASSERT_TRUE(dataexport::CreateExportDocument());
        dataexport::ExportObject(8, 2, name);
        const QString file = dir.filePath(QStringLiteral("export.xml"));
        ASSERT_TRUE(dataexport::SaveExportDocument(file));
        QProcess lint;
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
        ASSERT_TRUE(lint.waitForFinished(30000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
        lovir::XmlDocument back;
        back.loadFile(file);
        // the partner's row and the object's name carry the text as stored
        int found = 0;
        std::function<void(const lovir::XmlElement&)> walk = [&](const lovir::XmlElement& e) {
            for (const QString& a : {QStringLiteral("Name"), QStringLiteral("ObjectName")})
                if (e.attribute(a) == name) ++found;
            for (lovir::XmlElement c = e.firstChildElement(QString()); !c.isNull(); c = c.nextSiblingElement(QString())) walk(c);
        };
        walk(back.root());
        EXPECT_GE(found, 1);
    }
}
