/*
 * Fills a help dialog with the keyboard reference for the main window and fits it to the screen.
 * The constructor sets the texts of the labels that come with the form, adds two labels of its own
 * to the same vertical layout, turns the line breaks into the kind Qt breaks at, and calls
 * FitToScreen last. FitToScreen measures the finished texts, so a change of text has to come
 * before it.
 */
#include "core/MainHelpFrm.h"

#include "ui_MainHelpFrm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QStringList>
#include <algorithm>

// CustomizeWindowHint switches off the default title bar hints, so just the title and the system
// menu named here are asked for.
THelpMainForm::THelpMainForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_ui(std::make_unique<Ui::THelpMainForm>())
{
    // Must come first: it creates the labels and layouts that the rest of the constructor reaches
    // through m_ui.
    m_ui->setupUi(this);
    // The same pair that the long literals below carry inside them, so one replacement near the
    // end converts joined and literal breaks alike.
    const QString lf = QStringLiteral("\r\n");
    m_ui->NavigationLabel->setText(QStringList{
        QStringLiteral("         Навигация по главному окну управления:"),
        QStringLiteral("Стрелка вверх, стрелка вниз    -  перемещение по панелям колонок;"),
        QStringLiteral("Стрелка влево, стрелка вправо    -  перемещение по панелям рукавов;"),
        QStringLiteral("Цифровые клавиши     -  перемещение на колонку с этим номером  (диапазон 1-12);"),
        QStringLiteral("Ctrl+F1-F12 - перемещение на колонку;"),
        QStringLiteral("Ctrl+Цифровые клавиши - перемещение на рукав, нефтепродукт,  емкость или сквозной номер рукава"),
        QStringLiteral("   (диапазон для рукава 1-4, для нефтепр. 1-9, для емкостей 1-9, свозной номер рукава 1-99);"),
        QStringLiteral("Цифровые клавиши  после клавиши \"Del\"(Decimal доп. клавиатуры) "),
        QStringLiteral("    -  перемещение на рукав, нефтепродукт,  емкость;"),
        QStringLiteral("Ctrl+стрелка влево или вправо - прокрутка панели емкостей;"),
        QStringLiteral("PageUp - PageDown  -  выбор панели управления;"),
    }.join(lf));
    // The empty string in the list becomes a blank line under the heading once the list is joined.
    m_ui->OrderLabel->setText(QStringList{
        QStringLiteral("         Оформление заказа:"),
        QString(),
        QStringLiteral("Enter    - переход в режим ввода заказа и подтверждение ввода заказа;"),
        QStringLiteral("Ctrl       - переключение формата заказа (лит/руб);"),
        QStringLiteral("Shift     - включение/выключение режима \"До полного бака\";"),
        QStringLiteral("Esc      - отмена режима;"),
        QStringLiteral("Пробел         -  стоп/пуск колонки;"),
        QStringLiteral("Ctrl+Пробел  -  прямой пуск колонки;"),
        QStringLiteral("Esc+Shift       -  прямой сброс;"),
        QStringLiteral("Tab               -  перевод заказа с колонки на колонку;"),
    }.join(lf));
    m_ui->MenuKeysLabel->setText(QStringLiteral("         Клавиши дублирования команд меню:\r\n\r\nF1    Вызов подсказки для главного окна управления (данное окно);\r\nF2    Внесения и выплаты по кассе;\r\nF3    Произвольный чек;")
                                 + lf + QStringLiteral("F4    Магазин;"));
    // The menu keys are split over two labels, this one from F5 on; FitToScreen adds the widths of
    // the two, as columns of one row.
    m_ui->FurtherKeysLabel->setText(QStringLiteral("F5    Емкости;\r\nF6    Прием топлива;\r\nF7\r\nF8    Журнал заказов;\r\nF9    Запрос текущего отчета без закрытия смены;\r\nF10  Закончить текущую смену с выводом итогового отчёта;\r\nF11  Журнал событий;\r\nCtrl+E   Очистка окна протоколирования;  \r\nCtrl+Q   Выход из окна управления без закрытия смены;\r\nCtrl+B   Сканер штрих-кодов (товары магазина);\r\nCtrl+G, Ctrl+H   Приходные, расходные накладные;\r\nCtrl+L   Перемещение товара;\r\nCtrl+D, Ctrl+N   Ввод остатков взаиморасчетов, товаров;\r\nCtrl+Alt+D, Ctrl+Alt+N   Отчеты: взаиморасчеты, остатки товаров;\r\nCtrl+Alt+Z, Ctrl+Alt+X   Контрагенты, представители за период;\r\nCtrl+C, Ctrl+A   Копировать, выделить все в окне протоколирования;\r\nAlt+буква   Меню по первой букве;"));
    // A section of lines of our own below the one before it.
    const auto section = [this, &lf](const char* name, const QStringList& lines, QWidget* after) {
        // Content is the label's Qt parent and deletes it, so the pointer returned here does not
        // own it.
        auto* l = new QLabel(lines.join(lf), m_ui->Content);
        l->setObjectName(QLatin1String(name));
        // With the label to follow at index 1, the new one goes in at 2. If that label were not in
        // this layout, indexOf would give -1 and the new one would land at the top.
        m_ui->verticalLayout->insertWidget(m_ui->verticalLayout->indexOf(after) + 1, l);
        return l;
    };
    // What the demo station's kinds are paid with: a coupon its mask takes, the cards its
    // emulators hold.
    m_payLabel = section("PaymentLabel", {
        QStringLiteral("         Оплата заказа:"),
        QStringLiteral("F1-F12 - вид оплаты по порядку в списке;  Tab - поле суммы;  Enter - подтверждение оплаты;"),
        QStringLiteral("Демонстрационная АЗС:  талоны  9210311220301 (АИ-92, 10 л),  9520311220301 (АИ-95, 20 л);"),
        QStringLiteral("    карта ведомости - Ctrl+P;  пластиковая карта - \"Карта 2\" на платежном терминале."),
    }, m_ui->OrderLabel);
    // Placed after m_payLabel, which must therefore already be in the layout.
    m_previewLabel = section("PreviewLabel", {
        QStringLiteral("         Просмотр отчета:"),
        QStringLiteral("PageUp - PageDown  -  предыдущая и следующая страница;  Home - End, Ctrl+Home - Ctrl+End  -  первая и последняя;"),
        QStringLiteral("Ctrl+P  -  печать;  Ctrl+E  -  экспорт (PDF и другие форматы);  Ctrl+S  -  сохранение;  Ctrl+O  -  открытие;"),
        QStringLiteral("Ctrl++ , Ctrl+-  -  крупнее, мельче;  Esc  -  закрыть;"),
    }, m_payLabel);
    // Qt breaks lines on \n only.
    for (QLabel* l : {m_ui->NavigationLabel, m_ui->OrderLabel, m_payLabel, m_previewLabel, m_ui->MenuKeysLabel, m_ui->FurtherKeysLabel})
        l->setText(l->text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    FitToScreen();
}

// Wide enough for the longest line, so that none is cut or wrapped; on a screen too small for
// that the lines wrap, and what is left below scrolls.
void THelpMainForm::FitToScreen()
{
    // The available area leaves out what the desktop reserves, such as a task bar. The fixed
    // rectangle stands in when there is no primary screen.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                           : QRect(0, 0, 1024, 768);
    // Width in pixels of a label's longest line, measured from the text and not from the widget,
    // so the present size and wrapping do not affect it.
    auto natural = [](const QLabel* l) {
        int w = 0;
        for (const QString& line : l->text().split(QLatin1Char('\n'))) w = std::max(w, l->fontMetrics().horizontalAdvance(line));
        return w;
    };
    QLayout* content = m_ui->Content->layout();
    const QMargins m = content->contentsMargins();
    // A negative spacing means keysLayout has no value of its own, so that of the content layout
    // is used.
    const int spacing = m_ui->keysLayout->spacing() < 0 ? content->spacing() : m_ui->keysLayout->spacing();
    // The two key labels count as one row. With widths of 300 and 350 and a spacing of 6 they need
    // 656, so a payment line of 700 would still decide the width.
    int want = std::max({natural(m_ui->NavigationLabel), natural(m_ui->OrderLabel), natural(m_payLabel), natural(m_previewLabel),
                         natural(m_ui->MenuKeysLabel) + spacing + natural(m_ui->FurtherKeysLabel)});
    // A little to spare: the labels' own frames and rounding.
    want += m.left() + m.right() + 8;
    // Before the window system has put a frame round the window both widths are equal, and this
    // gives 0.
    const int frame = frameGeometry().width() - geometry().width();
    // On a screen 1024 wide with no frame known, room is 1008: a want of 900 fits, while 1100 is
    // cut to 1008 and the labels wrap.
    const int room = screen.width() - std::max(frame, 0) - 16;
    const bool fits = want <= room;
    // Wrapping is set before the height is asked for, because the height depends on it.
    for (QLabel* l : {m_ui->NavigationLabel, m_ui->OrderLabel, m_payLabel, m_previewLabel, m_ui->MenuKeysLabel, m_ui->FurtherKeysLabel}) l->setWordWrap(!fits);
    const int width = std::min(want, room);
    // Brings the layout up to date with the new texts and wrapping before it is measured.
    content->activate();
    // Wrapped text grows taller as it gets narrower, so its height has to be asked for at the
    // chosen width; unwrapped text has one height.
    const int tall = fits ? m_ui->Content->sizeHint().height() : content->totalHeightForWidth(width);
    // A screen 768 high allows at most 720.
    resize(width, std::min(tall, screen.height() - 48));
}

// Defined here, where ui_MainHelpFrm.h makes the form's type complete; unique_ptr cannot delete
// the type the header merely forward-declares.
THelpMainForm::~THelpMainForm() = default;
