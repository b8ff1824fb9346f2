/*
 * Builds the set-up screen once as a single scrolling column, then keeps it in step with the
 * application state by showing, hiding and refilling the same widgets. Checking the relay, joining
 * and creating run as coroutines that await AppStato and finish with a redraw through aggiorna().
 * Joining and creating share one path, _fai(), while the relay check has its own in _verifica();
 * m_occupata keeps the two from overlapping. The group is held as a plain pointer, so handlers use
 * m_gruppo only while the token in m_presenza has not expired.
 */
#include "schermata_configurazione.h"

#include "app_stato/app_stato.h"
#include "core/comune/errore.h"
#include "core/stato/norme.h"
#include "l10n/lingua.h"
#include "l10n/testi.h"
#include "scheda_postino.h"
#include "ui/avvia.h"
#include "ui/dialoghi.h"
#include "ui/etichetta.h"
#include "ui/icone.h"
#include "ui/scheda_espandibile.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace serrapasso {

namespace {

// True for a group that already has an id but no "genesi" setting. Both halves count: a group with
// an empty id gets the ordinary title and no way back to other groups, and so does one whose
// genesis is set.
bool gruppoInPiu(const GruppoApp& g)
{
    return !g.id.isEmpty() && !g.impostazione("genesi");
}

} // namespace

// The widgets must exist before the first aggiorna(), which writes through their pointers
// unchecked. With no active group that first call returns early and the state-dependent texts stay
// empty until a later one.
SchermataConfigurazione::SchermataConfigurazione(AppStato& app, QWidget* genitore)
    : QWidget(genitore)
    , m_app(app)
{
    setObjectName(QStringLiteral("configurazione"));
    _costruisci();
    aggiorna();
}

// The button starts as a child of the screen and moves to another parent when it is placed.
// `ruolo` goes into a dynamic property, not into the button's own look, so changing it later needs
// the style applied again, as aggiorna() does for m_crea. An empty `icona` gives a button without
// an icon.
QPushButton* SchermataConfigurazione::_bottone(const QString& nome, const QString& icona,
                                               const QString& testo, const QString& ruolo)
{
    auto* b = new QPushButton(icona.isEmpty() ? QIcon() : icon(icona), testo, this);
    b->setObjectName(nome);
    b->setProperty("ruolo", ruolo);
    return b;
}

// Runs once, from the constructor. Whatever depends on the group is created with empty text and
// left for aggiorna() to fill and show, so a new state-dependent widget needs a line there as well
// as here.
void SchermataConfigurazione::_costruisci()
{
    // A centred column at most 520 pixels wide, scrolling in a short window.
    auto* scorre = new QScrollArea(this);
    // Lets the inner widget follow the width of the window; without it the column would keep its
    // own preferred size and could not be centred.
    scorre->setWidgetResizable(true);
    scorre->setFrameShape(QFrame::NoFrame);
    auto* fondo = new QWidget(scorre);
    scorre->setWidget(fondo);
    auto* fuori = new QVBoxLayout(this);
    fuori->setContentsMargins(0, 0, 0, 0);
    fuori->addWidget(scorre);
    auto* centro = new QHBoxLayout(fondo);
    auto* corpo = new QWidget(fondo);
    // Past this width the layout leaves the spare room on both sides: with 800 pixels available,
    // 140 go left and 140 right.
    corpo->setMaximumWidth(520);
    centro->addWidget(corpo);
    auto* colonna = new QVBoxLayout(corpo);
    colonna->setSpacing(10);

    auto* scudo = new QLabel(corpo);
    scudo->setPixmap(icon(QStringLiteral("permessi")).pixmap(64, 64));
    colonna->addWidget(scudo, 0, Qt::AlignHCenter);
    m_titolo = etichetta(corpo, QStringLiteral("configurazione.titolo"), QString(), "titolo");
    m_titolo->setAlignment(Qt::AlignHCenter);
    colonna->addWidget(m_titolo);
    colonna->addWidget(etichetta(
        corpo, QString(),
        QStringLiteral(
            "Da qui approvi le chiavi che chiedono gli agenti. Ricevi solo le richieste che puoi approvare: "
            "un titolare tutte, un collega quelle dei suoi progetti.")));

    QLabel* perPostino =
        etichetta(corpo, QString(), QStringLiteral("Indirizzo del postino del gruppo"), "titolo-riga");
    colonna->addWidget(perPostino);
    colonna->addWidget(etichetta(
        corpo, QString(), QStringLiteral("Te lo dà chi ti invita: è la pagina da cui hai scaricato l'app."),
        "sottotitolo"));
    auto* riga = new QHBoxLayout;
    m_postino = new QLineEdit(corpo);
    m_postino->setObjectName(QStringLiteral("configurazione.postino"));
    perPostino->setBuddy(m_postino); // the field's name for a screen reader
    m_postino->setPlaceholderText(QStringLiteral("https://…"));
    m_postino->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    // Return in the field and the button lead to the same slot, so the checks on whether a
    // verification may start live in _verifica() and not here.
    connect(m_postino, &QLineEdit::returnPressed, this, &SchermataConfigurazione::_verifica);
    m_verifica = _bottone(QStringLiteral("configurazione.verifica"), QString(), QStringLiteral("Verifica"),
                          QStringLiteral("tonale"));
    connect(m_verifica, &QPushButton::clicked, this, &SchermataConfigurazione::_verifica);
    riga->addWidget(m_postino, 1);
    riga->addWidget(m_verifica);
    colonna->addLayout(riga);

    m_scheda = new QFrame(corpo);
    m_scheda->setObjectName(QStringLiteral("configurazione.scheda"));
    m_scheda->setProperty("ruolo", QStringLiteral("contenitore"));
    auto* dentro = new QVBoxLayout(m_scheda);
    m_righe = etichetta(m_scheda, QStringLiteral("configurazione.scheda.righe"), QString());
    m_righe->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dentro->addWidget(m_righe);
    colonna->addWidget(m_scheda);
    // Kept outside the m_scheda frame so the lone address line can show while the framed card is
    // hidden. aggiorna() shows at most one of the two.
    m_soloIndirizzo =
        etichetta(corpo, QStringLiteral("configurazione.scheda.postino"), QString(), "sottotitolo");
    m_soloIndirizzo->setAlignment(Qt::AlignHCenter);
    colonna->addWidget(m_soloIndirizzo);

    QLabel* perNome =
        etichetta(corpo, QString(), QStringLiteral("Nome di questo dispositivo"), "titolo-riga");
    colonna->addWidget(perNome);
    m_nome = new QLineEdit(corpo);
    perNome->setBuddy(m_nome);
    m_nome->setObjectName(QStringLiteral("configurazione.nome"));
    colonna->addWidget(m_nome);

    // Waiting to be let in.
    m_attesa = new QWidget(corpo);
    m_attesa->setObjectName(QStringLiteral("configurazione.attesa"));
    auto* attesa = new QVBoxLayout(m_attesa);
    attesa->setContentsMargins(0, 0, 0, 0);
    auto* barra = new QProgressBar(m_attesa);
    // Equal minimum and maximum turn the bar into a busy indicator, since how long the
    // confirmation takes is not known.
    barra->setRange(0, 0);
    barra->setTextVisible(false);
    attesa->addWidget(barra);
    attesa->addWidget(
        etichetta(m_attesa, QString(), QStringLiteral("Codice di questo dispositivo"), "sottotitolo"));
    m_codice = etichetta(m_attesa, QStringLiteral("configurazione.codice"), QString(), "titolo");
    m_codice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    attesa->addWidget(m_codice);
    // The group's code the relay served, computed here: the device that
    // confirms shows its own, from its ledger, and the two must match.
    m_codiceGruppoBlocco = new QWidget(m_attesa);
    auto* blocco = new QVBoxLayout(m_codiceGruppoBlocco);
    blocco->setContentsMargins(0, 0, 0, 0);
    blocco->addWidget(
        etichetta(m_codiceGruppoBlocco, QString(), QStringLiteral("Codice del gruppo"), "sottotitolo"));
    m_codiceGruppo =
        etichetta(m_codiceGruppoBlocco, QStringLiteral("configurazione.codice_gruppo"), QString(), "titolo");
    m_codiceGruppo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    blocco->addWidget(m_codiceGruppo);
    attesa->addWidget(m_codiceGruppoBlocco);
    m_attesaTesto = etichetta(m_attesa, QStringLiteral("configurazione.attesa.testo"), QString());
    attesa->addWidget(m_attesaTesto);
    auto* annulla = new QPushButton(QStringLiteral("Annulla"), m_attesa);
    annulla->setObjectName(QStringLiteral("configurazione.annulla"));
    annulla->setFlat(true);
    // The token is tested before the pointer is handed on, because the group may have gone away
    // since the last redraw and m_gruppo would then dangle.
    connect(annulla, &QPushButton::clicked, this, [this] {
        if (m_gruppo && !m_presenza.expired())
            m_app.annullaIngresso(m_gruppo);
    });
    attesa->addWidget(annulla, 0, Qt::AlignLeft);
    colonna->addWidget(m_attesa);

    // The vault the relay names, confirmed before any password is typed.
    m_vault = new QFrame(corpo);
    m_vault->setObjectName(QStringLiteral("configurazione.vault"));
    m_vault->setProperty("ruolo", QStringLiteral("banner"));
    auto* vault = new QVBoxLayout(m_vault);
    m_vaultDomanda =
        etichetta(m_vault, QStringLiteral("configurazione.vault.domanda"), QString(), "titolo-riga");
    m_vaultDomanda->setTextInteractionFlags(Qt::TextSelectableByMouse);
    vault->addWidget(m_vaultDomanda);
    vault->addWidget(etichetta(
        m_vault, QString(),
        QStringLiteral("La password principale del vault andrà lì. Se non lo riconosci, chiedi a chi ti ha "
                       "invitato prima di andare avanti."),
        "sottotitolo"));
    auto* si = new QPushButton(icon(QStringLiteral("conferma")), QStringLiteral("Sì, è il nostro"), m_vault);
    si->setObjectName(QStringLiteral("configurazione.vault.conferma"));
    si->setProperty("ruolo", QStringLiteral("pieno")); // a tonal button would vanish on the tonal banner
    // Keeps the address itself and not just a yes. If the relay later names a different vault, the
    // stored address no longer matches, domandaVault() asks again and the choices stay disabled
    // until the new one is confirmed.
    connect(si, &QPushButton::clicked, this, [this] {
        if (m_gruppo && !m_presenza.expired() && m_gruppo->info)
            m_vaultConfermato = m_gruppo->info->vault;
        aggiorna();
    });
    vault->addWidget(si, 0, Qt::AlignLeft);
    colonna->addWidget(m_vault);

    // The choices.
    m_scelte = new QWidget(corpo);
    m_scelte->setObjectName(QStringLiteral("configurazione.scelte"));
    auto* scelte = new QVBoxLayout(m_scelte);
    scelte->setContentsMargins(0, 0, 0, 0);
    m_titolare =
        _bottone(QStringLiteral("configurazione.titolare"), QStringLiteral("computer"),
                 QStringLiteral("Sono il titolare: aggiungi questo dispositivo"), QStringLiteral("pieno"));
    // _bottone() made the button a child of the screen; under m_scelte it disappears with the
    // whole block when aggiorna() hides it during a join.
    m_titolare->setParent(m_scelte);
    connect(m_titolare, &QPushButton::clicked, this, [this] {
        // No email is what marks an owner's device here; _collega() makes the same call with an
        // address. The lambda holds the AppStato pointer and not the screen, so it can still run
        // if the screen is destroyed while the name is being saved.
        Operazione entra = [app = &m_app](GruppoApp* g) { return app->unisciti(std::nullopt, g); };
        _fai(std::move(entra));
    });
    m_collega = _bottone(QStringLiteral("configurazione.collega"), QStringLiteral("gruppo"),
                         QStringLiteral("Sono un collega"), QStringLiteral("tonale"));
    m_collega->setParent(m_scelte);
    connect(m_collega, &QPushButton::clicked, this, &SchermataConfigurazione::_collega);
    m_crea = _bottone(QStringLiteral("configurazione.crea"), QStringLiteral("aggiungi-gruppo"),
                      QStringLiteral("Crea il gruppo (primissimo dispositivo)"), QStringLiteral("contorno"));
    m_crea->setParent(m_scelte);
    connect(m_crea, &QPushButton::clicked, this, &SchermataConfigurazione::_crea);
    m_prima =
        etichetta(m_scelte, QStringLiteral("configurazione.prima"),
                  QStringLiteral("Prima scrivi l'indirizzo del postino e premi «Verifica»."), "sottotitolo");
    // The casts give the braced list a single element type, which the range-for needs:
    // QPushButton* and QLabel* together would not deduce. The order of the list is the order on
    // screen.
    for (QWidget* w : {static_cast<QWidget*>(m_titolare), static_cast<QWidget*>(m_collega),
                       static_cast<QWidget*>(m_crea), static_cast<QWidget*>(m_prima)})
        scelte->addWidget(w);
    colonna->addWidget(m_scelte);

    m_lascia = new QPushButton(icon(QStringLiteral("indietro")),
                               QStringLiteral("Lascia stare: torna ai miei gruppi"), corpo);
    m_lascia->setObjectName(QStringLiteral("configurazione.lascia"));
    m_lascia->setFlat(true);
    connect(m_lascia, &QPushButton::clicked, this, &SchermataConfigurazione::_lasciaStare);
    colonna->addWidget(m_lascia, 0, Qt::AlignLeft);

    auto* chiave = new QWidget(corpo);
    auto* chiaveColonna = new QVBoxLayout(chiave);
    m_chiave = etichetta(chiave, QStringLiteral("configurazione.chiave.testo"), QString());
    m_chiave->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chiaveColonna->addWidget(m_chiave);
    auto* copia = new QPushButton(icon(QStringLiteral("copia")), QStringLiteral("Copia"), chiave);
    copia->setObjectName(QStringLiteral("configurazione.copia"));
    copia->setFlat(true);
    connect(copia, &QPushButton::clicked, this, &SchermataConfigurazione::_copiaChiave);
    chiaveColonna->addWidget(copia, 0, Qt::AlignLeft);
    colonna->addWidget(new SchedaEspandibile(QStringLiteral("configurazione.chiave"),
                                             QStringLiteral("Chiave di questo dispositivo in questo gruppo"),
                                             chiave, corpo));

    m_errore = etichetta(corpo, QStringLiteral("configurazione.errore"), QString());
    m_errore->setProperty("tipo", QStringLiteral("errore"));
    m_errore->setTextInteractionFlags(Qt::TextSelectableByMouse);
    colonna->addWidget(m_errore);
    m_copiaChiave =
        _bottone(QStringLiteral("configurazione.errore.copia"), QStringLiteral("copia"),
                 QStringLiteral("Copia la chiave di questo dispositivo"), QStringLiteral("contorno"));
    connect(m_copiaChiave, &QPushButton::clicked, this, &SchermataConfigurazione::_copiaChiave);
    colonna->addWidget(m_copiaChiave, 0, Qt::AlignLeft);
    // Takes up the spare height at the bottom, so the column stays at the top when blocks above
    // are hidden.
    colonna->addStretch();
}

// Safe to call repeatedly, because it derives each visibility, text and enabled flag from the
// state again. Only the two input fields are treated differently: they are refilled just when the
// group changes, so a redraw in the middle of typing loses nothing.
void SchermataConfigurazione::aggiorna()
{
    GruppoApp* g = m_app.attivo();
    if (!g)
        return;
    // Another group shown (added, left, switched): its own address and name in the fields.
    if (g != m_gruppo || m_presenza.expired()) {
        // The pointer comparison is not enough alone: a new group could be allocated at the
        // address of a destroyed one and look unchanged. The expired token catches that case and
        // forces a refill.
        m_gruppo = g;
        m_presenza = g->segno;
        // Filling the fields from code must not look like typing to whoever listens to their
        // signals. Both blockers end with this block.
        const QSignalBlocker b1(m_postino);
        const QSignalBlocker b2(m_nome);
        m_postino->setText(g->postino().value_or(QString()));
        m_nome->setText(m_app.nome());
        // A yes given for one group's vault must not carry over to the next group, even if its
        // relay names the same address.
        m_vaultConfermato.reset();
    }
    const bool ingresso = g->fase == Fase::ingresso;
    const bool inPiu = gruppoInPiu(*g);
    m_titolo->setText(inPiu ? QStringLiteral("Un gruppo in più")
                            : Testi::di(linguaScelta(m_app.lingua(), QLocale().uiLanguages())).titolo);
    // While a join waits for confirmation the address is locked. During a plain check the field
    // stays editable and only the button goes grey.
    m_postino->setEnabled(!ingresso);
    m_verifica->setEnabled(!ingresso && !m_occupata);

    const SchedaPostino scheda = schedaPostino(g->postino(), g->info);
    // Two lines such as "A" and "B" go into the framed card as "A", newline, "B". With
    // soloIndirizzo set, the first line goes to the centred label and the card is hidden. With no
    // lines and the flag unset, neither shows.
    m_scheda->setVisible(!scheda.righe.isEmpty() && !scheda.soloIndirizzo);
    m_righe->setText(scheda.soloIndirizzo ? QString() : scheda.righe.join(u'\n'));
    m_soloIndirizzo->setVisible(scheda.soloIndirizzo);
    m_soloIndirizzo->setText(scheda.soloIndirizzo ? scheda.righe.value(0) : QString());
    m_nome->setEnabled(!ingresso);

    m_attesa->setVisible(ingresso);
    const QString codice = m_app.codiceIngresso().value_or(QString());
    // No answer from the relay and an answer without a code end the same way: an empty optional,
    // which hides the group code block and makes testoAttesa() leave out the comparison.
    const std::optional<QString> codiceGruppo = g->info ? g->info->codice : std::nullopt;
    m_codice->setText(codice);
    m_codiceGruppoBlocco->setVisible(codiceGruppo.has_value());
    m_codiceGruppo->setText(codiceGruppo.value_or(QString()));
    m_attesaTesto->setText(testoAttesa(g->collega().has_value(), codice, codiceGruppo));

    const std::optional<QString> domanda = domandaVault(g->info, m_vaultConfermato);
    // The question is hidden during a join even if it is still unanswered, since the choices it
    // guards are hidden then too.
    m_vault->setVisible(!ingresso && domanda.has_value());
    m_vaultDomanda->setText(domanda.value_or(QString()));

    const bool haPostino = g->postino().has_value();
    // The busy flag and the confirmed vault go in together, so the three buttons are enabled or
    // disabled as one by s.abilitate, whichever of them are visible.
    const ScelteConfigurazione s = scelteConfigurazione(g->info, haPostino, m_occupata, m_vaultConfermato);
    m_scelte->setVisible(!ingresso);
    m_titolare->setVisible(s.entra);
    m_collega->setVisible(s.entra);
    m_crea->setVisible(s.crea);
    // Alone, creating is the main action; under the two joins, a secondary one.
    const QString ruolo = s.creaPrincipale ? QStringLiteral("pieno") : QStringLiteral("contorno");
    // A style sheet does not look at a dynamic property again when it changes, so the button has
    // to be unpolished and polished to take its new look. Doing it only on a real change spares
    // the restyling on ordinary redraws.
    if (m_crea->property("ruolo").toString() != ruolo) {
        m_crea->setProperty("ruolo", ruolo);
        m_crea->style()->unpolish(m_crea);
        m_crea->style()->polish(m_crea);
    }
    for (QPushButton* b : {m_titolare, m_collega, m_crea})
        b->setEnabled(s.abilitate);
    m_prima->setVisible(!haPostino);
    // During a join the way out is the "Annulla" button in the waiting block, so this one steps
    // aside.
    m_lascia->setVisible(inPiu && !ingresso);

    m_chiave->setText(g->io.pub() + QStringLiteral("\ncodice ") +
                      m_app.protocollo().codiceAbbinamento(g->io.pub()));
    m_errore->setText(m_app.errore().value_or(QString()));
    m_errore->setVisible(m_app.errore().has_value());
    // The sentence that asks to pin this device's key gets its copy button right below it.
    m_copiaChiave->setVisible(m_app.errore() && m_app.errore()->contains(g->io.pub()));
}

// Copies the key of the group on screen, not of whichever group is active by now. It takes the
// bare key, without the pairing code that m_chiave shows under it.
void SchermataConfigurazione::_copiaChiave()
{
    if (m_gruppo && !m_presenza.expired())
        QGuiApplication::clipboard()->setText(m_gruppo->io.pub());
}

void SchermataConfigurazione::_verifica()
{
    // The busy test matters beyond the greyed button: the address field stays enabled during a
    // check, so Return can still arrive here and would start a second one.
    if (m_occupata || !m_gruppo || m_presenza.expired() || m_gruppo->fase == Fase::ingresso)
        return;
    // Set before aggiorna(), so that the redraw already disables the buttons, and the old error
    // disappears before the new attempt begins.
    m_occupata = true;
    m_app.cancellaErrore();
    aggiorna();
    // The lambda captures nothing on purpose: it is destroyed when _verifica() returns, while the
    // coroutine goes on. Parameters are copied into the coroutine's frame, captures would not be.
    // The QPointer turns null if the screen is destroyed during a wait.
    auto flusso = [](QPointer<SchermataConfigurazione> io, AppStato* app, GruppoApp* g,
                     std::weak_ptr<const int> presenza, QString testo) -> QCoro::Task<> {
        std::optional<QString> errore;
        try {
            const InfoGruppo info = co_await app->leggiGruppo(testo);
            // The group is named, never looked up again: another one may be active now.
            if (!presenza.expired()) {
                co_await app->impostaPostino(info, g);
                // The person may have switched group during the wait. Writing then would put this
                // relay's address into the field of another group.
                if (io && io->m_gruppo == g)
                    io->m_postino->setText(info.postino);
            }
        } catch (const std::exception& e) {
            errore = QStringLiteral("postino: ") + testoErrore(e);
        }
        // Reported even when the screen is gone, because it goes to the application. It comes
        // before the aggiorna() below so that the same redraw shows it.
        if (errore)
            app->impostaErrore(*errore);
        if (io) {
            // The flag belongs to the screen and not to a group, so it is cleared even if another
            // group is now shown.
            io->m_occupata = false;
            io->aggiorna();
        }
    };
    // The text is read here, at the start: what is typed in the field while the check runs does
    // not affect it.
    avvia(this, flusso(this, &m_app, m_gruppo, m_presenza, m_postino->text()),
          [this](const QString& e) { m_app.impostaErrore(QStringLiteral("postino: ") + e); });
}

// The common path for joining and creating. It saves the device name, then runs `operazione` on
// the group that was on screen at the start. If busy or without a live group it returns silently
// and the operation is dropped.
void SchermataConfigurazione::_fai(Operazione operazione)
{
    if (m_occupata || !m_gruppo || m_presenza.expired())
        return;
    m_occupata = true;
    aggiorna();
    auto flusso = [](QPointer<SchermataConfigurazione> io, AppStato* app, GruppoApp* g,
                     std::weak_ptr<const int> presenza, QString nome, Operazione op) -> QCoro::Task<> {
        // The name is stored first, so the operation starts with it in place. Saving is a wait
        // during which the group can vanish, hence the second look at the token before op(g).
        co_await app->impostaNome(nome, g);
        if (!presenza.expired())
            co_await op(g);
        if (io) {
            io->m_occupata = false;
            io->aggiorna();
        }
    };
    avvia(this, flusso(this, &m_app, m_gruppo, m_presenza, m_nome->text(), std::move(operazione)),
          [this](const QString& e) {
              // An exception leaves the flow before its closing lines, so the flag is cleared here
              // as well. Otherwise each later check, join or creation would stop at its busy test.
              m_occupata = false;
              m_app.impostaErrore(e);
          });
}

void SchermataConfigurazione::_collega()
{
    auto flusso = [](QPointer<SchermataConfigurazione> io) -> QCoro::Task<> {
        TestiCampi testi{
            QStringLiteral("Sono un collega"),
            QStringLiteral("Scrivi la tua email: è quella con cui ti hanno aggiunto al gruppo, e quella "
                           "del tuo account del vault."),
            {QStringLiteral("La tua email")}};
        // The screen can be destroyed while the dialog is open, so `io` is tested before anything
        // else. Cancelling and leaving the email blank both end without an error.
        const std::optional<QStringList> campi = co_await chiediCampi(io, std::move(testi));
        if (!io || !campi || campi->value(0).isEmpty())
            co_return;
        QString email;
        try {
            // normEmail() throws on an address it does not accept. That is caught here to show a
            // short message, and no operation starts.
            email = normEmail(campi->value(0));
        } catch (const std::exception&) {
            io->m_app.impostaErrore(QStringLiteral("email non valida"));
            co_return;
        }
        Operazione entra = [app = &io->m_app, email](GruppoApp* g) { return app->unisciti(email, g); };
        io->_fai(std::move(entra));
    };
    avvia(this, flusso(this), [this](const QString& e) { m_app.impostaErrore(e); });
}

void SchermataConfigurazione::_crea()
{
    auto flusso = [](QPointer<SchermataConfigurazione> io) -> QCoro::Task<> {
        TestiCampi testi{
            QStringLiteral("Crea il gruppo"),
            QStringLiteral("Solo per il primissimo dispositivo del gruppo. Il nome del gruppo lo vede chi "
                           "entra e non si cambia più. La tua email ti identifica come titolare: "
                           "approverai tutte le chiavi."),
            {QStringLiteral("Nome del gruppo (per esempio l'azienda)"), QStringLiteral("La tua email"),
             QStringLiteral("Il tuo nome")}};
        // Empty on the first try, so the fields start blank; after that, the answers of the last
        // accepted dialog. Cancelling leaves the earlier ones as they were.
        testi.valori = io->m_creazione;
        const std::optional<QStringList> campi = co_await chiediCampi(io, std::move(testi));
        // Only the email is required at this point. The group's name and the person's name may be
        // empty and are passed on as they are.
        if (!io || !campi || campi->value(1).isEmpty())
            co_return;
        // Kept for the next try: the first one usually ends in pinning the genesis.
        io->m_creazione = *campi;
        // The positions follow the labels above: 0 the group, 1 the email, 2 the person.
        // creaGruppo() takes the email first, so a change in the order of the fields must be made
        // here too.
        const QString gruppo = campi->value(0);
        const QString email = campi->value(1);
        const QString persona = campi->value(2);
        Operazione crea = [app = &io->m_app, email, gruppo, persona](GruppoApp* g) {
            return app->creaGruppo(email, gruppo, persona, g);
        };
        io->_fai(std::move(crea));
    };
    avvia(this, flusso(this), [this](const QString& e) { m_app.impostaErrore(e); });
}

void SchermataConfigurazione::_lasciaStare()
{
    auto flusso = [](QPointer<SchermataConfigurazione> io) -> QCoro::Task<> {
        TestiConferma testi{
            QStringLiteral("Lasci stare questo gruppo?"),
            QStringLiteral("Si cancella anche la chiave di questo dispositivo per questo gruppo. Se hai "
                           "già dato il suo codice a chi fissa la genesi sul postino, il gruppo non si "
                           "potrà più creare da qui, e la genesi andrà rifatta. Se stai solo aspettando "
                           "una conferma, resta qui."),
            QStringLiteral("Lascia stare"), QStringLiteral("Resta qui")};
        // Closing the dialog any other way counts as "Resta qui", so the key is deleted only after
        // an explicit yes.
        const bool si = co_await conferma(io, std::move(testi));
        if (io && si)
            co_await io->m_app.annullaNuovoGruppo();
    };
    avvia(this, flusso(this), [this](const QString& e) { m_app.impostaErrore(e); });
}

} // namespace serrapasso
