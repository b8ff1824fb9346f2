#include "scheda_abbinamento.h"

#include "app_stato/app_stato.h"
#include "app_stato/nomi_visibili.h"
#include "app_stato/testo_semplice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace serrapasso {

SchedaAbbinamento::SchedaAbbinamento(AppStato& app, GruppoApp& gruppo, Abbinamento abbinamento,
                                     QWidget* genitore)
    : SchedaDecisione(app, gruppo, QStringLiteral("abbinamento"), genitore)
    , m_abbinamento(std::move(abbinamento))
{
    _costruisci();
    _aggiorna();
}

void SchedaAbbinamento::_costruisci()
{
    const Abbinamento& a = m_abbinamento;
    const GruppoApp* g = _gruppo();
    const Stato* stato = g && g->motore ? &g->motore->stato() : nullptr;
    const QString nome = testoSemplice(a.nome, 80);

    _intestazione(QStringLiteral("Abbinamento"));
    m_colonna->addWidget(_etichetta(
        QStringLiteral("abbinamento.titolo"),
        (a.host() ? QStringLiteral("Nuovo computer (agente): ") : QStringLiteral("Nuovo dispositivo: ")) +
            nome,
        "titolo"));
    _riga(QStringLiteral("abbinamento.nome"),
          a.host() ? QStringLiteral("computer") : QStringLiteral("telefono"), QStringLiteral("Nome"), nome);
    if (!a.host())
        _riga(QStringLiteral("abbinamento.piattaforma"), QStringLiteral("info"),
              QStringLiteral("Piattaforma"),
              a.piattaforma.isEmpty() ? QStringLiteral("—") : testoSemplice(a.piattaforma, 40));
    QString di = QStringLiteral("chi conferma");
    if (a.persona) {
        di = stato ? testoSemplice(nomePersona(*stato, *a.persona), 80) : testoSemplice(*a.persona, 80);
        if (stato && !stato->persona(*a.persona))
            di += QStringLiteral(" (persona non ancora nel gruppo!)");
    }
    _riga(QStringLiteral("abbinamento.persona"), QStringLiteral("gruppo"), QStringLiteral("Di"), di);
    // From this device's own ledger: the newcomer shows the code of the group
    // its relay served, and the two must be the same.
    _riga(QStringLiteral("abbinamento.gruppo"), QStringLiteral("permessi"),
          QStringLiteral("Codice del gruppo (lo mostra anche il nuovo ") +
              (a.host() ? QStringLiteral("computer") : QStringLiteral("dispositivo")) + u')',
          a.codiceGruppo.isEmpty() ? QStringLiteral("—") : a.codiceGruppo);

    m_colonna->addWidget(
        _etichetta(QStringLiteral("abbinamento.istruzione"),
                   QStringLiteral("Scegli il codice che mostra ") + nome +
                       QStringLiteral(". Un codice sbagliato lo respinge; se nessuno sta abbinando, "
                                      "non sceglierne nessuno."),
                   "titolo-riga"));
    auto* fila = new QHBoxLayout;
    int n = 0;
    for (const QString& codice : a.scelte) {
        auto* b = new QPushButton(codice, m_corpo);
        b->setObjectName(QStringLiteral("abbinamento.codice.") + QString::number(++n));
        b->setProperty("ruolo", QStringLiteral("tonale"));
        b->setAccessibleName(QStringLiteral("Codice ") + codice);
        connect(b, &QPushButton::clicked, this, [this, codice] { _scegli(codice); });
        fila->addWidget(b, 1);
        m_codici.append(b);
    }
    m_colonna->addLayout(fila);
    _lineaErrore();
}

void SchedaAbbinamento::_aggiorna()
{
    for (QPushButton* b : std::as_const(m_codici))
        b->setEnabled(!m_occupata);
    _aggiornaErrore();
}

void SchedaAbbinamento::_scegli(const QString& codice)
{
    const QString id = m_abbinamento.id;
    _decidi([app = &m_app, id, codice]() { return app->confermaAbbinamento(id, codice); },
            [this, id] { return _gruppo()->motore && _gruppo()->motore->abbinamenti().contiene(id); });
}

} // namespace serrapasso
