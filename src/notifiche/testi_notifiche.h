#pragma once

#include "core/motore/pendenti.h"
#include "core/stato/permesso.h"

#include <QString>
#include <QStringList>

namespace serrapasso {

class Stato;

// What one notification says and offers, built without D-Bus so the words
// can be checked on their own. Every text from outside is made plain here;
// the server's markup escaping comes later.
struct TestoNotifica
{
    QString chiave; // the item's key: the same text shows and withdraws it
    QString titolo;
    QString corpo;
    QStringList azioni; // pairs of action and label, in the order shown
    bool critica = false;
    QString predefinita; // what a click on the body does, empty for nothing
    QStringList elenco;  // a burst's: the requests it lists, which its actions decide
};

// What every builder needs besides the item: the "[group] " prefix (empty
// with one group), the group's ledger when its engine runs, and the time.
struct ContestoNotifica
{
    QString prefisso;
    const Stato* stato = nullptr;
    qint64 adesso = 0;
};

TestoNotifica notificaRichiesta(const RichiestaInArrivo& richiesta, const ContestoNotifica& contesto);
// One notification for a burst (two requests or more of one agent session,
// in arrival order): a line for each, decisions for all of those listed.
TestoNotifica notificaRaffica(const QList<const RichiestaInArrivo*>& richieste,
                              const ContestoNotifica& contesto);
// The key of a burst's notification.
QString chiaveNotificaRaffica(const QString& host, const QString& sessione);
TestoNotifica notificaStore(const StoreInArrivo& store, const ContestoNotifica& contesto);
TestoNotifica notificaAmend(const AmendInArrivo& amend, const ContestoNotifica& contesto);
TestoNotifica notificaProposta(const Proposta& proposta, const ContestoNotifica& contesto);
TestoNotifica notificaAbbinamento(const Abbinamento& abbinamento, const ContestoNotifica& contesto);
// The one notification that stands for a burst of pairings: it only opens the window.
TestoNotifica notificaAbbinamentiRaccolti(qsizetype quanti);
TestoNotifica notificaAutomatica(const StoreInArrivo& store, const Permesso& permesso,
                                 const ContestoNotifica& contesto);

// The same notification shown once more, when it still waits at half its time.
TestoNotifica promemoria(TestoNotifica notifica);

// "HH:mm" of a second in local time, "—" without one.
QString oraNotifica(std::optional<qint64> secondo);

// "[nome] " for a group's name, as every title starts with two groups or more.
QString prefissoGruppo(const QString& nome);

} // namespace serrapasso
