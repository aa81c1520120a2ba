// Message boxes and file dialogs speak Russian, whatever the desktop's language.
#include "platform/ui/MessageBox.h"

#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace lovir;

namespace {

MsgButton ButtonOf(QAbstractButton* b)
{
    return b ? static_cast<MsgButton>(b->property("lovirButton").toUInt()) : NoButton;
}

struct RussianLocale {
    QLocale before;
    RussianLocale() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    ~RussianLocale() { QLocale::setDefault(before); }
};

} // namespace

TEST(MessageBox, RealBoxesCarryRussianCaptions)
{
    RussianLocale ru;
    InstallQtTranslation();
    struct Case {
        MsgButtons buttons;
        MsgButton defaultButton;
        QList<QPair<MsgButton, QString>> captions;
        MsgButton escape;   // what closing the box answers
    };
    const Case cases[] = {
        {Ok, NoButton, {{Ok, "ОК"}}, Ok},
        {Ok | Cancel, Ok, {{Ok, "ОК"}, {Cancel, "Отмена"}}, Cancel},
        {Yes | No, No, {{Yes, "Да"}, {No, "Нет"}}, No},
        {Yes | No | Cancel, Yes, {{Yes, "Да"}, {No, "Нет"}, {Cancel, "Отмена"}}, Cancel},
        {Retry | Cancel, Retry, {{Retry, "Повторить"}, {Cancel, "Отмена"}}, Cancel},
        {Abort | Retry | Ignore, Retry, {{Abort, "Прервать"}, {Retry, "Повторить"}, {Ignore, "Пропустить"}}, Abort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        const MessageRequest req{QStringLiteral("Строка 1\rСтрока 2"), QStringLiteral("Вопрос"), MsgIcon::Question, c.buttons,
                                 c.defaultButton};
        std::unique_ptr<QMessageBox> box = CreateMessageBox(req);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Вопрос"));
        EXPECT_EQ(box->text(), QStringLiteral("Строка 1\nСтрока 2"));
        ASSERT_EQ(box->buttons().size(), c.captions.size());
        for (const auto& [button, caption] : c.captions) {
            QAbstractButton* b = nullptr;
            for (QAbstractButton* each : box->buttons())
                if (ButtonOf(each) == button) b = each;
            ASSERT_NE(b, nullptr) << button;
            EXPECT_EQ(b->text(), caption);
        }
        EXPECT_EQ(ButtonOf(box->escapeButton()), c.escape);
        if (c.defaultButton != NoButton) EXPECT_EQ(ButtonOf(box->defaultButton()), c.defaultButton);
    }
}

TEST(MessageBox, FileDialogsSpeakRussian)
{
    RussianLocale ru;
    ASSERT_TRUE(InstallQtTranslation()) << "Qt's Russian translation is not installed";
    QFileDialog dlg(nullptr, QStringLiteral("Выберите файл"), QDir::tempPath());
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dlg.labelText(QFileDialog::LookIn), QStringLiteral("Перейти к:"));
    EXPECT_EQ(dlg.labelText(QFileDialog::FileType), QStringLiteral("Типы файлов:"));
    EXPECT_EQ(dlg.labelText(QFileDialog::Reject), QStringLiteral("Отмена"));
    EXPECT_EQ(QMessageBox::tr("Show Details..."), QStringLiteral("Показать подробности..."));
}
