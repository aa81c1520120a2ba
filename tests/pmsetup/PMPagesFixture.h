#pragma once
// The payment-mode branch of the settings window over a fresh database: the program's kinds
// registered, a manager of the test's own, the window opened on the branch alone. The file
// "PaymentModes.xml" is read back as the workplace would read it.
#include "tests/settings/SettingsFixture.h"

#include "core/SettingFrm.h"
#include "payments/PMManagerUnit.h"
#include "payments/PMSetting/PMSettingUnit.h"
#include "payments/PMSetting/fPMOrder.h"
#include "platform/ui/InputBox.h"
#include "platform/xml/XmlDocument.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QToolButton>

inline const QString PMSettingNode = QStringLiteral("Виды оплаты");
inline const QString PlainSaleID = QStringLiteral("{7B7C50C4-9BD9-4A90-9B29-B86116DD9A09}");

// A widget of a page by its name; the test fails when it is missing.
template <class T>
T* W(QWidget* parent, const char* name)
{
    T* w = parent ? parent->findChild<T*>(QLatin1String(name)) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Answers the name box: cancelled (null) or with a name typed.
inline std::function<int(QWidget*)> PaymentNameBox(const QString& name)
{
    return [name](QWidget* w) {
        auto* box = qobject_cast<lovir::TInputBox*>(w);
        EXPECT_NE(box, nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Введите название вида оплаты ..."));
        if (!box || name.isNull()) return 0;
        box->Edit->setText(name);
        return 1;
    };
}

class PMPages : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        PMManager = std::make_shared<TPMManager>();
    }
    void TearDown() override
    {
        form.reset();
        PMSetting::ReleasePMSettingPlugin();
        PMManager->FreeAllInstances();
        PMManager.reset();
        SettingsTest::TearDown();
    }

    void Open()
    {
        dir->writeFile(QStringLiteral("Tree.xml"), QStringLiteral("<Tree><Node PluginID=\"%1\" Name=\"%2\"/></Tree>")
                                                       .arg(PMSetting::PMSettingPluginID, PMSettingNode)
                                                       .toUtf8());
        form = std::make_unique<TSettingForm>(true);
        form->LoadTreeView(QStringLiteral("Tree.xml"));
        form->resize(900, 640);
        form->show();
        root = form->TreeView->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        Choose(root);
        main = form->Host->findChild<PMSetting::TSettingFramePM*>();
        ASSERT_NE(main, nullptr);
    }
    void Choose(QTreeWidgetItem* item)
    {
        // As a click on the tree does (the window of a test may not hold the focus).
        form->TreeView->setFocus();
        form->TreeView->setCurrentItem(item);
        form->TreeViewChange(item);
    }
    QTreeWidgetItem* Page(const QString& name)
    {
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0) == name) return root->child(i);
        ADD_FAILURE() << "no page " << name.toStdString();
        return nullptr;
    }
    PMSetting::TfrFrmContainerPM* Container() { return form->Host->findChild<PMSetting::TfrFrmContainerPM*>(); }
    // The page of the main frame on top: the main page, the add page or the delete page.
    QWidget* Shown() { return static_cast<QStackedLayout*>(main->layout())->currentWidget(); }
    void Click(QWidget* parent, const char* button) { QTest::mouseClick(W<QAbstractButton>(parent, button), Qt::LeftButton); }

    void Add(const QString& kind, const QString& typed)
    {
        Click(main->MainPage(), "AddDeviceButton");
        ASSERT_EQ(Shown(), main->AddPage);
        auto* tree = W<QTreeWidget>(main->AddPage, "TreeView");
        const auto found = tree->findItems(kind, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << kind.toStdString();
        tree->setCurrentItem(found.first());
        responder->modal(PaymentNameBox(typed));
        Click(main->AddPage, "AddButton");
    }

    struct FileInstance {
        QString name, instID, pmid, local;
    };
    QList<FileInstance> FileInstances()
    {
        QList<FileInstance> out;
        if (!dir->exists(QStringLiteral("PaymentModes.xml"))) return out;
        lovir::XmlDocument doc;
        doc.loadFile(dir->filePath(QStringLiteral("PaymentModes.xml")));
        for (auto e = doc.root().firstChildElement(QStringLiteral("Instance")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Instance")))
            out << FileInstance{e.attribute(QStringLiteral("Name")), e.attribute(QStringLiteral("InstanceID")),
                                e.attribute(QStringLiteral("PMID")), e.firstChildElement(QStringLiteral("Options")).text()};
        return out;
    }
    // The instances by list index: in the manager, in the file and under the tree's branch
    // (whose entries carry index + 100, whatever order the tree sorts them in).
    QStringList ManagerNames()
    {
        QStringList out;
        for (int i = 0; i < PMManager->InstanceCount(); ++i) out << PMManager->Instance(i)->GetName();
        return out;
    }
    QStringList FileNames()
    {
        QStringList out;
        for (const auto& f : FileInstances()) out << f.name;
        return out;
    }
    QStringList TreeNames()
    {
        QStringList out(root->childCount());
        for (int i = 0; i < root->childCount(); ++i) {
            const int at = root->child(i)->data(0, Qt::UserRole).toInt() - 100;
            if (at < 0 || at >= out.size()) return {QStringLiteral("bad node data")};
            out[at] = root->child(i)->text(0);
        }
        return out;
    }
    void ExpectFileLikeTree(const QStringList& names)
    {
        EXPECT_EQ(TreeNames(), names);
        EXPECT_EQ(ManagerNames(), names);
        EXPECT_EQ(FileNames(), names);
        QStringList ids;
        for (int i = 0; i < PMManager->InstanceCount(); ++i) ids << PMManager->Instance(i)->GetInstID();
        QStringList fileIds;
        for (const auto& f : FileInstances()) fileIds << f.instID;
        EXPECT_EQ(fileIds, ids);
    }
    int JournalCount(int category, const QString& text) { return int(journal.count(qMakePair(category, text))); }

    std::unique_ptr<TSettingForm> form;
    QTreeWidgetItem* root = nullptr;
    PMSetting::TSettingFramePM* main = nullptr;
};
