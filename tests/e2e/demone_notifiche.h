#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace serrapasso::prova {

// An independent notification daemon on the session bus: python3-dbusmock's
// own template, run as a separate process (so it owns the name, as a real
// desktop's daemon does). Ended with the object.
class DemoneNotifiche
{
public:
    DemoneNotifiche();
    ~DemoneNotifiche();
    DemoneNotifiche(const DemoneNotifiche&) = delete;
    DemoneNotifiche& operator=(const DemoneNotifiche&) = delete;

    // Whether it owns org.freedesktop.Notifications yet.
    static bool pronto();
    // The actions of every notification it was asked to show, from its own record of calls.
    static QStringList azioniMostrate();
    // The id the daemon gave the last notification that offered `azione`, 0 for none:
    // it numbers new ones from 1 and keeps the id of one replaced.
    static uint idCon(const QString& azione);
    // The daemon emits ActionInvoked for its notification `id`, as a click would.
    static bool clic(uint id, const QString& azione);

    qint64 pid() const { return m_processo.processId(); }

private:
    QProcess m_processo;
};

} // namespace serrapasso::prova
