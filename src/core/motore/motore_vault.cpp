// The vault as this engine serves it: catalogs of names and fresh deposits.

#include "core/vault/catalogo.h"
#include "core/vault/errore_vault.h"
#include "motore.h"

namespace serrapasso {

// Builds an item made of names for one host, from the unlocked vault. With a project in `nome`
// only that project's items are listed; without one, items of all projects pass that test.
Voce Motore::_catalogo(const QString& nome, const QString& host) const
{
    if (!m_vault || !m_vault->sbloccato())
        throw ErroreVault(QStringLiteral("vault bloccato su questo dispositivo"));
    const std::optional<QString> progetto = Stato::progettoDellaVoce(nome);
    const std::optional<QString> email = miaEmail();
    const bool titolare = sonoTitolare();
    const auto filtro = [&](const Voce& v) {
        // Items outside an organization are listed only on an owner's device.
        if (!titolare && !v.organizzazione)
            return false;
        if (progetto && Stato::progettoDellaVoce(v.nome) != progetto)
            return false;
        // Without an email for this device's person nothing passes, so the catalog comes out
        // empty.
        return email && m_stato.puoApprovare(*email, v.nome) && m_stato.hostPuoChiedere(host, v.nome);
    };
    return voceDelCatalogo(nome, catalogoNomi(m_vault->voci(), filtro));
}

// Syncs the vault, then goes through the active permissions other than store ones and deposits
// again the items whose revision changed. Does nothing while the vault is locked or absent.
QCoro::Task<> Motore::aggiornaVault()
{
    QPointer<Motore> vivo(this);
    QPointer<Vault> vault = m_vault;
    if (!vault || !vault->sbloccato())
        co_return;
    try {
        co_await vault->sincronizza();
        if (!vivo)
            co_return;
        // Copies: the ledger may move while a deposit is posted.
        QList<Permesso> permessi;
        for (const Permesso* p : m_stato.permessiAttivi())
            if (!p->store())
                permessi.append(*p);
        for (const Permesso& p : permessi) {
            const Persona* approva = m_stato.personaDi(m_io->pub());
            // Checked for each permission, as rights and vault may change while an earlier deposit
            // waits.
            if (!approva || !m_stato.puoApprovare(approva->email, p.voce) || !vault)
                continue;
            std::optional<Voce> voce;
            if (!eVoceNomi(p.voce)) {
                for (const Voce& v : vault->voci())
                    if (v.nome == p.voce) {
                        voce = v;
                        break;
                    }
            } else if (p.host != QLatin1String("*")) {
                voce = _catalogo(p.voce, p.host);
            }
            if (!voce) {
                // Only what this device deposited and saw go: another device's view of
                // the vault (a collection it cannot read) says nothing of the item.
                const QString vista = m_revisioniDepositate.value(p.id);
                if (!eVoceNomi(p.voce) && !vista.isEmpty() && vista != revisioneMancante)
                    co_await _depositaMancante(p.id, p.voce, p.bustaPub);
                if (!vivo)
                    co_return;
                continue;
            }
            // The revision last deposited for this permission is still current, so nothing is
            // sent.
            if (m_revisioniDepositate.value(p.id) == voce->revisione)
                continue;
            co_await _deposita(p.id, *voce, p.bustaPub, p.campi);
            if (!vivo)
                co_return;
        }
        _emetti(EvStato{});
    } catch (const Errore& e) {
        if (vivo)
            _emetti(EvErrore{QStringLiteral("vault: ") + e.messaggio()});
    }
}

} // namespace serrapasso
