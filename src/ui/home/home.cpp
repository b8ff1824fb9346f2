/*
 * Lays out the main view: navigation for six sections, a title with the group selector, a column
 * of banners and the stacked pages, the first being the waiting requests. Signals from AppStato
 * only start a timer, whose timeout calls _ridisegna to read the state again and bring title,
 * banners, selector, request rows and badge up to date. Choosing a section goes through
 * scegliSezione, and crossing the width threshold through _disponi. What the person does leaves as
 * a signal of Home or as a call on AppStato, which must outlive this widget.
 */
#include "home.h"

#include "app_stato/app_stato.h"
#include "app_stato/in_attesa.h"
#include "app_stato/testo_semplice.h"
#include "righe_in_attesa.h"
#include "ui/aggiornamenti/riga_aggiornamenti.h"
#include "ui/avvia.h"
#include "ui/banner.h"
#include "ui/chiavi/sezione_chiavi.h"
#include "ui/gruppo/sezione_gruppo.h"
#include "ui/icone.h"
#include "ui/impostazioni/sezione_impostazioni.h"
#include "ui/permessi/sezione_permessi.h"
#include "ui/riga_tre_linee.h"
#include "ui/storico/sezione_storico.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

namespace serrapasso {

namespace {

// The label is decoded as UTF-8, while nome and icona are read as Latin-1 and so must stay plain
// ASCII.
struct Sezione
{
    const char* nome;
    const char* etichetta;
    const char* icona;
};

// The position here is also the button's id, the page's index in m_contenuto and the value of
// m_sezione. Adding or moving an entry means changing the page order, the loop's 6, the clamp's 5
// and the test for 4 in scegliSezione as well.
constexpr Sezione sezioni[] = {
    {"richieste", "Richieste", "richieste"}, {"permessi", "Permessi", "permessi"},
    {"storico", "Storico", "storico"},       {"gruppo", "Gruppo", "gruppo"},
    {"chiavi", "Chiavi", "chiavi"},          {"impostazioni", "Impostazioni", "impostazioni"},
};

// The icon with a small round count in its corner.
QIcon conBadge(const QIcon& icona, int quanti)
{
    if (quanti < 1)
        return icona;
    // A canvas of its own: the theme's pixmap may come smaller than asked.
    QPixmap immagine(48, 48);
    // A new QPixmap holds undefined pixels, so it has to be cleared before painting.
    immagine.fill(Qt::transparent);
    QPainter p(&immagine);
    // The icon is set 4 pixels down and 40 wide, so the 26-pixel disc, from x 22 to 48 and y 0 to
    // 26, covers its top right corner and still ends at the canvas edge.
    icona.paint(&p, QRect(0, 4, 40, 40));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xBA, 0x1A, 0x1A));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(22, 0, 26, 26));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    // Two digits at most fit the disc: 120 is drawn as 99.
    p.drawText(QRectF(22, 0, 26, 26), Qt::AlignCenter,
               quanti > 99 ? QStringLiteral("99") : QString::number(quanti));
    // The painter would otherwise stay active on the pixmap while QIcon takes it, since p is
    // destroyed only on return.
    p.end();
    return QIcon(immagine);
}

} // namespace

// Every widget is built before the state's signals are connected, because a redraw touches nearly
// all of them. Those created without a parent here get one later, when a layout or the scroll area
// takes them in.
Home::Home(AppStato& app, QWidget* genitore)
    : QWidget(genitore)
    , m_app(app)
    , m_griglia(new QGridLayout(this))
    , m_navigazione(new QWidget(this))
    , m_sezioni(new QButtonGroup(this))
    , m_titolo(new QLabel(this))
    , m_selettore(new QToolButton(this))
    , m_colonnaBanner(new QVBoxLayout)
    , m_scollegato(new Banner(QStringLiteral("home.banner.postino"), QStringLiteral("scollegato"), this))
    , m_personaTolta(new Banner(QStringLiteral("home.banner.persona"), QStringLiteral("persona-tolta"), this))
    , m_vault(new Banner(QStringLiteral("home.banner.vault"), QStringLiteral("vault-bloccato"), this))
    , m_nuovaVersione(
          new Banner(QStringLiteral("home.banner.aggiornamento"), QStringLiteral("aggiornamento"), this))
    , m_scarico(new Banner(QStringLiteral("home.banner.scarico"), QStringLiteral("scarico"), this))
    , m_errore(new Banner(QStringLiteral("home.banner.errore"), QStringLiteral("errore"), this))
    , m_contenuto(new QStackedWidget(this))
    , m_elenco(new QWidget)
    , m_righe(new QVBoxLayout)
    , m_vuoto(new QLabel(this))
{
    setObjectName(QStringLiteral("home"));
    m_sezioni->setExclusive(true);
    auto* nav = new QBoxLayout(QBoxLayout::TopToBottom, m_navigazione);
    nav->setContentsMargins(8, 8, 8, 8);
    for (int i = 0; i < 6; ++i) {
        auto* b = new QToolButton(m_navigazione);
        b->setObjectName(QStringLiteral("home.sezione.") + QLatin1String(sezioni[i].nome));
        b->setText(QString::fromUtf8(sezioni[i].etichetta));
        b->setIcon(icon(QLatin1String(sezioni[i].icona)));
        b->setIconSize(QSize(24, 24));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_sezioni->addButton(b, i);
        nav->addWidget(b);
    }
    nav->addStretch();
    // idClicked comes from clicks and not from setChecked, so scegliSezione can check a button
    // without calling itself again.
    connect(m_sezioni, &QButtonGroup::idClicked, this, &Home::scegliSezione);

    m_titolo->setObjectName(QStringLiteral("home.titolo"));
    // The title can contain a group's name; plain text stops QLabel from reading markup in it.
    m_titolo->setTextFormat(Qt::PlainText);
    m_titolo->setProperty("ruolo", QStringLiteral("titolo"));
    m_selettore->setObjectName(QStringLiteral("home.gruppi"));
    m_selettore->setPopupMode(QToolButton::InstantPopup);
    m_selettore->setIconSize(QSize(24, 24));
    m_selettore->setAutoRaise(true);
    // setMenu does not take ownership, so the button is passed as parent. The entries are filled
    // in by _ridisegnaSelettore.
    m_selettore->setMenu(new QMenu(m_selettore));
    auto* testa = new QHBoxLayout;
    testa->addWidget(m_titolo, 1);
    testa->addWidget(m_selettore);

    // All start hidden, and _ridisegnaBanner alone decides which ones show. The three with fixed
    // text get it here once; the other three receive theirs at each redraw that shows them.
    for (Banner* b : {m_scollegato, m_personaTolta, m_vault, m_nuovaVersione, m_scarico, m_errore}) {
        m_colonnaBanner->addWidget(b);
        b->hide();
    }
    m_errore->setProperty("tipo", QStringLiteral("errore"));
    m_scollegato->imposta(QStringLiteral("Non collegato al postino: riprovo da solo."));
    m_personaTolta->imposta(
        QStringLiteral("La tua persona è scaduta o è stata tolta dal gruppo: non ricevi più richieste."));
    m_vault->imposta(QStringLiteral("Vault bloccato: senza sbloccarlo puoi solo rifiutare."));
    // The active group is read at the click, so the button follows a change of group without being
    // set again.
    m_vault->impostaAzione(QStringLiteral("Sblocca"), [this] { Q_EMIT sbloccaRichiesto(m_app.attivo()); });
    m_errore->impostaAzione(QStringLiteral("OK"), [this] { m_app.cancellaErrore(); });

    // Requests: a scrolling column of rows, or the empty text.
    m_vuoto->setObjectName(QStringLiteral("home.richieste.vuoto"));
    m_vuoto->setTextFormat(Qt::PlainText);
    m_vuoto->setWordWrap(true);
    m_vuoto->setAlignment(Qt::AlignCenter);
    m_elenco->setObjectName(QStringLiteral("home.richieste.elenco"));
    auto* colonna = new QVBoxLayout(m_elenco);
    colonna->addLayout(m_righe);
    // Takes the spare height, so a few rows stay at the top instead of spreading out.
    colonna->addStretch();
    auto* scorre = new QScrollArea(this);
    scorre->setWidget(m_elenco);
    // Lets the list follow the width of the viewport; without it the rows would keep the size the
    // list had on its own.
    scorre->setWidgetResizable(true);
    scorre->setFrameShape(QFrame::NoFrame);
    m_scorre = scorre;
    auto* richieste = new QWidget(this);
    richieste->setObjectName(QStringLiteral("home.richieste"));
    auto* colonnaRichieste = new QVBoxLayout(richieste);
    colonnaRichieste->setContentsMargins(0, 0, 0, 0);
    colonnaRichieste->addWidget(m_vuoto);
    colonnaRichieste->addWidget(scorre);
    // Pages are added in the order of sezioni, as setCurrentIndex receives the section's index
    // unchanged.
    m_contenuto->addWidget(richieste);
    m_contenuto->addWidget(new SezionePermessi(m_app, this));
    m_contenuto->addWidget(new SezioneStorico(m_app, this));
    m_contenuto->addWidget(new SezioneGruppo(m_app, this));
    m_contenuto->addWidget(m_chiavi = new SezioneChiavi(m_app, this));
    auto* impostazioni = new SezioneImpostazioni(m_app, this);
    connect(impostazioni, &SezioneImpostazioni::sbloccaRichiesto, this, &Home::sbloccaRichiesto);
    connect(impostazioni, &SezioneImpostazioni::provaNotificheRichiesta, this,
            &Home::provaNotificheRichiesta);
    m_contenuto->addWidget(impostazioni);

    auto* destra = new QVBoxLayout;
    destra->addLayout(testa);
    destra->addLayout(m_colonnaBanner);
    destra->addWidget(m_contenuto, 1);
    auto* principale = new QWidget(this);
    principale->setLayout(destra);
    m_griglia->setContentsMargins(0, 0, 0, 0);
    // Must be in the grid before _disponi runs, which finds the main column by its cell.
    m_griglia->addWidget(principale, 0, 1);
    _disponi();

    // Each start() restarts the zero-length timer, so a burst of signals ends in a single redraw
    // once control is back in the event loop.
    m_ridisegno.setSingleShot(true);
    m_ridisegno.setInterval(0);
    connect(&m_ridisegno, &QTimer::timeout, this, &Home::_ridisegna);
    connect(&m_app, &AppStato::cambiato, &m_ridisegno, qOverload<>(&QTimer::start));
    connect(&m_app, &AppStato::evento, &m_ridisegno, qOverload<>(&QTimer::start));
    // The first section and the first drawing do not wait for a signal from the state.
    scegliSezione(0);
    _ridisegna();
}

void Home::scegliSezione(int indice)
{
    // Kept so that clicking the keys button while the keys are already open does not wipe what was
    // typed there.
    const int prima = m_sezione;
    // Any index is accepted: -1 opens the first section and 9 the last.
    m_sezione = std::clamp(indice, 0, 5);
    // Coming back to the keys starts afresh: no query, no message.
    if (m_sezione == 4 && prima != 4 && m_chiavi)
        m_chiavi->azzera();
    // A click has already checked its button; this serves calls from code, and the exclusive group
    // unchecks the previous one.
    if (QAbstractButton* b = m_sezioni->button(m_sezione); b && !b->isChecked())
        b->setChecked(true);
    m_contenuto->setCurrentIndex(m_sezione);
    m_titolo->setText(titolo());
}

QString Home::titolo() const
{
    QString testa = QStringLiteral("Serrapasso");
    // With a single group its name would tell nothing apart, so the application's name stands
    // there, as in "Serrapasso · Gruppo".
    if (m_app.gruppi().size() >= 2)
        testa = testoSemplice(m_app.nomeGruppo(), 60);
    return testa + QStringLiteral(" · ") + QString::fromUtf8(sezioni[m_sezione].etichetta);
}

void Home::resizeEvent(QResizeEvent* evento)
{
    QWidget::resizeEvent(evento);
    // The layout is rebuilt only when the width crosses the threshold, not at every step of a
    // drag.
    if ((width() > larghezzaRail) != m_conRail)
        _disponi();
}

// The rail on the left above 800 logical pixels, else a bar at the bottom.
void Home::_disponi()
{
    // When called from the constructor this is just the default width of a widget not yet laid
    // out; resizeEvent corrects the choice if the real width falls on the other side.
    m_conRail = width() > larghezzaRail;
    // Looked up before anything is removed. Both arrangements below leave the main column at row
    // 0, column 1, so the next call finds it again.
    QWidget* principale = m_griglia->itemAtPosition(0, 1) ? m_griglia->itemAtPosition(0, 1)->widget()
                                                          : m_griglia->itemAtPosition(0, 0)->widget();
    // Takes the two out of the grid without deleting them, as they stay children of Home.
    // Otherwise adding them again would leave old cells behind.
    m_griglia->removeWidget(principale);
    m_griglia->removeWidget(m_navigazione);
    auto* nav = qobject_cast<QBoxLayout*>(m_navigazione->layout());
    nav->setDirection(m_conRail ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // The object name changes with the form, so code that looks the navigation up by name must ask
    // for the one in force.
    m_navigazione->setObjectName(m_conRail ? QStringLiteral("home.rail") : QStringLiteral("home.barra"));
    // In the bar the six share the width evenly, with a smaller label, so
    // "Impostazioni" fits a narrow window whole.
    for (QAbstractButton* b : m_sezioni->buttons()) {
        b->setSizePolicy(m_conRail ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Starts from Home's font and not from the button's, so repeated switches do not shrink
        // the label further: 10 points give 8.5 each time.
        QFont carattere = font();
        if (!m_conRail)
            carattere.setPointSizeF(carattere.pointSizeF() * 0.85);
        b->setFont(carattere);
    }
    if (m_conRail) {
        m_griglia->addWidget(m_navigazione, 0, 0);
        m_griglia->addWidget(principale, 0, 1);
    } else {
        // The bar goes in row 1 under the main column, which leaves column 0 empty and without
        // width.
        m_griglia->addWidget(principale, 0, 1);
        m_griglia->addWidget(m_navigazione, 1, 1);
    }
    m_griglia->setColumnStretch(1, 1);
}

void Home::_ridisegna()
{
    m_titolo->setText(titolo());
    _ridisegnaBanner();
    _ridisegnaSelettore();
    _ridisegnaElenco();
    const GruppoApp* attivo = m_app.attivo();
    // With no active group the count is 0, and conBadge then gives back the plain icon, clearing
    // an earlier badge.
    const int quanti = attivo ? daDecidere(*attivo) : 0;
    m_sezioni->button(0)->setIcon(conBadge(icon(QStringLiteral("richieste")), quanti));
}

void Home::_ridisegnaBanner()
{
    const GruppoApp* g = m_app.attivo();
    // Null both without an active group and when the group has no engine; the two banners that ask
    // the engine then stay hidden. The vault banner needs only the group.
    const Motore* motore = g ? g->motore.get() : nullptr;
    m_scollegato->setVisible(motore && !motore->collegato());
    // The ledger's own answer: this device is in the group, and no living person owns it.
    m_personaTolta->setVisible(motore && motore->stato().dispositivi().contiene(g->io.pub()) &&
                               !motore->miaEmail());
    m_vault->setVisible(g && !g->vaultSbloccato());
    // The application's own update check and download.
    const std::optional<double>& progresso = m_app.progresso();
    // A progress value, even 0, means a download is under way. It shows the download banner and
    // also blanks the "Aggiorna" label, so a second download is not offered.
    const bool scarica = progresso.has_value();
    std::optional<QString> nuova;
    // The manifest is tested on its own because it is dereferenced right after; a newer version
    // without one shows no banner.
    if (const std::optional<Controllo>& c = m_app.controllo();
        c && c->esito == Controllo::Esito::cePiuNuova && c->manifest)
        nuova = c->manifest->versione;
    m_nuovaVersione->setVisible(nuova.has_value());
    if (nuova) {
        m_nuovaVersione->imposta(QStringLiteral("C'è la versione ") + testoSemplice(*nuova, 30) +
                                 QStringLiteral(" (questa è ") + QStringLiteral(SERRAPASSO_VERSIONE) +
                                 QStringLiteral(")."));
        // The same confirmation as the settings' row.
        m_nuovaVersione->impostaAzione(scarica ? QString() : QStringLiteral("Aggiorna"),
                                       [this] { aggiornaOra(this, m_app); });
    }
    m_scarico->setVisible(scarica);
    // Clamped before rounding, so the text stays between 0% and 100%; 0.456 reads 46%.
    if (scarica)
        m_scarico->imposta(QStringLiteral("Scarico l'aggiornamento: ") +
                           QString::number(qRound(std::clamp(*progresso, 0.0, 1.0) * 100)) + u'%');
    const std::optional<QString>& errore = m_app.errore();
    m_errore->setVisible(errore.has_value());
    if (errore)
        m_errore->imposta(*errore);
}

void Home::_ridisegnaSelettore()
{
    const auto& gruppi = m_app.gruppi();
    const bool pochi = gruppi.size() < 2;
    const QString azione = pochi ? QStringLiteral("Aggiungi un gruppo") : QStringLiteral("Cambia gruppo");
    // Icon only: the tooltip is for the mouse, the accessible name for a screen reader.
    m_selettore->setToolTip(azione);
    m_selettore->setAccessibleName(azione);
    // Leaves out the active group, whose requests are already counted on the first section's
    // button. With 2 in the active group and 3 and 1 in others, the badge says 4.
    int altrove = 0;
    for (int i = 0; i < static_cast<int>(gruppi.size()); ++i)
        if (i != m_app.indiceAttivo())
            altrove += daDecidere(*gruppi[static_cast<std::size_t>(i)]);
    m_selettore->setIcon(
        conBadge(icon(pochi ? QStringLiteral("aggiungi-gruppo") : QStringLiteral("cambia-gruppo")), altrove));
    m_selettore->setProperty("badge", altrove);
    // An open menu is left as it is: a redraw never pulls it from under the pointer.
    QMenu* menu = m_selettore->menu();
    // Placed after the icon and its count, which therefore stay current while the menu is open;
    // the entries are renewed by the first redraw that finds it closed.
    if (menu->isVisible())
        return;
    menu->clear();
    auto* scelta = new QActionGroup(menu);
    for (int i = 0; i < static_cast<int>(gruppi.size()); ++i) {
        const GruppoApp& g = *gruppi[static_cast<std::size_t>(i)];
        const int suoi = daDecidere(g);
        QString voce = testoSemplice(g.nome(), 60);
        if (suoi >= 1)
            voce += QStringLiteral("  (") + QString::number(suoi) + QStringLiteral(" da decidere)");
        QAction* a = menu->addAction(voce);
        a->setObjectName(QStringLiteral("home.gruppi.%1").arg(i));
        a->setCheckable(true);
        a->setChecked(i == m_app.indiceAttivo());
        scelta->addAction(a);
        // triggered is not emitted by setChecked, so marking the active group above does not
        // switch groups. An error from the switch is handed to the state, and the error banner
        // shows it from there.
        connect(a, &QAction::triggered, this, [this, i] {
            avvia(this, m_app.scegliGruppo(i), [this](const QString& e) { m_app.impostaErrore(e); });
        });
    }
    menu->addSeparator();
    QAction* aggiungi =
        menu->addAction(icon(QStringLiteral("aggiungi-gruppo")), QStringLiteral("Aggiungi un gruppo"));
    aggiungi->setObjectName(QStringLiteral("home.gruppi.aggiungi"));
    connect(aggiungi, &QAction::triggered, this, [this] {
        avvia(this, m_app.aggiungiGruppo(), [this](const QString& e) { m_app.impostaErrore(e); });
    });
}

void Home::_ridisegnaElenco()
{
    const GruppoApp* g = m_app.attivo();
    // No active group or no engine counts as no requests, so the empty text appears.
    const QList<RigaInAttesa> righe = g && g->motore ? righeInAttesa(*g->motore) : QList<RigaInAttesa>();
    m_vuoto->setVisible(righe.isEmpty());
    m_vuoto->setText(testoNessunaRichiesta(g && g->motore && g->motore->sonoTitolare()));
    m_scorre->setVisible(!righe.isEmpty());

    // Collects the rows still wanted. Existing widgets are reused by key, so a redraw does not
    // recreate rows that are still waiting.
    QHash<QString, QPointer<RigaTreLinee>> restano;
    for (int i = 0; i < righe.size(); ++i) {
        const RigaInAttesa& r = righe.at(i);
        // The type is part of the key, so equal ids of two different types get separate rows.
        const QString chiave = r.tipo + u'.' + r.id;
        // Gives null for a new key, and also for a row destroyed in the meantime, since QPointer
        // clears itself; both cases create the row.
        RigaTreLinee* riga = m_perChiave.value(chiave);
        if (!riga) {
            riga = new RigaTreLinee(QStringLiteral("home.riga.") + chiave, m_elenco);
            // Copied because r refers to a list that ends with this call, while the action runs
            // later. Type and id make up the key, so the action set at creation stays right for
            // the row's whole life. Pairing rows get none and open only through their button.
            const QString tipo = r.tipo;
            const QString id = r.id;
            if (tipo != QLatin1String("abbinamento"))
                riga->impostaAzione([this, tipo, id] { Q_EMIT apriScheda(tipo, id); });
        }
        riga->imposta(icon(r.icona), r.titolo, r.sottotitolo);
        riga->evidenzia(r.evidenza);
        // Decided again at each redraw, because a reused row may gain or lose its confirmation.
        if (r.conferma) {
            const QString id = r.id;
            // The card, where the person picks the new key's code among three.
            riga->impostaBottone(QStringLiteral("Conferma"),
                                 [this, id] { Q_EMIT apriScheda(QStringLiteral("abbinamento"), id); });
        } else {
            riga->impostaBottone(QString());
        }
        // In the list's order: taken out and put back where it belongs.
        m_righe->removeWidget(riga);
        // Rows 0 to i-1 are already in place, so i is the right spot and leftovers drift to the
        // end: from A, B, C to C, A the layout becomes C, A, B, and B is dropped below.
        m_righe->insertWidget(i, riga);
        restano.insert(chiave, riga);
    }
    for (auto it = m_perChiave.cbegin(); it != m_perChiave.cend(); ++it)
        if (!restano.contains(it.key()) && it.value()) {
            // Hidden at once, but deleted only from the event loop, as the redraw must not destroy
            // a row whose own event may still be running.
            it.value()->hide();
            it.value()->deleteLater();
        }
    // Comes last, since the loop above needs the old map to find the rows that went away.
    m_perChiave = std::move(restano);
}

} // namespace serrapasso
