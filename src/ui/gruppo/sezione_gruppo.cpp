/*
 * Shows the active group with its projects, people, devices and agents' computers, and starts the
 * changes to them. _ridisegna builds a VistaGruppo from the engine's state and _righe brings each
 * list in line with it. A click starts a coroutine through avvia, which asks in a dialog, checks
 * that the section and the group are still there, and then hands an operation to AppStato. The
 * handlers do not touch the rows themselves: what is on screen comes from the next redraw. Errors
 * reach AppStato through _segnala.
 */
#include "sezione_gruppo.h"

#include "app_stato/app_stato.h"
#include "app_stato/testo_semplice.h"
#include "editor_persona.h"
#include "nuovo_progetto.h"
#include "ui/avatar.h"
#include "ui/avvia.h"
#include "ui/colonna.h"
#include "ui/dialoghi.h"
#include "ui/elenco_righe.h"
#include "ui/etichetta.h"
#include "ui/icone.h"
#include "ui/ridisegno.h"
#include "ui/riga_tre_linee.h"
#include "vista_gruppo.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace serrapasso {

namespace {

// A button styled as text, with an icon.
QPushButton* bottoneTesto(QWidget* genitore, const QString& nome, const QString& icona, const QString& testo)
{
    auto* b = new QPushButton(icon(icona), testo, genitore);
    b->setObjectName(nome);
    b->setProperty("ruolo", QStringLiteral("testo"));
    return b;
}

// A section's title with its button at the right edge, as the title takes the spare width.
// `bottone` may be null for a section where nothing is added by hand. The layout has no parent
// until the caller adds it to the column.
QHBoxLayout* intestazione(QWidget* genitore, const QString& nome, const QString& testo, QWidget* bottone)
{
    auto* riga = new QHBoxLayout;
    riga->addWidget(etichetta(genitore, nome, testo, "titolo-sezione"), 1);
    if (bottone)
        riga->addWidget(bottone);
    return riga;
}

} // namespace

SezioneGruppo::SezioneGruppo(AppStato& app, QWidget* genitore)
    : QWidget(genitore)
    , m_app(app)
{
    setObjectName(QStringLiteral("gruppo"));
    auto* contenuto = new QWidget;
    auto* colonna = new QVBoxLayout(contenuto);

    // The user and the group: the group's code is where pairing texts point.
    auto* carta = new QFrame(contenuto);
    carta->setProperty("ruolo", QStringLiteral("contenitore"));
    auto* colonnaCarta = new QVBoxLayout(carta);
    m_tu = new RigaTreLinee(QStringLiteral("gruppo.tu"), carta);
    // This row has no action, so the keyboard skips it.
    m_tu->setFocusPolicy(Qt::NoFocus);
    colonnaCarta->addWidget(m_tu);
    auto* rigaGruppo = new QHBoxLayout;
    m_nomeGruppo = etichetta(carta, QStringLiteral("gruppo.nome"), QString());
    auto* detto = etichetta(carta, QStringLiteral("gruppo.codice.etichetta"),
                            QStringLiteral("Codice del gruppo"), "sottotitolo");
    detto->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Not made with etichetta, which would let the code wrap over two lines.
    m_codiceGruppo = new QLabel(carta);
    m_codiceGruppo->setObjectName(QStringLiteral("gruppo.codice"));
    m_codiceGruppo->setTextFormat(Qt::PlainText);
    // Lets the code be selected with the mouse and copied.
    m_codiceGruppo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont fisso = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Scaled from the system's size, so it follows the user's settings: 10 points become 14.
    fisso.setPointSizeF(fisso.pointSizeF() * 1.4);
    fisso.setBold(true);
    m_codiceGruppo->setFont(fisso);
    rigaGruppo->addWidget(m_nomeGruppo, 1);
    rigaGruppo->addWidget(detto);
    rigaGruppo->addWidget(m_codiceGruppo);
    colonnaCarta->addLayout(rigaGruppo);
    colonna->addWidget(carta);

    // Kept as a member because _ridisegna hides it from anyone who is not a "titolare"; the same
    // goes for the button for people and its explanation.
    m_nuovoProgetto = bottoneTesto(contenuto, QStringLiteral("gruppo.progetti.nuovo"),
                                   QStringLiteral("aggiungi"), QStringLiteral("Nuovo"));
    connect(m_nuovoProgetto, &QPushButton::clicked, this, &SezioneGruppo::_nuovoProgetto);
    colonna->addLayout(intestazione(contenuto, QStringLiteral("gruppo.progetti.titolo"),
                                    QStringLiteral("Progetti"), m_nuovoProgetto));
    colonna->addWidget(etichetta(
        contenuto, QStringLiteral("gruppo.progetti.spiega"),
        QStringLiteral(
            "Un progetto raccoglie le voci «progetto/NOME» (nel vault: la raccolta «Progetto …»). I "
            "colleghi di un progetto ricevono e approvano solo le sue richieste."),
        "sottotitolo"));
    m_nessunProgetto =
        etichetta(contenuto, QStringLiteral("gruppo.progetti.nessuno"), QStringLiteral("Nessun progetto."));
    colonna->addWidget(m_nessunProgetto);
    // The prefix starts the object name of each row: key yz gives gruppo.progetto.yz.
    m_progetti = new ElencoRighe(QStringLiteral("gruppo.progetto"), contenuto);
    colonna->addWidget(m_progetti);

    colonna->addWidget(divisore(contenuto));
    m_nuovaPersona = bottoneTesto(contenuto, QStringLiteral("gruppo.persone.nuova"),
                                  QStringLiteral("aggiungi-persona"), QStringLiteral("Collega"));
    connect(m_nuovaPersona, &QPushButton::clicked, this, &SezioneGruppo::_nuovaPersona);
    colonna->addLayout(intestazione(contenuto, QStringLiteral("gruppo.persone.titolo"),
                                    QStringLiteral("Persone"), m_nuovaPersona));
    m_persone = new ElencoRighe(QStringLiteral("gruppo.persona"), contenuto);
    colonna->addWidget(m_persone);
    m_perUnCollega = etichetta(
        contenuto, QStringLiteral("gruppo.persone.spiega"),
        QStringLiteral("Per un collega nuovo: crealo qui (o chiedilo a Claude), poi lui installa Serrapasso, "
                       "sceglie «Sono un collega» e tu confermi il codice del suo dispositivo."),
        "sottotitolo");
    colonna->addWidget(m_perUnCollega);

    colonna->addWidget(divisore(contenuto));
    // No button here, nor for the computers: adding one starts on the other machine, and here its
    // code is confirmed.
    colonna->addLayout(intestazione(contenuto, QStringLiteral("gruppo.dispositivi.titolo"),
                                    QStringLiteral("Dispositivi che approvano"), nullptr));
    m_dispositivi = new ElencoRighe(QStringLiteral("gruppo.dispositivo"), contenuto);
    colonna->addWidget(m_dispositivi);
    colonna->addWidget(etichetta(
        contenuto, QStringLiteral("gruppo.dispositivi.spiega"),
        QStringLiteral("Per aggiungerne uno: installa l'app sul nuovo dispositivo, scegli «Aggiungi un mio "
                       "dispositivo» (o «Sono un collega») e conferma qui il codice."),
        "sottotitolo"));

    colonna->addWidget(divisore(contenuto));
    colonna->addLayout(intestazione(contenuto, QStringLiteral("gruppo.computer.titolo"),
                                    QStringLiteral("Computer degli agenti"), nullptr));
    m_computer = new ElencoRighe(QStringLiteral("gruppo.computer"), contenuto);
    colonna->addWidget(m_computer);
    colonna->addWidget(etichetta(
        contenuto, QStringLiteral("gruppo.computer.spiega"),
        QStringLiteral(
            "Per aggiungerne uno: sul computer l'agente lancia  tessel abbina --nome \"<nome>\"  (per "
            "un collega anche --persona <email>) e qui si conferma il codice."),
        "sottotitolo"));
    // Keeps a short page at the top instead of spreading its parts over the height.
    colonna->addStretch();

    auto* scorre = colonnaCheScorre(contenuto, this);
    auto* principale = new QVBoxLayout(this);
    principale->setContentsMargins(0, 0, 0, 0);
    principale->addWidget(scorre);

    // Later changes of the application state redraw the section through this hook; the direct call
    // after it fills the section the first time.
    ridisegnaAlCambio(m_ridisegno, m_app, this, &SezioneGruppo::_ridisegna);
    _ridisegna();
}

// Rebuilds what is shown from the current state, keeping no copy of it. It may run at any change,
// so it relies on the lists to keep their rows, and the focus in them, across calls.
void SezioneGruppo::_ridisegna()
{
    const GruppoApp* g = m_app.attivo();
    // With no group, or one whose engine is not there, the lists are emptied, which also hides
    // them, and the engine is not touched.
    if (!g || !g->motore) {
        for (ElencoRighe* e : {m_progetti, m_persone, m_dispositivi, m_computer})
            e->sincronizza({});
        return;
    }
    const Motore& motore = *g->motore;
    // One view feeds the card, the buttons and the lists, so they agree on who the user is and
    // what they may do.
    const VistaGruppo v = vistaGruppo(motore.stato(), g->io.pub(), motore.miaEmail(), motore.sonoTitolare());
    m_tu->imposta(icon(v.iconaUtente), v.titoloUtente, v.sottotitoloUtente);
    // The name goes through testoSemplice before it is shown, as do the names in the removal
    // dialogs.
    m_nomeGruppo->setText(QStringLiteral("Gruppo «") + testoSemplice(g->nome(), 60) + QStringLiteral("»"));
    m_codiceGruppo->setText(v.codiceGruppo);
    m_nuovoProgetto->setVisible(v.titolare);
    m_nuovaPersona->setVisible(v.titolare);
    m_perUnCollega->setVisible(v.titolare);
    m_nessunProgetto->setVisible(v.progetti.isEmpty());
    // The type given here chooses the icon and hint in _righe, and the texts and operation in
    // _togli: the names must match in these places.
    _righe(m_progetti, v.progetti, QStringLiteral("progetto"));
    _righe(m_persone, v.persone, QStringLiteral("persona"));
    _righe(m_dispositivi, v.dispositivi, QStringLiteral("dispositivo"));
    _righe(m_computer, v.computer, QStringLiteral("computer"));
}

// Fills one list. sincronizza returns one row for each key in the order given, so row i belongs to
// voci i.
void SezioneGruppo::_righe(ElencoRighe* elenco, const QList<VoceGruppo>& voci, const QString& tipo)
{
    QStringList chiavi;
    for (const VoceGruppo& v : voci)
        chiavi.append(v.chiave);
    const QList<RigaTreLinee*> righe = elenco->sincronizza(chiavi);
    // Icon and hint of the remove button by type, built once at the first call. A type not in the
    // table would get an empty icon and hint.
    static const QHash<QString, std::pair<QString, QString>> togli{
        {QStringLiteral("progetto"), {QStringLiteral("elimina"), QStringLiteral("Togli il progetto")}},
        {QStringLiteral("persona"), {QStringLiteral("togli-persona"), QStringLiteral("Togli dal gruppo")}},
        {QStringLiteral("dispositivo"),
         {QStringLiteral("elimina"), QStringLiteral("Togli (i permessi che ha dato decadono)")}},
        {QStringLiteral("computer"),
         {QStringLiteral("elimina"), QStringLiteral("Scollega (le sue richieste verranno rifiutate)")}},
    };
    for (int i = 0; i < righe.size(); ++i) {
        RigaTreLinee* riga = righe.at(i);
        const VoceGruppo& v = voci.at(i);
        // An entry without an icon name is drawn with its avatar.
        riga->imposta(v.icona.isEmpty() ? avatar(v.avatar) : icon(v.icona), v.titolo, v.sottotitolo);
        if (v.togli) {
            const auto& [icona, suggerimento] = togli.value(tipo);
            // Type and entry are captured by value: the view they come from ends with the redraw,
            // while the button stays.
            riga->impostaIcona(QStringLiteral("togli"), icon(icona), suggerimento,
                               [this, tipo, v] { _togli(tipo, v); });
        } else {
            // Rows are reused between redraws, so a button from an earlier one has to be taken off
            // when the entry may no longer be removed.
            riga->togliIcona(QStringLiteral("togli"));
        }
        if (v.modifica) {
            // An entry that can be modified has the person's e-mail as its key, which is what
            // _modifica looks up.
            const QString email = v.chiave;
            riga->impostaAzione([this, email] { _modifica(email); });
            riga->setFocusPolicy(Qt::StrongFocus);
        } else {
            // For the same reason an old action is cleared, and the row leaves the keyboard's path
            // since there is nothing to start.
            riga->impostaAzione({});
            riga->setFocusPolicy(Qt::NoFocus);
        }
    }
}

void SezioneGruppo::_segnala(const QString& errore)
{
    m_app.impostaErrore(errore);
}

// Asks for name and collection, then creates the project in the group that was active at the
// click, even if another becomes active while the dialog is open.
void SezioneGruppo::_nuovoProgetto()
{
    GruppoApp* g = m_app.attivo();
    if (!g)
        return;
    // The coroutine's state is passed as parameters, not captured, so that it lives in the
    // coroutine's frame after the lambda is gone.
    avvia(
        this,
        [](QPointer<SezioneGruppo> io, AppStato* app, GruppoApp* gruppo) -> QCoro::Task<> {
            // Created before the wait, to tell afterwards whether `gruppo` still points to a
            // group.
            const Presenza presenza(*gruppo);
            const std::optional<ProgettoNuovo> p = co_await chiediProgetto(io);
            // Leaves without a word if the section is gone, the dialog was cancelled or the group
            // is no longer there; past this point the pointers are used.
            if (!io || !p || !presenza.viva())
                co_return;
            const QString domanda = QStringLiteral("Creare il progetto ") + p->nome.trimmed() + u'?';
            // The question shows the name trimmed, while the engine gets it as typed.
            AppStato::Operazione crea = [p = *p](Motore& m) { return m.creaProgetto(p.nome, p.raccolta); };
            co_await app->cambiaGruppo(domanda, std::move(crea), gruppo);
        }(this, &m_app, g),
        [this](const QString& e) { _segnala(e); });
}

void SezioneGruppo::_nuovaPersona()
{
    // The active group may be null: modificaPersona checks that, and the engine too, before it
    // opens anything.
    avvia(this, modificaPersona(this, m_app, m_app.attivo(), std::nullopt),
          [this](const QString& e) { _segnala(e); });
}

void SezioneGruppo::_modifica(const QString& email)
{
    GruppoApp* g = m_app.attivo();
    // Looked up again at the click, since the person may have left the group after the row was
    // drawn; then nothing opens.
    const Persona* p = g && g->motore ? g->motore->stato().persone().trova(email) : nullptr;
    if (!p)
        return;
    // The person is passed as a copy, so the pointer into the engine's state is not held while the
    // dialog is open.
    avvia(this, modificaPersona(this, m_app, g, *p), [this](const QString& e) { _segnala(e); });
}

// Removes an entry of any of the four lists. The branches prepare the texts, the operation and
// whether it needs verifying; one coroutine then does the asking and the removal for them all.
void SezioneGruppo::_togli(const QString& tipo, const VoceGruppo& voce)
{
    GruppoApp* g = m_app.attivo();
    if (!g)
        return;
    TestiConferma testi;
    QString domanda;
    AppStato::Operazione operazione;
    bool verifica = true;
    // The key goes to the engine unchanged, while the name is made plain for display. Operations
    // capture the key by value because they run after this function has returned.
    const QString chiave = voce.chiave;
    const QString nome = testoSemplice(voce.nome, 80);
    if (tipo == QLatin1String("progetto")) {
        testi = {QStringLiteral("Togliere il progetto «") + nome + QStringLiteral("»?"),
                 QStringLiteral("I colleghi perdono l'accesso alle sue richieste e i permessi che hanno dato "
                                "decadono. Le voci restano nel vault.")};
        domanda = QStringLiteral("Togliere il progetto ") + nome + u'?';
        operazione = [chiave](Motore& m) { return m.togliProgetto(chiave); };
    } else if (tipo == QLatin1String("persona")) {
        testi = {QStringLiteral("Togliere ") + nome + u'?',
                 QStringLiteral(
                     "Da subito: i suoi dispositivi e i suoi computer non contano più, e i permessi che "
                     "ha dato decadono. Ricorda di toglierlo anche dalla raccolta del vault, e di "
                     "cambiare le chiavi che ha visto.")};
        // Names the person by key, the e-mail, where the dialog before it uses the display name.
        domanda = QStringLiteral("Togliere ") + chiave + QStringLiteral(" dal gruppo?");
        operazione = [chiave](Motore& m) { return m.togliPersona(chiave); };
    } else if (tipo == QLatin1String("dispositivo")) {
        testi = {QStringLiteral("Togliere ") + nome + u'?',
                 QStringLiteral("Non riceverà più richieste e i permessi che ha concesso decadono.")};
        // `domanda` stays empty in this branch and the next: with `verifica` false it is not used.
        operazione = [chiave](Motore& m) { return m.rimuoviDispositivo(chiave); };
        verifica = false;
    } else {
        // What is none of the other types is taken as a computer, so a new type needs its own
        // branch above this one.
        testi = {QStringLiteral("Scollegare ") + nome + u'?',
                 QStringLiteral("Non potrà più chiedere chiavi, e i suoi permessi decadono.")};
        operazione = [chiave](Motore& m) { return m.rimuoviHost(chiave); };
        verifica = false;
    }
    // The texts, question and operation are moved into the coroutine's parameters, as the locals
    // end before the user answers.
    avvia(
        this,
        [](QPointer<SezioneGruppo> io, AppStato* app, GruppoApp* gruppo, TestiConferma t, QString d,
           AppStato::Operazione op, bool conVerifica) -> QCoro::Task<> {
            const Presenza presenza(*gruppo);
            // The consequences are confirmed first. For a project or a person cambiaGruppo then
            // gets the question; for a device or a computer this yes is followed directly by
            // esegui.
            const bool si = co_await conferma(io, std::move(t));
            // Checked after the answer, as the section or the group may have gone while the dialog
            // was open.
            if (!io || !si || !presenza.viva())
                co_return;
            // Removing a key asks no verification: it only takes power away.
            if (conVerifica)
                co_await app->cambiaGruppo(std::move(d), std::move(op), gruppo);
            else
                co_await app->esegui(std::move(op), gruppo);
        }(this, &m_app, g, std::move(testi), std::move(domanda), std::move(operazione), verifica),
        [this](const QString& e) { _segnala(e); });
}

} // namespace serrapasso
