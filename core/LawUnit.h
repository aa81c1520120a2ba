#pragma once
// Whether the logged-in operator may read (run) or write a module named by its GUID.
// The rights are answered by the users plug-in through IUsersLaw; the plug-in is asked anew
// for every question, so a change of rights counts from the next question on. A missing
// users plug-in means no right.
#include <QString>
#include <QtGlobal>
#include <memory>

class Transaction;
class Query;

// Rights mask bits.
inline constexpr quint8 LawRead = 2;
inline constexpr quint8 LawWrite = 4;

inline quint8 LawMask(bool ReadLaw, bool WriteLaw)
{
    return quint8((ReadLaw ? LawRead : 0) | (WriteLaw ? LawWrite : 0));
}

// {F22DFF5E-3B7B-43E1-ABD3-7980533C06B0} — the users plug-in's answer for CurrentUserID.
class IUsersLaw {
public:
    virtual ~IUsersLaw() = default;
    // Law: 1 read, 2 write; any other value answers false.
    virtual bool GetLawByID(const QString& PluginID, quint8 Law) = 0;
    virtual void GetAllLawByID(const QString& PluginID, bool& ReadLaw, bool& WriteLaw) = 0;
    virtual quint8 GetLawMaskByID(const QString& PluginID) = 0;
};

// 6 for the documents launcher; otherwise 2 for read plus 4 for write.
quint8 GetLawMask(const QString& ModuleID);
void GetAllLaw(const QString& ModuleID, bool& ReadLaw, bool& WriteLaw);
// Law: 1 read, 2 write.
bool CheckLaw(const QString& ModuleID, quint8 Law);

// The one query behind IUsersLaw: the current operator's row of a module in "sysUsersLaw".
// Non-visual, so a rights question costs one statement and no window.
class TUsersLawLookup {
public:
    explicit TUsersLawLookup(Transaction* Tr);
    ~TUsersLawLookup();
    // Both false when the operator has no row for the module (or the module no row at all),
    // and when the database fails (reported).
    void GetAllLawByID(const QString& PluginID, bool& ReadLaw, bool& WriteLaw);

private:
    Transaction* FTr;
    std::unique_ptr<Query> FQuery;
};
