#include "tests/support/TestSupport.h"

#include "platform/sys/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <gtest/gtest.h>

namespace lovir::test {

namespace {
QString envOr(const char* name, const char* builtIn)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString::fromUtf8(builtIn) : v;
}
} // namespace

QString TemplateDatabasePath()
{
    return envOr("LOVIRAZS_TEMPLATE_DB", LOVIRAZS_TEST_TEMPLATE_DB);
}

QString BuildBinDir()
{
    return envOr("LOVIRAZS_BIN_DIR", LOVIRAZS_TEST_BIN_DIR);
}

QString SourceDir()
{
    return envOr("LOVIRAZS_SOURCE_DIR", LOVIRAZS_TEST_SOURCE_DIR);
}

void CopyTemplateDatabase(const QString& path)
{
    const QString src = TemplateDatabasePath();
    if (src.isEmpty() || !QFileInfo::exists(src))
        throw std::runtime_error("template database not found: set LOVIRAZS_TEMPLATE_DB");
    QFile::remove(path);
    if (!QFile::copy(src, path)) throw std::runtime_error("cannot copy the template database");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
}

TempProgramDir::TempProgramDir(bool withDatabase)
{
    if (!m_dir.isValid()) throw std::runtime_error("cannot create a temporary folder");
    SetProgramDir(m_dir.path());
    if (withDatabase) CopyTemplateDatabase(databasePath());
}

TempProgramDir::~TempProgramDir()
{
    SetProgramDir(QString());
}

QString TempProgramDir::filePath(const QString& rel) const
{
    return ResolvePath(m_dir.path(), rel);
}

void TempProgramDir::writeFile(const QString& rel, const QByteArray& content) const
{
    const QString p = filePath(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write test file");
    f.write(content);
}

QByteArray TempProgramDir::readFile(const QString& rel) const
{
    QFile f(filePath(rel));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool TempProgramDir::exists(const QString& rel) const
{
    return QFileInfo::exists(filePath(rel));
}

Responder::Responder()
{
    install();
}

Responder::~Responder()
{
    ClearUiResponder();
    SetUnansweredHandler({});
}

void Responder::install()
{
    UiResponder r;
    r.message = [this](const MessageRequest& req) -> MsgButton {
        while (!m_answers.empty()) {
            Expect e = m_answers.front();
            m_answers.pop_front();
            if (e.part.isEmpty() || req.text.contains(e.part) || req.caption.contains(e.part)) return e.button;
            ADD_FAILURE() << "Unexpected box: " << req.text.toStdString() << "\n  expected one containing: "
                          << e.part.toStdString();
            return NoButton;
        }
        return NoButton;
    };
    r.modal = [this](QWidget* w) -> int {
        if (m_modals.empty()) {
            ADD_FAILURE() << "Unexpected modal window: " << w->metaObject()->className();
            return 0;
        }
        auto f = std::move(m_modals.front());
        m_modals.pop_front();
        return f(w);
    };
    r.openFile = [this](const QString& caption, const QString& filter) -> QString {
        return m_openFile ? m_openFile(caption, filter) : QString();
    };
    SetUiResponder(std::move(r));
    SetUnansweredHandler([](const MessageRequest& req) {
        ADD_FAILURE() << "Unanswered box: [" << req.caption.toStdString() << "] " << req.text.toStdString();
    });
}

Responder& Responder::answer(const QString& textPart, MsgButton button)
{
    m_answers.push_back({textPart, button});
    return *this;
}

Responder& Responder::modal(std::function<int(QWidget*)> driver)
{
    m_modals.push_back(std::move(driver));
    return *this;
}

Responder& Responder::openFile(std::function<QString(const QString&, const QString&)> f)
{
    m_openFile = std::move(f);
    return *this;
}

const QList<MessageRequest>& Responder::shown() const
{
    return ShownMessages();
}

QString Responder::lastText() const
{
    return ShownMessages().isEmpty() ? QString() : ShownMessages().last().text;
}

int ExitCodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return -1;
}

} // namespace lovir::test
