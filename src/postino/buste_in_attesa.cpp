#include "buste_in_attesa.h"

#include <algorithm>

namespace serrapasso {

QString Pendente::voce() const
{
    if (tipo == QLatin1String("richiesta"))
        return testoDi(membro(dati, "voce"));
    if (tipo == QLatin1String("store") || tipo == QLatin1String("amend"))
        return testoDi(membro(membro(dati, "voce"), "nome")).simplified();
    return {};
}

bool puoRicevere(const Stato& stato, const QString& dispositivo, const Pendente& pendente)
{
    if (!stato.dispositivi().contiene(dispositivo))
        return false;
    const Persona* persona = stato.personaDi(dispositivo);
    if (!persona)
        return false;
    if (pendente.tipo == QLatin1String("proposta")) {
        const Persona* proponente = stato.personaDi(pendente.host);
        return persona->titolare() && proponente && proponente->titolare();
    }
    const QString voce = pendente.voce();
    return stato.puoApprovare(persona->email, voce) && stato.hostPuoChiedere(pendente.host, voce);
}

QStringList destinatari(const Stato& stato, const Pendente& pendente)
{
    QStringList chi;
    const bool proposta = pendente.tipo == QLatin1String("proposta");
    const QString voce = pendente.voce();
    // What depends only on the host is judged once, not once per device.
    if (proposta) {
        const Persona* proponente = stato.personaDi(pendente.host);
        if (!proponente || !proponente->titolare())
            return chi;
    } else if (!stato.hostPuoChiedere(pendente.host, voce)) {
        return chi;
    }
    QHash<QString, bool> perPersona;
    for (const auto& [pub, dispositivo] : stato.dispositivi()) {
        const Persona* persona = stato.personaDi(pub);
        if (!persona)
            continue;
        auto it = perPersona.find(persona->email);
        if (it == perPersona.end())
            it = perPersona.insert(persona->email,
                                   proposta ? persona->titolare() : stato.puoApprovare(persona->email, voce));
        if (*it)
            chi.append(pub);
    }
    return chi;
}

Pendenti::Pendenti(ArchivioPostino& archivio)
    : m_archivio(archivio)
{}

void Pendenti::carica(const Protocollo& protocollo)
{
    const auto righe = m_archivio.righe(QStringLiteral("SELECT * FROM pendenti"));
    for (const QVariantMap& r : righe) {
        auto p = std::make_shared<Pendente>();
        p->id = r.value(QStringLiteral("id")).toString();
        p->tipo = r.value(QStringLiteral("tipo")).toString();
        p->host = r.value(QStringLiteral("host")).toString();
        p->busta = ArchivioPostino::daTesto(r.value(QStringLiteral("busta")));
        p->dati = protocollo.apri(p->busta, p->tipo);
        if (!r.value(QStringLiteral("firma_token")).isNull())
            p->firmaToken = r.value(QStringLiteral("firma_token")).toString();
        p->creato = r.value(QStringLiteral("creato")).toLongLong();
        p->scade = r.value(QStringLiteral("scade")).toLongLong();
        if (!r.value(QStringLiteral("esito")).isNull())
            p->esito = ArchivioPostino::daTesto(r.value(QStringLiteral("esito")));
        p->da = r.value(QStringLiteral("da")).toString();
        if (!r.value(QStringLiteral("chiuso")).isNull())
            p->chiuso = r.value(QStringLiteral("chiuso")).toLongLong();
        if (p->aperto())
            ++m_apertiPerHost[p->host];
        m_tutti.insert(p->id, std::move(p));
    }
}

Pendente* Pendenti::trova(const QString& id)
{
    const auto it = m_tutti.constFind(id);
    return it == m_tutti.cend() ? nullptr : it->get();
}

Pendente& Pendenti::aggiungi(Pendente pendente)
{
    m_archivio.esegui(
        QStringLiteral("INSERT INTO pendenti (id, tipo, host, busta, firma_token, creato, scade)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {pendente.id, pendente.tipo, pendente.host, ArchivioPostino::testo(pendente.busta),
         pendente.firmaToken ? QVariant(*pendente.firmaToken) : QVariant(), pendente.creato, pendente.scade});
    auto p = std::make_shared<Pendente>(std::move(pendente));
    Pendente& riferimento = *p;
    if (p->aperto())
        ++m_apertiPerHost[p->host];
    m_tutti.insert(p->id, std::move(p));
    return riferimento;
}

void Pendenti::chiudi(Pendente& pendente, Json esito, const QString& da, qint64 adesso)
{
    m_archivio.esegui(QStringLiteral("UPDATE pendenti SET esito = ?, da = ?, chiuso = ? WHERE id = ?"),
                      {ArchivioPostino::testo(esito), da, adesso, pendente.id});
    if (pendente.aperto()) {
        const auto it = m_apertiPerHost.find(pendente.host);
        if (it != m_apertiPerHost.end() && --it.value() <= 0)
            m_apertiPerHost.erase(it);
    }
    pendente.esito = std::move(esito);
    pendente.da = da;
    pendente.chiuso = adesso;
}

QList<Pendente*> Pendenti::aperti()
{
    QList<Pendente*> lista;
    for (const auto& p : std::as_const(m_tutti))
        if (p->aperto())
            lista.append(p.get());
    std::sort(lista.begin(), lista.end(),
              [](const Pendente* a, const Pendente* b) { return a->creato < b->creato; });
    return lista;
}

QList<Pendente*> Pendenti::scadi(qint64 adesso)
{
    QList<Pendente*> scaduti;
    for (const auto& p : std::as_const(m_tutti))
        if (p->aperto() && adesso >= p->scade)
            scaduti.append(p.get());
    if (scaduti.isEmpty())
        return scaduti;
    m_archivio.transazione([&] {
        for (Pendente* p : scaduti)
            chiudi(*p, Json{{"scaduta", true}}, QString(), adesso);
    });
    return scaduti;
}

void Pendenti::dimentica(qint64 adesso, qint64 conserva)
{
    const qint64 limite = adesso - conserva;
    bool tolti = false;
    for (auto it = m_tutti.begin(); it != m_tutti.end();) {
        if ((*it)->chiuso && *(*it)->chiuso < limite) {
            it = m_tutti.erase(it);
            tolti = true;
        } else {
            ++it;
        }
    }
    if (tolti)
        m_archivio.esegui(QStringLiteral("DELETE FROM pendenti WHERE chiuso IS NOT NULL AND chiuso < ?"),
                          {limite});
}

} // namespace serrapasso
