/*
 * Shows the grants in force above the list of limits and sends a person's changes to the active
 * group's Motore. _ridisegna rebuilds both parts from the current state, but only while the
 * section is visible; showEvent catches up on what changed while it was hidden. Between redraws a
 * one-second timer runs _conto, which rewrites only the remaining times from m_mostrati. Revoking
 * asks for confirmation first, while a limit picked in the list goes from the model's scelto
 * signal straight to _limite; both run through AppStato::esegui and report errors to the same
 * place.
 */
#include "sezione_permessi.h"

#include "app_stato/app_stato.h"
#include "delegato_limiti.h"
#include "modello_limiti.h"
#include "ui/avvia.h"
#include "ui/colonna.h"
#include "ui/dialoghi.h"
#include "ui/elenco_righe.h"
#include "ui/etichetta.h"
#include "ui/icone.h"
#include "ui/ridisegno.h"
#include "ui/riga_tre_linee.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace serrapasso {

namespace {

constexpr int righeVisibili = 12;

// The Part's subtitle with the time left after its first line.
QString conTempo(const VocePermesso& p, qint64 adesso)
{
    if (!p.scade)
        return p.sottotitolo;
    // The countdown goes in before the first newline, which permessiVisibili writes even when
    // there is no reason: "… dato da X" followed by the reason becomes "… dato da X (ancora 4:05)"
    // followed by the reason.
    const qsizetype a = p.sottotitolo.indexOf(u'\n');
    return p.sottotitolo.left(a) + QStringLiteral(" (") + tempoRestante(*p.scade, adesso) + u')' +
           p.sottotitolo.mid(a);
}

} // namespace

SezionePermessi::SezionePermessi(AppStato& app, QWidget* genitore)
    : QWidget(genitore)
    , m_app(app)
    , m_modelloLimiti(new ModelloLimiti(this))
    , m_limiti(new QListView(this))
{
    setObjectName(QStringLiteral("permessi"));
    auto* contenuto = new QWidget;
    auto* colonna = new QVBoxLayout(contenuto);
    colonna->addWidget(etichetta(contenuto, QStringLiteral("permessi.titolo"),
                                 QStringLiteral("Permessi attivi"), "titolo-sezione"));
    m_nessuno = etichetta(contenuto, QStringLiteral("permessi.nessuno"),
                          QStringLiteral("Nessuno: ogni richiesta ti arriva come notifica."), "sottotitolo");
    colonna->addWidget(m_nessuno);
    m_permessi = new ElencoRighe(QStringLiteral("permessi.permesso"), contenuto);
    colonna->addWidget(m_permessi);
    colonna->addWidget(divisore(contenuto));
    colonna->addWidget(etichetta(contenuto, QStringLiteral("permessi.limiti.titolo"),
                                 QStringLiteral("Limite per chiave"), "titolo-sezione"));
    m_spiegaLimiti = etichetta(contenuto, QStringLiteral("permessi.limiti.spiega"), QString(), "sottotitolo");
    colonna->addWidget(m_spiegaLimiti);

    // The view was created in the initialiser list with the section as parent, before this
    // scrolling content existed, so it is moved under it here.
    m_limiti->setParent(contenuto);
    m_limiti->setObjectName(QStringLiteral("permessi.limiti"));
    m_limiti->setAccessibleName(QStringLiteral("Limite per chiave"));
    m_limiti->setModel(m_modelloLimiti);
    m_limiti->setItemDelegate(new DelegatoLimiti(m_limiti));
    // This holds because the delegate's sizeHint ignores the index. The height set in _ridisegna
    // relies on it too, as it measures row 0 only.
    m_limiti->setUniformItemSizes(true);
    m_limiti->setFrameShape(QFrame::NoFrame);
    m_limiti->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_limiti->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A click or Enter on a row opens its drop-down; moving through the list opens nothing.
    m_limiti->setEditTriggers(QAbstractItemView::EditKeyPressed);
    connect(m_limiti, &QListView::clicked, m_limiti, qOverload<const QModelIndex&>(&QListView::edit));
    connect(m_limiti, &QListView::activated, m_limiti, qOverload<const QModelIndex&>(&QListView::edit));
    connect(m_modelloLimiti, &ModelloLimiti::scelto, this, &SezionePermessi::_limite);
    colonna->addWidget(m_limiti);
    colonna->addStretch();

    auto* principale = new QVBoxLayout(this);
    principale->setContentsMargins(0, 0, 0, 0);
    principale->addWidget(colonnaCheScorre(contenuto, this));

    ridisegnaAlCambio(m_ridisegno, m_app, this, &SezionePermessi::_ridisegna);
    m_secondi.setInterval(1000);
    connect(&m_secondi, &QTimer::timeout, this, &SezionePermessi::_conto);
    _ridisegna();
}

void SezionePermessi::showEvent(QShowEvent* evento)
{
    QWidget::showEvent(evento);
    // A widget already counts as visible when its show event arrives, so this call gets past the
    // check at the top of _ridisegna.
    _ridisegna();
}

void SezionePermessi::hideEvent(QHideEvent* evento)
{
    QWidget::hideEvent(evento);
    // _ridisegna starts the timer again at the next show if some grant still has an end.
    m_secondi.stop();
}

void SezionePermessi::_ridisegna()
{
    // The limits walk the whole vault: a hidden section waits for its showEvent.
    if (!isVisible())
        return;
    const GruppoApp* g = m_app.attivo();
    // With no active group or no Motore, everything below falls back to empty lists and to the
    // wording for someone who is not a titolare.
    const Motore* motore = g ? g->motore.get() : nullptr;
    const bool titolare = motore && motore->sonoTitolare();
    m_mostrati = motore ? permessiVisibili(motore->stato(), motore->miaEmail()) : QList<VocePermesso>();
    m_nessuno->setVisible(m_mostrati.isEmpty());
    QStringList chiavi;
    for (const VocePermesso& p : m_mostrati)
        chiavi.append(p.id);
    // The loop pairs row i with grant i, so the rows must come back in the order of the keys.
    const QList<RigaTreLinee*> righe = m_permessi->sincronizza(chiavi);
    const qint64 adesso = m_app.protocollo().adesso();
    bool aTempo = false;
    for (int i = 0; i < righe.size(); ++i) {
        const VocePermesso& p = m_mostrati.at(i);
        righe.at(i)->imposta(icon(p.icona), p.titolo, conTempo(p, adesso));
        // The button keeps its own copy of the grant, because m_mostrati is replaced at each
        // redraw.
        righe.at(i)->impostaBottone(
            QStringLiteral("Revoca"), [this, p] { _revoca(p); }, QStringLiteral("contorno"));
        righe.at(i)->setFocusPolicy(Qt::NoFocus);
        aTempo = aTempo || p.scade.has_value();
    }
    if (aTempo && isVisible())
        m_secondi.start();
    else
        m_secondi.stop();

    m_spiegaLimiti->setText(
        titolare ? QStringLiteral("Il massimo che si può concedere, anche per errore. Abbassarlo vale subito "
                                  "anche per i permessi già dati.")
                 : QStringLiteral("Il massimo che si può concedere: lo decide un titolare."));
    // A locked vault gives null, and the limit rows then come only from the grants and the limits
    // already set.
    const QList<Voce>* vault = g && g->vaultSbloccato() ? &g->vault->voci() : nullptr;
    m_modelloLimiti->imposta(motore ? righeLimiti(motore->stato(), motore->miaEmail(), m_mostrati, vault)
                                    : QList<RigaLimite>(),
                             titolare);
    // As tall as its rows in the page's column, up to a screenful; a longer list scrolls inside.
    const int quante = std::min(m_modelloLimiti->rowCount(), righeVisibili);
    // sizeHintForRow gives -1 for an empty model, hence the floor of 1. With 20 rows of 37 pixels
    // the height is 12 * 37 = 444; the frame adds nothing, as its shape is NoFrame.
    m_limiti->setFixedHeight(quante * std::max(m_limiti->sizeHintForRow(0), 1) + 2 * m_limiti->frameWidth());
    m_limiti->setVisible(quante > 0);
}

// One second on: the countdowns move; a grant that ran out leaves the list.
void SezionePermessi::_conto()
{
    const qint64 adesso = m_app.protocollo().adesso();
    const QList<RigaTreLinee*> righe = m_permessi->findChildren<RigaTreLinee*>();
    for (const VocePermesso& p : std::as_const(m_mostrati)) {
        if (!p.scade)
            continue;
        // One ended grant is enough to ask for a full redraw, so the other rows are not updated in
        // this tick.
        if (*p.scade <= adesso) {
            m_ridisegno.start();
            return;
        }
        // The prefix must stay the name given to ElencoRighe in the constructor: rows are found by
        // object name, and one that does not match would keep an old countdown.
        const QString nome = QStringLiteral("permessi.permesso.") + p.id;
        for (RigaTreLinee* r : righe)
            if (r->objectName() == nome)
                r->imposta(icon(p.icona), p.titolo, conTempo(p, adesso));
    }
}

void SezionePermessi::_revoca(const VocePermesso& permesso)
{
    GruppoApp* g = m_app.attivo();
    if (!g)
        return;
    // The coroutine lambda captures nothing and takes its data as parameters. Parameters are
    // copied into the coroutine's frame, while captures would live in the temporary lambda and be
    // gone after the first suspension.
    avvia(
        this,
        [](QPointer<SezionePermessi> io, AppStato* app, GruppoApp* gruppo, QString id,
           bool perToken) -> QCoro::Task<> {
            // The group can go away while the dialog is open and gruppo is a raw pointer, so
            // presenza is taken before the wait and asked after it, before gruppo is used again.
            const Presenza presenza(*gruppo);
            // Named before the waits: GCC 12 destroys a temporary inside co_await twice.
            TestiConferma testi{QStringLiteral("Revocare il permesso?"), corpoRevoca(perToken)};
            const bool si = co_await conferma(io, std::move(testi));
            // The section itself may have been destroyed during the wait, which leaves io null;
            // that ends the work just as a "no" does.
            if (!io || !si || !presenza.viva())
                co_return;
            AppStato::Operazione revoca = [id](Motore& m) { return m.revoca(id); };
            co_await app->esegui(std::move(revoca), gruppo);
        }(this, &m_app, g, permesso.id, permesso.perToken),
        [this](const QString& e) { m_app.impostaErrore(e); });
}

void SezionePermessi::_limite(const QString& voce, const QString& valore)
{
    GruppoApp* g = m_app.attivo();
    if (!g)
        return;
    // The item and value are captured by copy, since the references come from a signal and need
    // not outlive it. No row is touched here: the list shows the new limit at a redraw after the
    // state has changed.
    avvia(this, m_app.esegui([voce, valore](Motore& m) { return m.impostaLimite(voce, valore); }, g),
          [this](const QString& e) { m_app.impostaErrore(e); });
}

} // namespace serrapasso
