/*
 * Builds the settings page and keeps it in step with AppStato. The constructor creates the fixed
 * rows once and wires their actions; _ridisegna then rewrites texts, switches and the list of
 * other groups from the state, at the start and after each change. Actions that take time go
 * through avvia, which runs them without blocking and hands a failure's text to
 * m_app.impostaErrore. A switch that is waiting for its operation is kept in m_inCorso, which
 * _ridisegna reads so as not to enable it too early.
 */
#include "sezione_impostazioni.h"

#include "app_stato/app_stato.h"
#include "app_stato/nomi_visibili.h"
#include "app_stato/testo_semplice.h"
#include "ui/aggiornamenti/riga_aggiornamenti.h"
#include "ui/avvia.h"
#include "ui/colonna.h"
#include "ui/elenco_righe.h"
#include "ui/icone.h"
#include "ui/interruttore.h"
#include "ui/ridisegno.h"
#include "ui/riga_tre_linee.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace serrapasso {

namespace {

// Used both when the switch is made and when _ridisegna sets the row's title again, so the two
// stay the same.
const QString testoConferma =
    QStringLiteral("Conferma con impronta o password le scelte \"sempre\" e le modifiche al gruppo");

// The button belongs to genitore, which deletes it. The object name lets it be found from outside,
// and "ruolo" is a dynamic property, readable without a class of its own.
QPushButton* bottone(QWidget* genitore, const QString& nome, const QString& testo, const char* ruolo)
{
    auto* b = new QPushButton(testo, genitore);
    b->setObjectName(nome);
    b->setProperty("ruolo", QString::fromLatin1(ruolo));
    return b;
}

} // namespace

SezioneImpostazioni::SezioneImpostazioni(AppStato& app, QWidget* genitore)
    : QWidget(genitore)
    , m_app(app)
{
    setObjectName(QStringLiteral("impostazioni"));
    // Has no parent yet: it is handed to colonnaCheScorre at the end, once it is filled.
    auto* contenuto = new QWidget;
    auto* colonna = new QVBoxLayout(contenuto);

    // 1. The vault.
    m_vault = new RigaTreLinee(QStringLiteral("impostazioni.vault"), contenuto);
    // The row has no action of its own, so the keyboard skips it and goes to its buttons.
    m_vault->setFocusPolicy(Qt::NoFocus);
    m_aggiornaVault = bottone(m_vault, QStringLiteral("impostazioni.vault.aggiorna"),
                              QStringLiteral("Aggiorna"), "contorno");
    m_blocca =
        bottone(m_vault, QStringLiteral("impostazioni.vault.blocca"), QStringLiteral("Blocca"), "contorno");
    m_sblocca =
        bottone(m_vault, QStringLiteral("impostazioni.vault.sblocca"), QStringLiteral("Sblocca"), "pieno");
    for (QPushButton* b : {m_aggiornaVault, m_blocca, m_sblocca})
        m_vault->aggiungiInCoda(b);
    // Captures this and is copied into the handlers below, so failures from the different rows end
    // up in the same place.
    const auto segnala = [this](const QString& e) { m_app.impostaErrore(e); };
    // The active group is read at the click, not when the page is built, so after a switch the
    // action reaches the group now shown. With no group the click does nothing.
    connect(m_aggiornaVault, &QPushButton::clicked, this, [this, segnala] {
        if (GruppoApp* g = m_app.attivo())
            avvia(this, m_app.esegui([](Motore& m) { return m.aggiornaVault(); }, g), segnala);
    });
    connect(m_blocca, &QPushButton::clicked, this, [this, segnala] {
        if (GruppoApp* g = m_app.attivo())
            avvia(this, m_app.bloccaVault(g), segnala);
    });
    // Unlocking isn't done here: the signal passes the group on, and whoever listens takes it from
    // there.
    connect(m_sblocca, &QPushButton::clicked, this, [this] {
        if (GruppoApp* g = m_app.attivo())
            Q_EMIT sbloccaRichiesto(g);
    });
    colonna->addWidget(m_vault);
    colonna->addWidget(divisore(contenuto));

    // 2–4. The switches.
    m_rigaConferma = new RigaTreLinee(QStringLiteral("impostazioni.conferma"), contenuto);
    // The subtitle of this row depends on whether a verification is possible, so _ridisegna writes
    // it.
    m_conferma = _interruttore(m_rigaConferma, testoConferma,
                               [this](bool v) { return m_app.impostaConfermaSempre(v); });
    auto* rigaImpronta = new RigaTreLinee(QStringLiteral("impostazioni.impronta"), contenuto);
    m_impronta = _interruttore(rigaImpronta, QStringLiteral("Impronta per ogni approvazione"),
                               [this](bool v) { return m_app.impostaImprontaApprovazioni(v); });
    // Has to come after _interruttore, which sets the same title with an empty subtitle and would
    // wipe this text. The same holds for the autostart row below.
    rigaImpronta->imposta(
        QIcon(), QStringLiteral("Impronta per ogni approvazione"),
        QStringLiteral("Anche \"una volta\" e a tempo: dalla notifica si apre l'app e chiede "
                       "l'impronta. Rifiutare resta un tocco."));
    m_rigaAvvio = new RigaTreLinee(QStringLiteral("impostazioni.avvio"), contenuto);
    m_avvio = _interruttore(m_rigaAvvio, QStringLiteral("Avvia con il computer"),
                            [this](bool v) { return m_app.impostaAvvioAutomatico(v); });
    m_rigaAvvio->imposta(
        QIcon(), QStringLiteral("Avvia con il computer"),
        QStringLiteral(
            "Parte nascosta nell'area di notifica, così le richieste arrivano anche dopo un riavvio"));
    for (RigaTreLinee* r : {m_rigaConferma, rigaImpronta, m_rigaAvvio})
        colonna->addWidget(r);

    // 5. The test notification.
    auto* prova = new RigaTreLinee(QStringLiteral("impostazioni.prova"), contenuto);
    prova->imposta(icon(QStringLiteral("campana")), QStringLiteral("Notifica di prova"), QString());
    prova->impostaAzione([this] { Q_EMIT provaNotificheRichiesta(); });
    colonna->addWidget(prova);
    colonna->addWidget(divisore(contenuto));

    // 6–8. The group, another one, switching.
    m_gruppo = new RigaTreLinee(QStringLiteral("impostazioni.gruppo"), contenuto);
    m_gruppo->setFocusPolicy(Qt::NoFocus);
    m_gruppo->sottotitoloSelezionabile();
    colonna->addWidget(m_gruppo);
    auto* aggiungi = new RigaTreLinee(QStringLiteral("impostazioni.aggiungi"), contenuto);
    aggiungi->imposta(
        icon(QStringLiteral("aggiungi-gruppo")), QStringLiteral("Aggiungi un gruppo"),
        QStringLiteral("Un altro postino, per esempio quello aziendale: questo dispositivo starà in "
                       "tutti e due, con una chiave diversa per ognuno."));
    aggiungi->impostaAzione([this, segnala] { avvia(this, m_app.aggiungiGruppo(), segnala); });
    colonna->addWidget(aggiungi);
    // Starts empty; _ridisegna fills it with the groups other than the active one.
    m_passa = new ElencoRighe(QStringLiteral("impostazioni.passa"), contenuto);
    colonna->addWidget(m_passa);
    colonna->addWidget(divisore(contenuto));

    // 9. This device.
    m_dispositivo = new RigaTreLinee(QStringLiteral("impostazioni.dispositivo"), contenuto);
    m_dispositivo->setFocusPolicy(Qt::NoFocus);
    m_dispositivo->sottotitoloSelezionabile();
    // Copies the key of the group active at the click, since each group has its own; with no group
    // the clipboard is left as it was.
    m_dispositivo->impostaIcona(QStringLiteral("copia"), icon(QStringLiteral("copia")),
                                QStringLiteral("Copia la chiave"), [this] {
                                    if (const GruppoApp* g = m_app.attivo())
                                        QGuiApplication::clipboard()->setText(g->io.pub());
                                });
    colonna->addWidget(m_dispositivo);
    colonna->addWidget(divisore(contenuto));

    // 10–11. Updates, and about.
    colonna->addWidget(new RigaAggiornamenti(m_app, contenuto));
    auto* informazioni = new RigaTreLinee(QStringLiteral("impostazioni.informazioni"), contenuto);
    informazioni->imposta(icon(QStringLiteral("info")), QStringLiteral("Informazioni su Serrapasso"),
                          QString());
    informazioni->impostaAzione([this] { _informazioni(); });
    colonna->addWidget(informazioni);
    colonna->addStretch();

    auto* principale = new QVBoxLayout(this);
    principale->setContentsMargins(0, 0, 0, 0);
    principale->addWidget(colonnaCheScorre(contenuto, this));

    // Comes last because _ridisegna touches rows and switches made above. The direct call fills
    // the page at once, without waiting for the first change.
    ridisegnaAlCambio(m_ridisegno, m_app, this, &SezioneImpostazioni::_ridisegna);
    _ridisegna();
}

// Puts a switch at the end of riga and ties it to cambio, the operation that stores the new value.
// The row must have its object name already, since the switch's name derives from it:
// "impostazioni.avvio" gives "impostazioni.avvio.interruttore". The returned switch belongs to the
// row.
Interruttore* SezioneImpostazioni::_interruttore(RigaTreLinee* riga, const QString& testo, Cambio cambio)
{
    auto* s = new Interruttore(riga->objectName() + QStringLiteral(".interruttore"), testo, riga);
    riga->imposta(QIcon(), testo, QString());
    riga->setFocusPolicy(Qt::NoFocus);
    riga->aggiungiInCoda(s);
    // A person's click only; while its operation runs (a verification, say)
    // the switch waits, then shows what the state holds.
    connect(s, &Interruttore::clicked, this, [this, s, cambio](bool acceso) {
        // Recorded before the operation starts, so that a redraw while it runs finds the switch
        // here and leaves it disabled.
        m_inCorso.insert(s);
        s->setEnabled(false);
        // The coroutine's lambda captures nothing and takes all it needs as parameters: those are
        // copied into the coroutine's frame, while captures would die with the temporary lambda at
        // the first suspension.
        avvia(
            this,
            [](QPointer<SezioneImpostazioni> io, Interruttore* quale, Cambio c, bool v) -> QCoro::Task<> {
                try {
                    co_await c(v);
                } catch (...) {
                    // The section may be destroyed while the operation runs; the QPointer is then
                    // null and nothing is touched. The switch pointer serves only as a key in the
                    // set here, so it isn't dereferenced.
                    if (io) {
                        // Removed before the redraw, which enables only switches outside the set.
                        // The redraw also puts the switch back to the stored value, undoing the
                        // click that failed.
                        io->m_inCorso.remove(quale);
                        io->_ridisegna();
                    }
                    // Thrown on so that avvia sees the failure and the handler below can show it.
                    throw;
                }
                if (io) {
                    io->m_inCorso.remove(quale);
                    io->_ridisegna();
                }
            }(this, s, cambio, acceso),
            [this](const QString& e) { m_app.impostaErrore(e); });
    });
    return s;
}

// Rewrites everything that depends on the state and can run at any time after construction. There
// may be no active group, and a group may have no engine, so both pointers are tested before use.
void SezioneImpostazioni::_ridisegna()
{
    const GruppoApp* g = m_app.attivo();
    const Motore* motore = g ? g->motore.get() : nullptr;

    // False without a group too, which is what lets the title below read g->vault without a
    // further test.
    const bool sbloccato = g && g->vaultSbloccato();
    m_vault->imposta(icon(sbloccato ? QStringLiteral("lucchetto-aperto") : QStringLiteral("lucchetto")),
                     sbloccato ? QStringLiteral("Vault sbloccato (") +
                                     QString::number(g->vault->voci().size()) + QStringLiteral(" voci)")
                               : QStringLiteral("Vault bloccato"),
                     m_app.emailVault());
    m_aggiornaVault->setVisible(sbloccato);
    m_blocca->setVisible(sbloccato);
    m_sblocca->setVisible(!sbloccato);
    // With no group the button stays visible, as the vault counts as locked, but can't be pressed.
    m_sblocca->setEnabled(g != nullptr);

    // Signals are blocked while the value is set, so showing the state isn't announced as a
    // change. A switch whose operation is still running stays disabled.
    const auto metti = [this](Interruttore* s, bool valore) {
        const QSignalBlocker zitto(s);
        s->setChecked(valore);
        s->setEnabled(!m_inCorso.contains(s));
    };
    metti(m_conferma, m_app.confermaSempre());
    metti(m_impronta, m_app.improntaApprovazioni());
    // Without a way to verify, neither can be switched on; both can still go
    // off. A confirmation left on asks for an explicit "Conferma" instead.
    const bool verificabile = m_app.verificaDisponibile();
    // Must follow the calls to metti, which enable the switch again. A setting that is on is left
    // enabled, or nobody could turn it off.
    if (!verificabile && !m_app.confermaSempre())
        m_conferma->setEnabled(false);
    if (!verificabile && !m_app.improntaApprovazioni())
        m_impronta->setEnabled(false);
    const QString senza = QStringLiteral("Nessun lettore di impronte né agente polkit su questo computer: ");
    // Three cases: no subtitle when a verification is possible, otherwise one text for a setting
    // that is on and another for one that is off.
    m_rigaConferma->imposta(QIcon(), testoConferma,
                            verificabile             ? QString()
                            : m_app.confermaSempre() ? senza + QStringLiteral("ogni conferma chiede un "
                                                                              "\"Conferma\" esplicito.")
                                                     : senza + QStringLiteral("non si può attivare."));
    metti(m_avvio, m_app.avvioAutomatico());
    // Where autostart isn't offered the whole row disappears, switch included.
    m_rigaAvvio->setVisible(m_app.avvioAutomaticoOfferto());

    QString gruppo = QStringLiteral("postino ") + testoSemplice(m_app.postino(), 200) +
                     QStringLiteral("\nvault ") +
                     (m_app.serverVault() ? testoSemplice(*m_app.serverVault(), 200)
                                          : QStringLiteral("(da indicare allo sblocco)"));
    // The line with the code appears only when there is a group and it holds this setting.
    if (const std::optional<QString> genesi = g ? g->impostazione("genesi") : std::nullopt)
        gruppo += QStringLiteral("\ncodice della genesi ") + m_app.protocollo().codiceAbbinamento(*genesi);
    m_gruppo->imposta(icon(QStringLiteral("nuvola")),
                      QStringLiteral("Gruppo: ") + testoSemplice(m_app.nomeGruppo(), 80), gruppo);

    // One entry per other group, in list order.
    const auto& gruppi = m_app.gruppi();
    // The two lists run in parallel: altri holds the keys for the rows, indici the positions in
    // gruppi. With three groups and the second active, altri is "0", "2" and indici is 0, 2, so
    // the row at k = 1 leads to group 2. With fewer than two groups both stay empty.
    QStringList altri;
    QList<int> indici;
    if (gruppi.size() >= 2)
        for (int i = 0; i < static_cast<int>(gruppi.size()); ++i)
            if (i != m_app.indiceAttivo()) {
                altri.append(QString::number(i));
                indici.append(i);
            }
    // The rows must come back in the order of altri, one for each key, because the loop pairs them
    // with indici by position.
    const QList<RigaTreLinee*> righe = m_passa->sincronizza(altri);
    for (int k = 0; k < righe.size(); ++k) {
        const int i = indici.at(k);
        const GruppoApp& altro = *gruppi[static_cast<std::size_t>(i)];
        righe.at(k)->imposta(icon(QStringLiteral("scambia")),
                             QStringLiteral("Passa al gruppo ") + testoSemplice(altro.nome(), 80),
                             testoSemplice(altro.postino().value_or(QString()), 200));
        // Set again on every redraw, as the same row can stand for another group once the list
        // changes. It captures the index, not altro, a reference that might not outlive the list.
        righe.at(k)->impostaAzione([this, i] {
            avvia(this, m_app.scegliGruppo(i), [this](const QString& e) { m_app.impostaErrore(e); });
        });
    }

    QString dispositivo;
    if (g) {
        // The engine's answer is used when there is one, else what the group itself holds. Without
        // an address the row shows "?"; without an engine it shows the bare address, since the
        // person's name comes from the engine's state.
        const std::optional<QString> email = motore ? motore->miaEmail() : g->collega();
        const QString chi = !email   ? QStringLiteral("?")
                            : motore ? nomePersona(motore->stato(), *email)
                                     : *email;
        dispositivo = QStringLiteral("di ") + chi + QStringLiteral(" (") +
                      (m_app.sonoTitolare() ? QStringLiteral("titolare") : QStringLiteral("collega")) +
                      QStringLiteral(")\ncodice ") + m_app.protocollo().codiceAbbinamento(g->io.pub()) +
                      u'\n' + g->io.pub();
    }
    m_dispositivo->imposta(icon(QStringLiteral("impronta")),
                           QStringLiteral("Questo dispositivo: ") + testoSemplice(m_app.nome(), 80),
                           dispositivo);
}

// Checks the means of verification each time the page is shown, not just once at construction,
// because a reader or an agent can appear or go away while the program runs.
void SezioneImpostazioni::showEvent(QShowEvent* evento)
{
    QWidget::showEvent(evento);
    avvia(this, m_app.controllaVerifica(), [this](const QString& e) { m_app.impostaErrore(e); });
}

// The toolkit's about box, opened and left to live on its own.
void SezioneImpostazioni::_informazioni()
{
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("impostazioni.informazioni.dialogo"));
    // Without this each closed box would remain a child of the section until the section itself is
    // destroyed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Informazioni su Serrapasso"));
    box->setTextFormat(Qt::PlainText);
    // SERRAPASSO_VERSIONE must expand to a string literal, as QStringLiteral accepts nothing else.
    box->setText(QStringLiteral("Serrapasso ") + QStringLiteral(SERRAPASSO_VERSIONE));
    box->setInformativeText(QStringLiteral(
        "Approva le chiavi che chiedono gli agenti. Le chiavi restano nel vault; il postino vede solo buste "
        "sigillate e ognuno riceve solo le richieste che può approvare."));
    box->setIconPixmap(iconaApplicazione().pixmap(64, 64));
    box->setStandardButtons(QMessageBox::Ok);
    // open returns at once and leaves the main loop running, so pending operations and redraws go
    // on behind the box; exec would start a nested loop.
    box->open();
}

} // namespace serrapasso
