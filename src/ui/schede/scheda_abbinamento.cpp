/*
 * Builds the card that admits a new device or computer by letting the person pick the code it
 * displays. The rows describing the newcomer are laid out once from the card's own copy of the
 * pairing, followed by one button for each offered code. Pressing a button hands that code to the
 * shared decision flow, which locks the buttons while it runs and either closes the card or frees
 * them for another try.
 */
#include "scheda_abbinamento.h"

#include "app_stato/app_stato.h"
#include "app_stato/nomi_visibili.h"
#include "app_stato/testo_semplice.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace serrapasso {

SchedaAbbinamento::SchedaAbbinamento(AppStato& app, GruppoApp& gruppo, Abbinamento abbinamento,
                                     QWidget* genitore)
    : SchedaDecisione(app, gruppo, QStringLiteral("abbinamento"), genitore)
    , m_abbinamento(std::move(abbinamento))
{
    // The buttons must exist before the first refresh, which sets their enabled state and fills
    // the error line.
    _costruisci();
    _aggiorna();
}

void SchedaAbbinamento::_costruisci()
{
    const Abbinamento& a = m_abbinamento;
    const GruppoApp* g = _gruppo();
    // Stays null when the group is gone or has no engine; the person is then shown by the raw
    // identifier instead of a name.
    const Stato* stato = g && g->motore ? &g->motore->stato() : nullptr;
    const QString nome = testoSemplice(a.nome, 80);

    _intestazione(QStringLiteral("Abbinamento"));
    m_colonna->addWidget(_etichetta(
        QStringLiteral("abbinamento.titolo"),
        (a.host() ? QStringLiteral("Nuovo computer (agente): ") : QStringLiteral("Nuovo dispositivo: ")) +
            nome,
        "titolo"));
    // A phone by its platform, anything else a computer (desktops join as devices too).
    const bool telefono = a.piattaforma.contains(QLatin1String("android"), Qt::CaseInsensitive) ||
                          a.piattaforma.contains(QLatin1String("ios"), Qt::CaseInsensitive);
    _riga(QStringLiteral("abbinamento.nome"),
          telefono ? QStringLiteral("telefono") : QStringLiteral("computer"), QStringLiteral("Nome"), nome);
    // The platform row is left out for an agent's computer, whose heading already says what it is.
    if (!a.host())
        _riga(QStringLiteral("abbinamento.piattaforma"), QStringLiteral("info"),
              QStringLiteral("Piattaforma"),
              a.piattaforma.isEmpty() ? QStringLiteral("—") : testoSemplice(a.piattaforma, 40));
    // Used when the pairing names no person: the newcomer will belong to whoever confirms it.
    QString di = QStringLiteral("chi lo conferma");
    if (a.persona) {
        di = stato ? testoSemplice(nomePersona(*stato, *a.persona), 80) : testoSemplice(*a.persona, 80);
        // The warning needs the group's state, so without one the identifier appears alone and
        // nothing is claimed about membership.
        if (stato && !stato->persona(*a.persona))
            di += QStringLiteral(" (persona non ancora nel gruppo!)");
    }
    _riga(QStringLiteral("abbinamento.persona"), QStringLiteral("gruppo"), QStringLiteral("Di"), di);
    // From this device's own ledger: the newcomer shows the code of the group
    // its relay served, and the two must be the same.
    QLabel* gruppo = _riga(QStringLiteral("abbinamento.gruppo"), QStringLiteral("permessi"),
                           QStringLiteral("Codice del gruppo: il nuovo ") +
                               (a.host() ? QStringLiteral("computer") : QStringLiteral("dispositivo")) +
                               QStringLiteral(" deve mostrare lo stesso"),
                           a.codiceGruppo.isEmpty() ? QStringLiteral("—") : a.codiceGruppo);
    gruppo->setProperty("ruolo", QStringLiteral("titolo"));

    m_colonna->addSpacing(8);
    m_colonna->addWidget(_etichetta(QStringLiteral("abbinamento.istruzione"),
                                    QStringLiteral("Scegli il codice che mostra ") + nome, "titolo-riga"));
    m_colonna->addWidget(
        _etichetta(QStringLiteral("abbinamento.spiega"),
                   QStringLiteral("Un codice sbagliato lo respinge. Se nessuno sta abbinando, "
                                  "non sceglierne nessuno."),
                   "sottotitolo"));
    // The codes are what the person compares: large, in a face whose characters
    // do not look alike, one above the other so that any width holds them.
    QFont carattere = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Scaled from the system's fixed font rather than set outright, so it follows the desktop's
    // size: 10 points become 14.
    carattere.setPointSizeF(carattere.pointSizeF() * 1.4);
    carattere.setBold(true);
    auto* fila = new QVBoxLayout;
    int n = 0;
    for (const QString& codice : a.scelte) {
        auto* b = new QPushButton(codice, m_corpo);
        // Numbered from 1 in the order of a.scelte, so the name tells the position and not the
        // code.
        b->setObjectName(QStringLiteral("abbinamento.codice.") + QString::number(++n));
        b->setProperty("ruolo", QStringLiteral("tonale"));
        b->setFont(carattere);
        b->setAccessibleName(QStringLiteral("Codice ") + codice);
        // The code is captured by value, because the loop's reference ends with each pass while
        // the button lives on.
        connect(b, &QPushButton::clicked, this, [this, codice] { _scegli(codice); });
        fila->addWidget(b);
        m_codici.append(b);
    }
    m_colonna->addLayout(fila);
    _lineaErrore();
}

void SchedaAbbinamento::_aggiorna()
{
    // All codes lock together while a decision runs, so a second code cannot be sent after the
    // first.
    for (QPushButton* b : std::as_const(m_codici))
        b->setEnabled(!m_occupata);
    _aggiornaErrore();
}

void SchedaAbbinamento::_scegli(const QString& codice)
{
    const QString id = m_abbinamento.id;
    // The decision captures the application, the id and the code but not the card, because it may
    // still be running after the card is destroyed. The second function does use the card: _decidi
    // calls it only after checking that both card and group still exist, which is why _gruppo() is
    // not tested here.
    _decidi([app = &m_app, id, codice]() { return app->confermaAbbinamento(id, codice); },
            [this, id] { return _gruppo()->motore && _gruppo()->motore->abbinamenti().contiene(id); });
}

} // namespace serrapasso
