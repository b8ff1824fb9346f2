/*
 * Shows the active group's vault items as a searchable list, or a locked page when no unlocked
 * vault is there, and runs renames, trashings and additions as coroutines. `_ridisegna` derives
 * what is visible from `m_app`, `m_occupata` and `m_messaggio`, so a change to these is followed
 * by a call to it, direct or through the timer that `AppStato::cambiato` starts. A write first
 * waits for a dialog or a page, then checks that this widget and the group are still there, and
 * goes to `_fai`, which turns the outcome into the message.
 */
#include "sezione_chiavi.h"

#include "app_stato/app_stato.h"
#include "core/comune/errore.h"
#include "core/nomi/nomi.h"
#include "core/vault/vault.h"
#include "delegato_chiavi.h"
#include "dialogo_rinomina.h"
#include "modello_chiavi.h"
#include "scheda_nuova.h"
#include "ui/avvia.h"
#include "ui/colonna.h"
#include "ui/dialoghi.h"
#include "ui/etichetta.h"
#include "ui/icone.h"
#include "ui/navigatore.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace serrapasso {

namespace {

// Starts from `w` itself, so the nearest `Navigatore` wins; on null `_aggiungi` does nothing.
Navigatore* navigatoreDi(QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (auto* n = qobject_cast<Navigatore*>(w))
            return n;
    return nullptr;
}

} // namespace

// Page 0 of `m_pagine` is the locked one and page 1 the open one: `_ridisegna` picks them by
// number, so the two `addWidget` calls must keep this order. `app` is held by reference and has to
// outlive this widget.
SezioneChiavi::SezioneChiavi(AppStato& app, QWidget* genitore)
    : QWidget(genitore)
    , m_app(app)
    , m_pagine(new QStackedWidget(this))
    , m_cerca(new QLineEdit)
    , m_aggiungi(new QPushButton(icon(QStringLiteral("aggiungi")), QStringLiteral("Aggiungi")))
    , m_conto(new QLabel)
    , m_carta(new QFrame)
    , m_testoMessaggio(new QLabel)
    , m_occupato(new QProgressBar)
    , m_elenco(new QListView)
    , m_modello(new ModelloChiavi(this))
    , m_filtro(new FiltroChiavi(this))
    , m_delegato(new DelegatoChiavi(this))
{
    setObjectName(QStringLiteral("chiavi"));

    // Locked: only what to do about it.
    auto* bloccato = new QWidget;
    bloccato->setObjectName(QStringLiteral("chiavi.bloccato"));
    auto* colonnaBloccato = new QVBoxLayout(bloccato);
    auto* lucchetto = new QLabel(bloccato);
    lucchetto->setPixmap(icon(QStringLiteral("lucchetto")).pixmap(64, 64));
    lucchetto->setAlignment(Qt::AlignCenter);
    auto* serve = etichetta(bloccato, QStringLiteral("chiavi.bloccato.testo"),
                            QStringLiteral("Per gestire le chiavi serve il vault sbloccato."), "titolo-riga");
    serve->setAlignment(Qt::AlignCenter);
    auto* come =
        etichetta(bloccato, QStringLiteral("chiavi.bloccato.come"),
                  QStringLiteral("Si sblocca in Impostazioni, con la master password del tuo account del "
                                 "vault."),
                  "sottotitolo");
    come->setAlignment(Qt::AlignCenter);
    colonnaBloccato->addStretch();
    colonnaBloccato->addWidget(lucchetto);
    colonnaBloccato->addWidget(serve);
    colonnaBloccato->addWidget(come);
    colonnaBloccato->addStretch();
    m_pagine->addWidget(bloccato);

    auto* aperto = new QWidget;
    aperto->setObjectName(QStringLiteral("chiavi.aperto"));
    auto* colonna = new QVBoxLayout(aperto);
    auto* riga = new QHBoxLayout;
    m_cerca->setParent(aperto);
    m_cerca->setObjectName(QStringLiteral("chiavi.cerca"));
    const QString cerca = QStringLiteral("Cerca fra i nomi, le raccolte e i nomi dei campi");
    m_cerca->setPlaceholderText(cerca);
    m_cerca->setAccessibleName(cerca);
    // Comes before the loop below, which can only name a clear button that already exists.
    m_cerca->setClearButtonEnabled(true);
    QAction* lente = m_cerca->addAction(icon(QStringLiteral("cerca")), QLineEdit::LeadingPosition);
    lente->setText(cerca);
    // The icon's own button is named for a screen reader like the field.
    for (QToolButton* b : m_cerca->findChildren<QToolButton*>()) {
        // Qt makes these buttons itself, so they are recognised by their default action, and the
        // clear one by the object name Qt gives that action internally.
        if (b->defaultAction() == lente)
            b->setAccessibleName(cerca);
        else if (b->defaultAction() &&
                 b->defaultAction()->objectName() == QLatin1String("_q_qlineeditclearaction"))
            b->setAccessibleName(QStringLiteral("Cancella la ricerca"));
    }
    // The filter is connected before the redraw because slots run in connection order and
    // `_ridisegna` reads the filter's row count: the other way round the count would lag one
    // keystroke behind.
    connect(m_cerca, &QLineEdit::textEdited, m_filtro, &FiltroChiavi::cerca);
    connect(m_cerca, &QLineEdit::textEdited, this, &SezioneChiavi::_ridisegna);
    // The clear button empties the field without an edit.
    connect(m_cerca, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t.isEmpty()) {
            m_filtro->cerca(t);
            _ridisegna();
        }
    });
    m_aggiungi->setParent(aperto);
    m_aggiungi->setObjectName(QStringLiteral("chiavi.aggiungi"));
    m_aggiungi->setProperty("ruolo", QStringLiteral("pieno"));
    connect(m_aggiungi, &QPushButton::clicked, this, &SezioneChiavi::_aggiungi);
    riga->addWidget(m_cerca, 1);
    riga->addWidget(m_aggiungi);
    colonna->addLayout(riga);

    m_conto->setParent(aperto);
    m_conto->setObjectName(QStringLiteral("chiavi.conto"));
    m_conto->setTextFormat(Qt::PlainText);
    m_conto->setWordWrap(true);
    m_conto->setProperty("ruolo", QStringLiteral("sottotitolo"));
    colonna->addWidget(m_conto);

    m_carta->setParent(aperto);
    m_carta->setObjectName(QStringLiteral("chiavi.messaggio"));
    m_carta->setProperty("ruolo", QStringLiteral("messaggio"));
    auto* rigaCarta = new QHBoxLayout(m_carta);
    auto* info = new QLabel(m_carta);
    info->setPixmap(icon(QStringLiteral("info")).pixmap(24, 24));
    m_testoMessaggio->setParent(m_carta);
    m_testoMessaggio->setObjectName(QStringLiteral("chiavi.messaggio.testo"));
    m_testoMessaggio->setTextFormat(Qt::PlainText);
    m_testoMessaggio->setWordWrap(true);
    rigaCarta->addWidget(info, 0, Qt::AlignTop);
    rigaCarta->addWidget(m_testoMessaggio, 1);
    m_carta->hide();
    colonna->addWidget(m_carta);

    m_occupato->setParent(aperto);
    m_occupato->setObjectName(QStringLiteral("chiavi.occupato"));
    m_occupato->setRange(0, 0);
    m_occupato->setTextVisible(false);
    m_occupato->setMaximumHeight(6);
    m_occupato->setAccessibleName(QStringLiteral("In corso"));
    m_occupato->hide();
    colonna->addWidget(m_occupato);

    colonna->addWidget(divisore(aperto));

    m_filtro->setSourceModel(m_modello);
    m_elenco->setParent(aperto);
    m_elenco->setObjectName(QStringLiteral("chiavi.elenco"));
    m_elenco->setAccessibleName(QStringLiteral("Voci dei progetti"));
    m_elenco->setModel(m_filtro);
    m_elenco->setItemDelegate(m_delegato);
    m_elenco->setFrameShape(QFrame::NoFrame);
    m_elenco->setSelectionMode(QAbstractItemView::SingleSelection);
    m_elenco->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_elenco->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_elenco->setContextMenuPolicy(Qt::CustomContextMenu);
    m_elenco->viewport()->setAutoFillBackground(false);
    connect(m_delegato, &DelegatoChiavi::menu, this, [this](const QModelIndex& i, const QPoint& dove) {
        _menu(i, m_elenco->viewport()->mapToGlobal(dove));
    });
    // The keyboard's menu key and a right click open the same menu.
    connect(m_elenco, &QWidget::customContextMenuRequested, this, [this](const QPoint& dove) {
        // From the keyboard the point is not a row's: the current row is meant.
        QModelIndex i = m_elenco->indexAt(dove);
        QPoint punto = dove;
        // A right click on the empty area below the rows lands here too; with no current row,
        // nothing opens.
        if (!i.isValid() && m_elenco->currentIndex().isValid()) {
            i = m_elenco->currentIndex();
            punto = m_elenco->visualRect(i).center();
        }
        if (i.isValid())
            _menu(i, m_elenco->viewport()->mapToGlobal(punto));
    });
    colonna->addWidget(m_elenco, 1);
    m_pagine->addWidget(aperto);

    auto* principale = new QVBoxLayout(this);
    principale->setContentsMargins(0, 0, 0, 0);
    principale->addWidget(m_pagine);

    // With a zero interval the redraw waits for the event loop, and further starts only restart
    // it: five `cambiato` in a row before that cost one redraw, not five.
    m_ridisegno.setSingleShot(true);
    m_ridisegno.setInterval(0);
    connect(&m_ridisegno, &QTimer::timeout, this, &SezioneChiavi::_ridisegna);
    connect(&m_app, &AppStato::cambiato, &m_ridisegno, qOverload<>(&QTimer::start));
    _ridisegna();
}

// `clear()` signals only if there was text, so the filter is emptied explicitly too. The redraw
// set off by that signal still finds the old message, hence the last one after the reset.
void SezioneChiavi::azzera()
{
    m_cerca->clear();
    m_filtro->cerca(QString());
    m_messaggio.reset();
    _ridisegna();
}

void SezioneChiavi::_ridisegna()
{
    const GruppoApp* g = m_app.attivo();
    const Vault* vault = g && g->vault && g->vault->sbloccato() ? g->vault.get() : nullptr;
    m_pagine->setCurrentIndex(vault ? 1 : 0);
    if (!vault) {
        // -1 stands for a model already emptied, so redraws while locked do not clear it again. It
        // differs from 0, an unlocked vault without items.
        if (m_quanteMostrate != -1) {
            m_modello->imposta({});
            m_gruppoMostrato = nullptr;
            m_vociMostrate = nullptr;
            m_quanteMostrate = -1;
        }
        return;
    }
    const QList<Voce>& voci = vault->voci();
    // The model is refilled only when the group, the list's storage or its length has changed, so
    // a search leaves it alone. The stored pointer is only compared, never read through.
    if (g != m_gruppoMostrato || voci.constData() != m_vociMostrate || voci.size() != m_quanteMostrate) {
        m_modello->imposta(voci);
        m_gruppoMostrato = g;
        m_vociMostrate = voci.constData();
        m_quanteMostrate = voci.size();
    }
    // Counted through the filter: with 12 items and a search that matches 3, the text says 3. The
    // model must be filled first, for this count and for `_raccolte` below.
    m_conto->setText(QString::number(m_filtro->rowCount()) +
                     QStringLiteral(" voci dei progetti. I valori non si vedono da qui, di proposito."));
    m_aggiungi->setEnabled(!m_occupata && !_raccolte().isEmpty());
    m_occupato->setVisible(m_occupata);
    m_delegato->impostaAttivo(!m_occupata);
    m_elenco->viewport()->update();
    _ridisegnaMessaggio();
}

void SezioneChiavi::_ridisegnaMessaggio()
{
    m_carta->setVisible(m_messaggio.has_value());
    if (!m_messaggio)
        return;
    m_testoMessaggio->setText(*m_messaggio);
    // The first word decides the look: the success texts passed to `_fai` all begin with «Fatto»,
    // and a new one must do the same or it shows as an error.
    const QString tipo =
        m_messaggio->startsWith(QLatin1String("Fatto")) ? QStringLiteral("fatto") : QStringLiteral("errore");
    // A Qt style sheet does not look again at a property changed after polishing, so the style is
    // taken off and reapplied, but only when `tipo` really changes.
    if (m_carta->property("tipo").toString() != tipo) {
        m_carta->setProperty("tipo", tipo);
        m_carta->style()->unpolish(m_carta);
        m_carta->style()->polish(m_carta);
    }
}

// The pointer leads into the vault's list and is good only until that list changes: `_rinomina`
// and `_cestina` copy the item before they wait. Null with no group, no vault or no such id.
const Voce* SezioneChiavi::_voce(const QString& id) const
{
    const GruppoApp* g = m_app.attivo();
    if (!g || !g->vault)
        return nullptr;
    for (const Voce& v : g->vault->voci())
        if (v.id == id)
            return &v;
    return nullptr;
}

QStringList SezioneChiavi::_tuttiINomi() const
{
    QStringList nomi;
    if (const GruppoApp* g = m_app.attivo(); g && g->vault)
        for (const Voce& v : g->vault->voci())
            nomi.append(v.nome);
    return nomi;
}

// Read from the source model, not the filter, so a search does not narrow the choice. While it is
// empty, `_ridisegna` keeps the add button disabled.
QStringList SezioneChiavi::_raccolte() const
{
    return m_modello->raccolte();
}

void SezioneChiavi::_menu(const QModelIndex& indice, const QPoint& dove)
{
    if (m_occupata || !indice.isValid())
        return;
    // The menu keeps the id, not the index, since the list can be refilled while it is open; the
    // actions look the item up again and do nothing if it has gone.
    const QString id = indice.data(ModelloChiavi::Id).toString();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("chiavi.menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* rinomina = menu->addAction(QStringLiteral("Rinomina"));
    rinomina->setObjectName(QStringLiteral("chiavi.menu.rinomina"));
    connect(rinomina, &QAction::triggered, this, [this, id] { _rinomina(id); });
    QAction* cestina = menu->addAction(QStringLiteral("Metti nel cestino"));
    cestina->setObjectName(QStringLiteral("chiavi.menu.cestino"));
    connect(cestina, &QAction::triggered, this, [this, id] { _cestina(id); });
    menu->popup(dove);
}

void SezioneChiavi::_rinomina(const QString& id)
{
    const Voce* v = _voce(id);
    GruppoApp* g = m_app.attivo();
    if (!v || !g)
        return;
    // The coroutine's data go in as parameters, which are copied into its frame. Captures would
    // stay in the temporary lambda, destroyed at the end of this statement while the dialog is
    // still open.
    avvia(
        this,
        [](QPointer<SezioneChiavi> io, GruppoApp* gruppo, Voce voce, QStringList tutti) -> QCoro::Task<> {
            // Taken before the first wait, while the group is there; afterwards `viva()` tells
            // whether `gruppo` may be used. The group need not still be the active one: the rename
            // goes where it was started.
            const Presenza presenza(*gruppo);
            const std::optional<QString> nuovo = co_await chiediNuovoNome(io, voce.nome, tutti);
            // `io` is null if the section was destroyed during the dialog. No answer and an
            // unchanged name both end here, with no write and no message.
            if (!io || !nuovo || *nuovo == voce.nome || !presenza.viva())
                co_return;
            const QString nome = *nuovo;
            AppStato::ScritturaVault scrittura = [voce, nome](Vault& vault) {
                Modifiche m;
                m.nome = nome;
                return vault.aggiornaVoce(voce, m);
            };
            const QString fatto =
                QStringLiteral("Fatto: ora si chiama «") + handleDi(nome) + QStringLiteral("».");
            co_await io->_fai(gruppo, std::move(scrittura), fatto);
        }(this, g, *v, _tuttiINomi()),
        [this](const QString& e) { m_app.impostaErrore(e); });
}

void SezioneChiavi::_cestina(const QString& id)
{
    const Voce* v = _voce(id);
    GruppoApp* g = m_app.attivo();
    if (!v || !g)
        return;
    avvia(
        this,
        [](QPointer<SezioneChiavi> io, GruppoApp* gruppo, Voce voce) -> QCoro::Task<> {
            const Presenza presenza(*gruppo);
            const QString handle = handleDi(voce.nome);
            TestiConferma testi{
                QStringLiteral("Nel cestino «") + handle + QStringLiteral("»?"),
                QStringLiteral(
                    "Si recupera dal cestino dell'app Bitwarden.\n\nAttenzione: se questa chiave è stata "
                    "usata, toglierla non basta. Chi l'ha vista la conosce ancora: va prima cambiata alla "
                    "fonte."),
                QStringLiteral("Nel cestino")};
            const bool si = co_await conferma(io, std::move(testi));
            if (!io || !si || !presenza.viva())
                co_return;
            AppStato::ScritturaVault scrittura = [voce](Vault& vault) { return vault.cestinaVoce(voce); };
            const QString fatto = QStringLiteral("Fatto: «") + handle + QStringLiteral("» è nel cestino.");
            co_await io->_fai(gruppo, std::move(scrittura), fatto);
        }(this, g, *v),
        [this](const QString& e) { m_app.impostaErrore(e); });
}

void SezioneChiavi::_aggiungi()
{
    GruppoApp* g = m_app.attivo();
    Navigatore* navigatore = navigatoreDi(this);
    if (!g || !navigatore || m_occupata)
        return;
    // Shared between the page and the coroutine, which reads it after the page has closed, so the
    // result does not depend on how long the page lives.
    auto esito = std::make_shared<std::optional<NuovaVoce>>();
    auto* pagina = new SchedaNuova(m_app, g, _raccolte(), _tuttiINomi(), esito);
    avvia(
        this,
        [](QPointer<SezioneChiavi> io, Navigatore* nav, SchedaNuova* p, GruppoApp* gruppo,
           std::shared_ptr<std::optional<NuovaVoce>> e) -> QCoro::Task<> {
            const Presenza presenza(*gruppo);
            const bool fatta = co_await nav->apriEAttendi(p);
            // The page closes when its group stops being the active one: nothing is written then.
            if (!io || !fatta || !*e || !presenza.viva() || io->m_app.attivo() != gruppo)
                co_return;
            const NuovaVoce n = **e;
            // The third argument of `creaVoce` is true just when `n.valore` is empty. This lambda
            // is a coroutine that reads `n` through its closure, so `scrittura` has to live until
            // the task ends.
            AppStato::ScritturaVault scrittura = [n](Vault& vault) -> QCoro::Task<> {
                co_await vault.creaVoce(n.raccolta, n.nome, !n.valore.has_value(), n.note, n.valore,
                                        n.indirizzo, n.utente);
            };
            const QString fatto = QStringLiteral("Fatto: «") + handleDi(n.nome) +
                                  QStringLiteral("» aggiunta in ") + n.raccolta + u'.';
            co_await io->_fai(gruppo, std::move(scrittura), fatto);
        }(this, navigatore, pagina, g, esito),
        [this](const QString& e) { m_app.impostaErrore(e); });
}

// The three actions all write through here. A `std::exception` from the write becomes the message
// and does not reach the error handler given to `avvia`. Arguments are taken by value to last
// across the wait.
QCoro::Task<> SezioneChiavi::_fai(GruppoApp* gruppo, AppStato::ScritturaVault scrittura, QString fatto)
{
    // `this` may be destroyed during the wait, so the outcome is kept in a local and members are
    // touched again only once `io` is checked.
    QPointer<SezioneChiavi> io(this);
    m_occupata = true;
    m_messaggio.reset();
    _ridisegna();
    std::optional<QString> errore;
    try {
        co_await m_app.scriviNelVault(std::move(scrittura), gruppo);
    } catch (const std::exception& e) {
        // A vault's refusal is its sentence; anything else its text.
        errore = testoErrore(e);
    }
    if (!io)
        co_return;
    m_occupata = false;
    m_messaggio = errore ? *errore : fatto;
    _ridisegna();
}

} // namespace serrapasso
