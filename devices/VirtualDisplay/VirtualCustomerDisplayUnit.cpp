/*
 * Shows a customer display of two lines by twenty characters in a Qt panel. The device keeps a
 * layout table; Display takes key=value lines, places the values by that table in a
 * forty-character buffer and passes it to the panel, which stores cells and copies them to labels.
 * Each Display or Clean restarts a countdown, and when it runs out Suspend starts two marquees
 * that scroll until the next Display or Clean. Options and SetOptions carry table and stand-by
 * settings as text. The colour map and the settings editor are derived from the table, so they are
 * renewed after it is replaced.
 */
#include "VirtualCustomerDisplayUnit.h"

#include "core/GUIDInfo.h"
#include "devices/VirtualDisplay/VirtualCustomerDisplayEditor.h"
#include "platform/sys/Win1251.h"

#include <QFont>
#include <QLabel>
#include <algorithm>
#include <stdexcept>

namespace {

// Both prefixes end with a dot because DisplayFault appends the method name directly.
const char* const Unit = "VirtualCustomerDisplayUnit.TVirtualCustomerDisplayFrame.";
const char* const PanelUnit = "VirtualCustomerDisplayCtrlFrame.TVirtualCustomerDisplayCtrlFrm.";

void DisplayFault(const char* unit, const char* method, const char* code)
{
    const QByteArray where = QByteArray(unit) + method;
    ReportDeviceFault(where.constData(), code);
}

// The keys of the value rows 1..8 (row 7, the change, has none).
const char* const RowKeys[8] = {"Name", "Price", "Quantity", "Amount", "Pump", "EncashedAmount", nullptr, "OrderType"};
// The same as views, so that a line's key is told from the others by its length first.
const std::array<QLatin1StringView, 8> RowKeyViews = [] {
    std::array<QLatin1StringView, 8> views;
    // The entry without a key stays an empty view, so a reader must test RowKeys[k] before
    // comparing with it.
    for (int k = 0; k < 8; ++k)
        if (RowKeys[k]) views[k] = QLatin1StringView(RowKeys[k]);
    return views;
}();

// Largest table the options may ask for; a larger count is a damaged text.
constexpr int MaxParamCount = 1000;

// Throws on a missing key or a text that is not a whole number, blanks around it aside. SetOptions
// relies on this to give up before it has changed a member.
int ReadInt(const QMap<QString, QString>& values, const QString& key)
{
    auto it = values.constFind(key);
    if (it == values.constEnd()) throw std::runtime_error(("нет параметра " + key).toStdString());
    bool ok = false;
    const int v = it->trimmed().toInt(&ok);
    if (!ok) throw std::runtime_error(("параметр " + key + " не число: " + *it).toStdString());
    return v;
}

} // namespace

// ---------------------------------------------------------------- panel

TVirtualCustomerDisplayCtrlFrm::TVirtualCustomerDisplayCtrlFrm(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("VirtualCustomerDisplayCtrlFrm"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setMinimumSize(336, 58);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    // The cells take their face and colours from one holder, set once instead of on each of the
    // forty at every start.
    auto* cells = new QWidget(this);
    cells->setObjectName(QStringLiteral("Cells"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(16);
    font.setBold(true);
    cells->setFont(font);
    QPalette lp = cells->palette();
    lp.setColor(QPalette::Window, Qt::black);
    lp.setColor(QPalette::WindowText, QColor(0, 0xFF, 0));
    cells->setPalette(lp);
    // The holder must reach past the last label: its right edge is 8 + 16 * 19 + 15 = 327 of 328
    // and its bottom edge 29 + 20 = 49.
    cells->setGeometry(0, 0, 8 + 16 * 20, 29 + 20);
    for (int i = 0; i < 40; ++i) {
        auto* l = new QLabel(cells);
        l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        // Twenty labels to a line, 16 pixels apart and 15 wide, which leaves a one-pixel gap.
        // Label 24 has i = 23, so it stands at x = 8 + 16 * 3 = 56 on the lower line.
        l->setGeometry(8 + 16 * (i % 20), i < 20 ? 8 : 29, 15, 20);
        l->setAlignment(Qt::AlignCenter);
        // The label must fill its own background for the black inherited from the holder to show;
        // the holder does not fill, so the panel's grey shows in the gaps.
        l->setAutoFillBackground(true);
        m_labels[i] = l;
    }
    // Single shot with a zero interval: it fires once, when control is back in the event loop, and
    // so joins several texts into one repaint.
    m_sync.setSingleShot(true);
    m_sync.setInterval(0);
    connect(&m_sync, &QTimer::timeout, this, [this] { DisplRenew(); });
    // Starting values only; StartStandBy replaces them with the device's settings before it starts
    // a line.
    m_step[0].setInterval(100);
    m_step[1].setInterval(100);
    m_pause[0].setInterval(3000);
    m_pause[1].setInterval(3000);
    for (int line = 1; line <= 2; ++line) {
        connect(&m_step[line - 1], &QTimer::timeout, this, [this, line] { Step(line); });
        connect(&m_pause[line - 1], &QTimer::timeout, this, [this, line] { PauseTick(line); });
    }
}

void TVirtualCustomerDisplayCtrlFrm::Clear()
{
    // The timers stop first, so that no marquee step writes into the cells after they are emptied.
    for (auto& t : m_step) t.stop();
    for (auto& t : m_pause) t.stop();
    for (auto& row : m_cells)
        for (QString& c : row) c.clear();
    DisplRenew();
}

void TVirtualCustomerDisplayCtrlFrm::DisplRenew()
{
    // The labels are about to take the current cells, so a refresh still waiting from DisplText
    // has nothing left to do.
    m_sync.stop();
    // Index 25 is row 1, column 5, both counted from zero.
    for (int i = 0; i < 40; ++i) m_labels[i]->setText(m_cells[i / 20][i % 20]);
    // A step repaints later; it never runs the event loop itself.
    update();
}

void TVirtualCustomerDisplayCtrlFrm::DisplText(const QString& Text)
{
    // A sale sends a text before and after each change of its lines: the cells take every
    // text at once, the labels only what stands when the event loop next runs.
    for (auto& t : m_step) t.stop();
    // A running marquee would shift the new text away, so the pause timers must stop too: a pause
    // that ends starts the steps again.
    for (auto& t : m_pause) t.stop();
    for (int i = 0; i < 40; ++i) {
        QString& cell = m_cells[i / 20][i % 20];
        // Cells that already hold the right character are skipped, so repeating a text starts no
        // refresh. Positions past the end of a short text are emptied, and characters past the
        // fortieth are ignored.
        if (i < Text.size() ? cell.size() == 1 && cell.at(0) == Text.at(i) : cell.isEmpty()) continue;
        cell = i < Text.size() ? QString(Text.at(i)) : QString();
        if (!m_sync.isActive()) m_sync.start();
    }
}

void TVirtualCustomerDisplayCtrlFrm::SetStepInterval(int Line, int Ms)
{
    // Line must be 1 or 2 here and in the other methods that take it, as it indexes the arrays
    // without a check.
    m_step[Line - 1].setInterval(Ms);
}

void TVirtualCustomerDisplayCtrlFrm::SetPauseInterval(int Line, int Ms)
{
    m_pause[Line - 1].setInterval(Ms);
}

void TVirtualCustomerDisplayCtrlFrm::SetEffect(int Line, int Effect)
{
    m_effect[Line - 1] = Effect;
}

// Starts a line from its first character. The effect and the intervals should be set before, and
// the old cells are left in place, so StartStandBy clears the panel first. The first step comes
// one interval later.
void TVirtualCustomerDisplayCtrlFrm::StartLine(int Line, const QString& Text)
{
    m_text[Line - 1] = Text;
    m_counter[Line - 1] = 0;
    m_step[Line - 1].start();
}

// One tick of a line's marquee. For effects 0 and 1 the counter tells how many characters have
// entered; when the whole text is in, the step timer gives way to the pause timer and the text
// stays on the row. An empty text goes straight to the pause.
void TVirtualCustomerDisplayCtrlFrm::Step(int Line)
{
    try {
        const int l = Line - 1;
        auto& row = m_cells[l];
        const QString& text = m_text[l];
        int& counter = m_counter[l];
        switch (m_effect[l]) {
        case 0:
        case 1:
            if (counter < text.size()) {
                ++counter;
                if (m_effect[l] == 0) {
                    // Effect 0 moves the row left and feeds the text from its start at the right
                    // edge: after three ticks "ABC" stands in the last three cells.
                    for (int c = 0; c < 19; ++c) row[c] = row[c + 1];
                    row[19] = QString(text.at(counter - 1));
                } else {
                    // Effect 1 moves the row right and feeds the text from its end: "ABC" enters
                    // as C, B, A and then reads correctly from the left edge.
                    for (int c = 19; c > 0; --c) row[c] = row[c - 1];
                    row[0] = QString(text.at(text.size() - counter));
                }
            } else {
                m_step[l].stop();
                m_pause[l].start();
                // The next pass begins from the first fed character again, pushing out the text
                // that still stands on the row.
                counter = 0;
            }
            break;
        // The text stands still from column 1. The counter is not used and the step timer goes on,
        // writing the same cells again.
        case 2:
            // A short text is padded with blanks.
            for (int c = 0; c < 20; ++c) row[c] = c < text.size() ? QString(text.at(c)) : QStringLiteral(" ");
            break;
        // SetOptions also accepts 3, which lands here: the row stays as Clear left it.
        default:
            break;
        }
        DisplRenew();
    } catch (...) {
        // The exception must end here, as this runs from a timer's slot. Each line reports under
        // its own method name.
        DisplayFault(PanelUnit, Line == 1 ? "tSdvig1Timer" : "tSdvig2Timer", "D6D70101");
    }
}

void TVirtualCustomerDisplayCtrlFrm::PauseTick(int Line)
{
    m_step[Line - 1].start();
    // The pause measures one wait; left running, it would start the steps again during the next
    // pass.
    m_pause[Line - 1].stop();
}

QString TVirtualCustomerDisplayCtrlFrm::RowText(int Row) const
{
    QString s;
    // An empty cell counts as a blank, so the characters after it keep their columns.
    for (const QString& c : m_cells[Row - 1]) s += c.isEmpty() ? QStringLiteral(" ") : c;
    return s;
}

// ---------------------------------------------------------------- device

TVirtualCustomerDisplayFrame::TVirtualCustomerDisplayFrame(std::shared_ptr<IPublicDeviceManager> Manager)
    : TStatelessEmulator(std::move(Manager))
{
    QObject::connect(&m_tSuspend, &QTimer::timeout, [this] {
        if (!m_suspended) Suspend();
    });
    InitGrid();
    SetSuspendDelay(m_suspendDelay);
}

TVirtualCustomerDisplayFrame::~TVirtualCustomerDisplayFrame()
{
    m_tSuspend.stop();
}

TDeviceInfo TVirtualCustomerDisplayFrame::Info()
{
    TDeviceInfo info;
    info.Name = QStringLiteral("Эмулятор дисплея покупателя");
    info.DeviceType = dtTableau;
    info.DriverID = QString::fromLatin1(DriversGUID[0]);
    info.Version = QStringLiteral("1.0");
    info.Description = QStringLiteral("Эмулятор дисплея покупателя\r\nДата реализации 9.01.06");
    info.FileName = QStringLiteral("CustomerDisplayEmul.bpl");
    return info;
}

// The panel is made on first use. Suspend may have run before that and only set the flag, so a new
// panel has its marquees started here.
TVirtualCustomerDisplayCtrlFrm* TVirtualCustomerDisplayFrame::Panel()
{
    if (!m_panel) {
        m_panel.set(new TVirtualCustomerDisplayCtrlFrm());
        if (m_suspended) StartStandBy(m_panel.get());
    }
    return m_panel.get();
}

// Also the way to restart the countdown: Clean and Display call it with the unchanged delay to put
// stand-by off. Zero leaves the timer stopped, so stand-by does not come by itself.
void TVirtualCustomerDisplayFrame::SetSuspendDelay(int Seconds)
{
    m_suspendDelay = Seconds;
    m_tSuspend.stop();
    m_tSuspend.setInterval(Seconds * 1000);
    if (Seconds > 0) m_tSuspend.start();
}

// Restores the built-in settings. Row 0 is the header, rows 1 to 8 take values sent to Display,
// later rows hold constant texts. The columns are name, line, position, width, value, alignment,
// visibility ("V" is shown) and colour.
void TVirtualCustomerDisplayFrame::InitGrid()
{
    auto row = [](const char* name, const char* r, const char* p, const char* w, const QString& value,
                  const char* align, const char* vis, const char* color) {
        return QStringList{QString::fromUtf8(name), QString::fromLatin1(r), QString::fromLatin1(p), QString::fromLatin1(w),
                           value, QString::fromLatin1(align), QString::fromLatin1(vis), QString::fromLatin1(color)};
    };
    const QString sys = QStringLiteral("Сист.");
    m_grid.clear();
    m_grid << QStringList{QStringLiteral("Имя"), QStringLiteral("Строка"), QStringLiteral("Позиция"),
                          QStringLiteral("Кол. символов"), QStringLiteral("Значение"), QString(), QString(), QString()};
    // The first eight rows must keep the order of RowKeys, because Places derives the key from the
    // row number.
    m_grid << row("Наименование", "1", "16", "5", sys, "R", "V", "000000FF00000000");
    m_grid << row("Цена", "2", "1", "5", sys, "L", "V", "0000FF0000000000");
    m_grid << row("Количество", "2", "7", "6", sys, "L", "V", "00FF00000000FFFF");
    m_grid << row("Сумма", "2", "14", "7", sys, "L", "V", "0000FFFF00000000");
    m_grid << row("ТРК", "1", "1", "5", sys, "L", "V", "00C0C0C000000000");
    m_grid << row("Наличные", "", "", "", sys, "", "H", "000080FF00000000");
    m_grid << row("Сдача", "", "", "", sys, "", "H", "0040800000FFFFFF");
    m_grid << row("Вид заправки", "", "", "", sys, "", "H", "00FFFF0000000000");
    m_grid << row("Знак \"x\"", "2", "6", "1", QStringLiteral("x"), "", "V", "00FF80FF00000000");
    m_grid << row("Знак \"=\"", "2", "13", "1", QStringLiteral("="), "", "V", "003030E00000FFFF");
    m_lines[0] = TMarqueeLine{0, QStringLiteral("  Добро пожаловать  "), 200, 5000};
    m_lines[1] = TMarqueeLine{1, QStringLiteral("<W E L C O M>"), 200, 5000};
    m_brightness = 100;
    SetSuspendDelay(5);
    // Must follow the filling of the table, from which the map is computed.
    ColorMapReNew();
    RefreshEditor();
}

// Checks where a table row would be placed, without reporting. The outputs may be null and are
// written only for Valid. Position plus width must stay below 22: position 16 with width 5 ends in
// column 20 and passes, width 6 does not.
TVirtualCustomerDisplayFrame::TRowCheck TVirtualCustomerDisplayFrame::CheckRow(int Row, int* DisplayRow, int* Pos, int* Width) const
{
    if (Row < 1 || Row >= m_grid.size()) return TRowCheck::Invalid;
    const QStringList& r = m_grid.at(Row);
    // Empty cells are tested before parsing, so a row that is merely unplaced counts as Invalid
    // and not as a wrong number.
    if (r.value(1).isEmpty() || r.value(2).isEmpty() || r.value(3).isEmpty()) return TRowCheck::Invalid;
    bool ok1 = false, ok2 = false, ok3 = false;
    const int row = r.value(1).trimmed().toInt(&ok1);
    const int pos = r.value(2).trimmed().toInt(&ok2);
    const int width = r.value(3).trimmed().toInt(&ok3);
    if (!ok1 || !ok2 || !ok3) return TRowCheck::NotANumber;
    // A negative width would place nothing and read outside the row.
    if ((row != 1 && row != 2) || pos < 1 || width < 0 || pos + width >= 22) return TRowCheck::Invalid;
    if (DisplayRow) *DisplayRow = row;
    if (Pos) *Pos = pos;
    if (Width) *Width = width;
    return TRowCheck::Valid;
}

// CheckRow with a report when a cell is not a number; other unusable rows just give false. The
// error is thrown and caught on the spot because DisplayFault takes no message, so the row number
// is carried by the exception.
bool TVirtualCustomerDisplayFrame::ValidValue(int Row, int* DisplayRow, int* Pos, int* Width) const
{
    const TRowCheck check = CheckRow(Row, DisplayRow, Pos, Width);
    if (check == TRowCheck::NotANumber) {
        try {
            throw std::runtime_error(QStringLiteral("строка %1 таблицы: не число").arg(Row).toStdString());
        } catch (...) {
            DisplayFault(Unit, "ValidValue", "D6D70001");
        }
    }
    return check == TRowCheck::Valid;
}

// The table boiled down to what Display needs, rebuilt only after the table has changed. The
// reference is good until the next rebuild. Table order is kept, since Display lets a later row
// overwrite an earlier one.
const QVector<TVirtualCustomerDisplayFrame::TPlace>& TVirtualCustomerDisplayFrame::Places()
{
    // m_placesOf shares the table's data, so any change of the table detaches it from the copy.
    if (m_placesRead && m_placesOf.size() == m_grid.size() && m_placesOf.constData() == m_grid.constData()) return m_places;
    m_places.clear();
    for (int r = 1; r < m_grid.size(); ++r) {
        const QStringList& cells = m_grid.at(r);
        // Left out are the value row without a key, constant rows without text and rows not marked
        // "V". The row number is tested first, which keeps the RowKeys index within its eight
        // entries.
        if ((r <= ValueRows && !RowKeys[r - 1]) || (r > ValueRows && cells.value(4).isEmpty()) ||
            cells.value(6) != QLatin1String("V"))
            continue;
        TPlace p;
        p.GridRow = r;
        // -1 marks a constant text; otherwise this is the index into the values Display collects.
        p.Key = r <= ValueRows ? r - 1 : -1;
        p.Constant = r > ValueRows ? cells.value(4) : QString();
        p.Align = cells.value(5).isEmpty() ? QStringLiteral("L") : cells.value(5);
        int row = 0, pos = 0;
        const TRowCheck check = CheckRow(r, &row, &pos, &p.Width);
        if (check == TRowCheck::Invalid) continue;
        // A word for a number is reported each time the row would show something.
        p.Broken = check == TRowCheck::NotANumber;
        p.Start = (row - 1) * 20 + pos - 1;
        m_places << p;
    }
    // Recorded last: if the rebuild throws, the old copy still differs from the table and the next
    // call builds again.
    m_placesOf = m_grid;
    m_placesRead = true;
    return m_places;
}

// Rebuilds the colour of each cell from the visible, valid rows; where rows overlap, the later one
// wins. Validity is tested before visibility, so a hidden row with a word for a number is reported
// too.
void TVirtualCustomerDisplayFrame::ColorMapReNew()
{
    for (auto& row : m_colorMap)
        for (QString& c : row) c.clear();
    for (int r = 1; r < m_grid.size(); ++r) {
        int row = 0, pos = 0, width = 0;
        if (!ValidValue(r, &row, &pos, &width) || m_grid.at(r).value(6) != QLatin1String("V")) continue;
        // An assigned cell whose text is not a colour stays assigned but unpainted.
        const QString color = m_grid.at(r).value(7);
        for (int c = pos; c < pos + width; ++c) m_colorMap[row - 1][c - 1] = color.isEmpty() ? QStringLiteral("-") : color;
    }
    if (m_setup) m_setup.get()->RepaintPreview();
}

namespace {
// Value in the Width characters at To, placed as AlignStr places it.
void AlignInto(QChar* To, int Width, QStringView Value, QStringView Alignment)
{
    if (Width <= 0) return;
    // A value longer than its field is cut. Left and centred values keep their beginning,
    // right-aligned ones their end: "12345678" in five places becomes "45678".
    const int shown = int(std::min<qsizetype>(Value.size(), Width));
    const int pad = Width - shown;
    int lead = 0;
    QStringView text = Value.left(shown);
    if (Alignment == QLatin1String("C")) {
        // An odd blank goes to the front: "ab" centred in five places gets two blanks before it
        // and one after.
        lead = (pad + 1) / 2;
    } else if (Alignment == QLatin1String("R")) {
        lead = pad;
        text = Value.right(shown);
    }
    std::fill(To, To + lead, QLatin1Char(' '));
    std::copy(text.begin(), text.end(), To + lead);
    std::fill(To + lead + shown, To + Width, QLatin1Char(' '));
}
} // namespace

QString TVirtualCustomerDisplayFrame::AlignStr(const QString& Value, int Width, const QString& Alignment)
{
    if (Width <= 0) return QString();
    // May start uninitialised because AlignInto writes each of the Width characters, blanks
    // included.
    QString aligned(Width, Qt::Uninitialized);
    AlignInto(aligned.data(), Width, Value, Alignment);
    return aligned;
}

// Hex digits of the Windows-1251 bytes, so "=" becomes "3D". This keeps blanks and line breaks out
// of the options text, which SetOptions splits at such characters.
QString TVirtualCustomerDisplayFrame::CodeString(const QString& Value)
{
    return QString::fromLatin1(lovir::ToWin1251(Value).toHex().toUpper());
}

QString TVirtualCustomerDisplayFrame::DecodeString(const QString& Hex)
{
    // Checked by hand because QByteArray::fromHex skips characters that are not hex digits instead
    // of failing. An empty text passes.
    if (Hex.size() % 2 != 0) throw std::runtime_error(("не шестнадцатеричный текст: " + Hex).toStdString());
    for (QChar c : Hex)
        if (c.unicode() > 127 || !isxdigit(c.toLatin1()))
            throw std::runtime_error(("не шестнадцатеричный текст: " + Hex).toStdString());
    return lovir::FromWin1251(QByteArray::fromHex(Hex.toLatin1()));
}

// Ends stand-by, restarts the countdown and blanks the panel if there is one; it does not create
// one. Returns 0, or -1 after a reported fault.
int TVirtualCustomerDisplayFrame::Clean()
{
    try {
        SetSuspendDelay(m_suspendDelay);
        m_suspended = false;
        if (m_panel) m_panel.get()->Clear();
        return 0;
    } catch (...) {
        DisplayFault(Unit, "Clean", "D6D70002");
    }
    return -1;
}

int TVirtualCustomerDisplayFrame::Suspend()
{
    try {
        if (m_suspended) return 0;
        if (TVirtualCustomerDisplayCtrlFrm* p = m_panel.get()) StartStandBy(p);
        // Set after the marquees have started, so a failure leaves the device out of stand-by and
        // Suspend can be tried again. Without a panel only the flag is set, and Panel starts the
        // marquees later.
        m_suspended = true;
        return 0;
    } catch (...) {
        DisplayFault(Unit, "Suspend", "D6D70003");
    }
    return -1;
}

void TVirtualCustomerDisplayFrame::StartStandBy(TVirtualCustomerDisplayCtrlFrm* p)
{
    // Clear stops marquees that are still running and empties their cells; the settings then have
    // to be in place before StartLine.
    p->Clear();
    for (int l = 1; l <= 2; ++l) {
        p->SetStepInterval(l, m_lines[l - 1].UnitWait);
        p->SetPauseInterval(l, m_lines[l - 1].RepeatWait);
        p->SetEffect(l, m_lines[l - 1].Effect);
    }
    p->StartLine(1, m_lines[0].Text);
    p->StartLine(2, m_lines[1].Text);
}

// Shows a sale text: collects the values by key, lays them out by Places and sends the whole
// buffer to the panel at once. It also ends stand-by. Returns 0, or -1 after a reported fault.
int TVirtualCustomerDisplayFrame::Display(const QString& Text)
{
    try {
        SetSuspendDelay(m_suspendDelay);
        m_suspended = false;

        // The value of each key: the first line that names it.
        std::array<QStringView, ValueRows> values;
        // Kept apart from the values, so that a first line with an empty value still wins over a
        // later line with the same key.
        std::array<bool, ValueRows> found{};
        const QStringView text(Text);
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = at;
            while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
            const QStringView line = text.mid(at, end - at);
            // A CR LF pair counts as one break: in "A=1\r\nB=2" the line ends at 3 and the next
            // starts at 5. At the end of the text this steps past its size, which ends the loop.
            at = end + (end + 1 < text.size() && text[end] == QLatin1Char('\r') && text[end + 1] == QLatin1Char('\n') ? 2 : 1);
            // Only the first equals sign divides the line, so a value may contain more of them. A
            // line without one is ignored.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0) continue;
            const QStringView key = line.left(eq);
            for (int k = 0; k < ValueRows; ++k)
                if (RowKeys[k] && !found[k] && key.size() == RowKeyViews[k].size() &&
                    key.compare(RowKeyViews[k], Qt::CaseInsensitive) == 0) {
                    // The view points into Text, so the values are valid only while this call
                    // runs.
                    values[k] = line.mid(eq + 1);
                    found[k] = true;
                }
        }
        QString buffer(40, QLatin1Char(' '));
        // An empty text blanks the display, constant texts included.
        if (Text.isEmpty()) {
            Panel()->DisplText(buffer);
            return 0;
        }
        // The layout table in its order: the value rows, then the constant texts.
        QChar* cells = buffer.data();
        for (const TPlace& p : Places()) {
            const QStringView value = p.Key >= 0 ? values[p.Key] : QStringView(p.Constant);
            // A key that was not sent or came empty writes nothing, not even blanks, so an earlier
            // row's text under it survives.
            if (value.isEmpty()) continue;
            if (p.Broken) {
                // Called only for its report; the other rows are still shown.
                ValidValue(p.GridRow);
                continue;
            }
            AlignInto(cells + p.Start, p.Width, value, p.Align);
        }
        Panel()->DisplText(buffer);
        return 0;
    } catch (...) {
        // Blanked, so that the previous sale does not stay on view as if it were the current one.
        if (m_panel) m_panel.get()->Clear();
        DisplayFault(Unit, "Display", "D6D70004");
    }
    return -1;
}

// Writes the settings as key=value entries, each ended by a CR, and remembers the text. Texts and
// table cells go through CodeString; numbers stay plain. Returns an empty string after a reported
// fault.
QString TVirtualCustomerDisplayFrame::Options()
{
    try {
        QString text;
        auto entry = [&text](const QString& key, const QString& value) { text += key + QLatin1Char('=') + value + QLatin1Char('\r'); };
        entry(QStringLiteral("Brightness"), QString::number(m_brightness));
        entry(QStringLiteral("Suspend"), QString::number(m_suspendDelay));
        entry(QStringLiteral("MarqueeType1"), QString::number(m_lines[0].Effect));
        entry(QStringLiteral("MarqueeType2"), QString::number(m_lines[1].Effect));
        entry(QStringLiteral("MarqueeUnitWait1"), QString::number(m_lines[0].UnitWait));
        entry(QStringLiteral("MarqueeUnitWait2"), QString::number(m_lines[1].UnitWait));
        entry(QStringLiteral("MarqueeRepeatWait1"), QString::number(m_lines[0].RepeatWait));
        entry(QStringLiteral("MarqueeRepeatWait2"), QString::number(m_lines[1].RepeatWait));
        entry(QStringLiteral("RunStr1Text"), CodeString(m_lines[0].Text));
        entry(QStringLiteral("RunStr2Text"), CodeString(m_lines[1].Text));
        // The count includes the header row.
        entry(QStringLiteral("ParamCount"), QString::number(m_grid.size()));
        // The key joins column and row without a separator: ParamValue112 is column 1, row 12.
        // That is unambiguous while the column number has one digit, and SetOptions builds its
        // keys the same way.
        for (int c = 0; c < Columns; ++c)
            for (int r = 0; r < m_grid.size(); ++r)
                entry(QStringLiteral("ParamValue%1%2").arg(c).arg(r), CodeString(m_grid.at(r).value(c)));
        m_options = text;
        return text;
    } catch (...) {
        DisplayFault(Unit, "Options", "D6D70005");
    }
    return QString();
}

// Takes a text in the form Options writes; an empty one restores the built-in settings. Returns 0,
// or -1 after a reported fault.
int TVirtualCustomerDisplayFrame::SetOptions(const QString& Options)
{
    try {
        if (Options.isEmpty()) {
            InitGrid();
            return 0;
        }
        // Everything is read before anything changes: a bad text leaves the display as it was.
        QStringList items;
        QString cur;
        for (QChar c : Options) {
            // Blanks and control characters all separate entries, so CR, LF or both will do. No
            // value may contain them, which is why texts travel as hex.
            if (c.unicode() <= 32) {
                if (!cur.isEmpty()) items << cur;
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.isEmpty()) items << cur;
        const QMap<QString, QString> values = OptionValues(items);

        const int brightness = ReadInt(values, QStringLiteral("Brightness"));
        const int suspend = ReadInt(values, QStringLiteral("Suspend"));
        if (suspend < 0 || suspend > 1000) throw std::runtime_error("Suspend вне 0..1000");
        // Starts from the current lines, so a missing text or wait keeps its present value. The
        // effect is required.
        std::array<TMarqueeLine, 2> lines = m_lines;
        for (int l = 0; l < 2; ++l) {
            const QString n = QString::number(l + 1);
            lines[l].Effect = ReadInt(values, QStringLiteral("MarqueeType") + n);
            if (lines[l].Effect < 0 || lines[l].Effect > 3) throw std::runtime_error("MarqueeType вне 0..3");
            const QString textKey = QStringLiteral("RunStr%1Text").arg(n);
            // Cut to the twenty characters of a display line.
            if (values.contains(textKey)) lines[l].Text = DecodeString(values.value(textKey)).left(20);
            for (auto [key, field] : {std::pair{QStringLiteral("MarqueeUnitWait"), &TMarqueeLine::UnitWait},
                                      std::pair{QStringLiteral("MarqueeRepeatWait"), &TMarqueeLine::RepeatWait}}) {
                if (!values.contains(key + n)) continue;
                const int v = ReadInt(values, key + n);
                // A wait of zero would make the timer fire on each pass of the event loop.
                if (v < 1) throw std::runtime_error((key + n + " меньше 1").toStdString());
                lines[l].*field = v;
            }
        }
        const int count = ReadInt(values, QStringLiteral("ParamCount"));
        // The eight value rows and the header are always there.
        if (count < ValueRows + 1 || count > MaxParamCount)
            throw std::runtime_error(QStringLiteral("ParamCount %1: таблица должна иметь от %2 до %3 строк")
                                         .arg(count).arg(ValueRows + 1).arg(MaxParamCount).toStdString());
        QList<QStringList> grid;
        for (int r = 0; r < count; ++r) {
            QStringList row;
            for (int c = 0; c < Columns; ++c) {
                auto it = values.constFind(QStringLiteral("ParamValue%1%2").arg(c).arg(r));
                // A missing cell is read as empty and is no error, while one that is not proper
                // hex rejects the whole text.
                row << (it == values.constEnd() ? QString() : DecodeString(*it));
            }
            grid << row;
        }

        // The checks are done, and the new values replace the old ones together. Marquees already
        // running keep their settings until StartStandBy runs again.
        m_brightness = brightness;
        m_lines = lines;
        m_grid = grid;
        SetSuspendDelay(suspend);
        m_options = Options;
        // Both calls read the members assigned above, so they have to come after them.
        ColorMapReNew();
        RefreshEditor();
        return 0;
    } catch (...) {
        DisplayFault(Unit, "SetOptions", "D6D70006");
    }
    return -1;
}

// The editor is made on the first call and kept; each call refreshes it from the current settings.
// Returns null after a reported fault.
QWidget* TVirtualCustomerDisplayFrame::Setup()
{
    try {
        if (!m_setup) m_setup.set(new TCustomerDisplayEditor(this));
        m_setup.get()->Refresh();
        return m_setup.get();
    } catch (...) {
        DisplayFault(Unit, "Setup", "D6D70007");
    }
    return nullptr;
}

void TVirtualCustomerDisplayFrame::RefreshEditor()
{
    // Does nothing until Setup has made the editor, so InitGrid can call it from the constructor.
    if (m_setup) m_setup.get()->Refresh();
}

void TVirtualCustomerDisplayFrame::SetParent(QWidget* Parent)
{
    try {
        TVirtualCustomerDisplayCtrlFrm* p = Panel();
        // The panel is first placed under no parent, and a null Parent leaves it so.
        PlaceFilling(p, nullptr);
        if (Parent) PlaceFilling(p, Parent);
    } catch (...) {
        DisplayFault(Unit, "SetParent", "D6D70008");
    }
}

namespace VirtualCustomerDisplayUnit {

// Creates the device for the caller. Manager may be null, Device may not. A failed construction is
// reported and leaves *Device null instead of letting the exception out.
void PluginInterface(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager)
{
    try {
        *Device = std::make_shared<TVirtualCustomerDisplayFrame>(Manager ? *Manager : nullptr);
    } catch (...) {
        *Device = nullptr;
        ReportDeviceFault("VirtualCustomerDisplayUnit.PluginInterface", "D6D70009");
    }
}

void PluginInfo(TDeviceInfo* Info)
{
    *Info = TVirtualCustomerDisplayFrame::Info();
}

} // namespace VirtualCustomerDisplayUnit
