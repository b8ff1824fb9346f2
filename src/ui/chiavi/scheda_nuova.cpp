/*
 * Shows the form for a new item and hands the result to whoever opened it. Every edit or choice
 * runs _ridisegna, which reads the whole form, previews the composed name and enables the button
 * only when no problem is left. _aggiungi checks again, writes the shared result and then emits
 * conclusa. The page also closes itself when its group is gone or no longer the active one, and it
 * clears the secret value whenever it is left.
 */
#include "scheda_nuova.h"

#include "app_stato/app_stato.h"
#include "ui/campo_con_errore.h"
#include "ui/colonna.h"
#include "ui/etichetta.h"
#include "ui/icone.h"
#include "ui/intestazione_pagina.h"
#include "ui/navigatore.h"
#include "ui/tendina.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace serrapasso {

namespace {

// One row of the form. The key names the widget and is also how _modulo finds it in m_campi, so
// renaming one here means renaming it there: a missing key would give a null pointer.
struct Campo
{
    const char* chiave;
    const char* etichetta;
    const char* spiegazione;
    int righe;
};

// The form's fields in order; "" marks a divider.
constexpr Campo campi[] = {
    {"servizio", "Servizio", "come si scrive il marchio: OpenRouter, Stripe. Per un sito: il dominio", 1},
    {"uso", "Uso", "chi o cosa la usa: «del server di produzione», «per Codemagic»", 1},
    {"dove-gira", "Dove gira", "facoltativo: «server.esempio.it», «produzione»", 1},
    {"parole-chiave", "Parole chiave", "facoltativo: servizi contenuti, domini, piattaforme", 1},
    {"", "", "", 0},
    {"a-cosa-serve", "A cosa serve", "lo legge chi approva, la prima volta che la chiave viene chiesta", 2},
    {"dove-si-cambia", "Dove si cambia", "l'indirizzo della pagina dove si ruota", 1},
    {"copie", "Copie fuori dal vault", "dove vive anche questa chiave, da aggiornare ruotandola", 1},
    {"", "", "", 0},
    {"utente", "Utente", "facoltativo", 1},
    {"valore", "Valore (password o token)", "resta nel vault: non viene mostrato di nuovo", 1},
};

} // namespace

// gruppo must not be null, as m_presenza is built from it. esito is shared with the opener and
// must point to an object, because _aggiungi writes through it. The widgets made here without a
// parent get one in the body, directly or through their layout.
SchedaNuova::SchedaNuova(AppStato& app, GruppoApp* gruppo, QStringList raccolte, QStringList tuttiINomi,
                         std::shared_ptr<std::optional<NuovaVoce>> esito, QWidget* genitore)
    : PaginaConEsito(genitore)
    , m_app(app)
    , m_gruppo(gruppo)
    , m_presenza(*gruppo)
    , m_tutti(std::move(tuttiINomi))
    , m_esito(std::move(esito))
    , m_nome(new QLabel)
    , m_raccolta(new Tendina(QStringLiteral("nuova.raccolta"), raccolte))
    , m_tipo(new Tendina(QStringLiteral("nuova.tipo"), tipiDiVoce()))
    , m_problema(new QFrame)
    , m_testoProblema(new QLabel)
    , m_aggiungi(new QPushButton(icon(QStringLiteral("salva")), QStringLiteral("Aggiungi al vault")))
{
    setObjectName(QStringLiteral("nuova"));
    auto* contenuto = new QWidget;
    auto* colonna = new QVBoxLayout(contenuto);

    auto* carta = new QFrame(contenuto);
    carta->setProperty("ruolo", QStringLiteral("contenitore"));
    auto* colonnaCarta = new QVBoxLayout(carta);
    colonnaCarta->addWidget(etichetta(carta, QStringLiteral("nuova.nome.etichetta"),
                                      QStringLiteral("Si chiamerà"), "sottotitolo"));
    m_nome->setParent(carta);
    m_nome->setObjectName(QStringLiteral("nuova.nome"));
    m_nome->setTextFormat(Qt::PlainText);
    m_nome->setWordWrap(true);
    m_nome->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_nome->setProperty("ruolo", QStringLiteral("titolo-riga"));
    colonnaCarta->addWidget(m_nome);
    colonna->addWidget(carta);

    const auto tendina = [&](const QString& testo, Tendina* t) {
        auto* riga = new QVBoxLayout;
        riga->setSpacing(2);
        QLabel* l = etichetta(contenuto, t->objectName() + QStringLiteral(".etichetta"), testo);
        l->setBuddy(t);
        riga->addWidget(l);
        riga->addWidget(t);
        return riga;
    };
    auto* tendine = new QHBoxLayout;
    tendine->addLayout(tendina(QStringLiteral("Raccolta (il progetto)"), m_raccolta), 1);
    tendine->addLayout(tendina(QStringLiteral("Tipo"), m_tipo), 1);
    // The same type ModuloNuova starts with.
    m_tipo->setCurrentText(QStringLiteral("chiave API"));
    colonna->addLayout(tendine);
    // activated fires for the user's choice and not for setCurrentText. A signal that fired for
    // both could run _ridisegna before the loop below has filled m_campi, which _modulo needs
    // complete.
    connect(m_raccolta, &QComboBox::activated, this, &SchedaNuova::_ridisegna);
    connect(m_tipo, &QComboBox::activated, this, &SchedaNuova::_ridisegna);

    for (const Campo& c : campi) {
        // An empty key is a divider and gets no entry in m_campi.
        if (!*c.chiave) {
            colonna->addWidget(divisore(contenuto));
            continue;
        }
        const QString chiave = QString::fromLatin1(c.chiave);
        // The key is plain ASCII, but labels and explanations hold accents and «», so they are
        // read as UTF-8.
        auto* campo = new CampoConErrore(QStringLiteral("nuova.") + chiave, QString::fromUtf8(c.etichetta),
                                         QString::fromUtf8(c.spiegazione), c.righe, contenuto);
        connect(campo, &CampoConErrore::modificato, this, &SchedaNuova::_ridisegna);
        m_campi.insert(chiave, campo);
        colonna->addWidget(campo);
    }
    // Works because the table gives this field one line; on a text area nascondi does nothing.
    m_campi.value(QStringLiteral("valore"))->nascondi();

    m_problema->setParent(contenuto);
    m_problema->setObjectName(QStringLiteral("nuova.problema"));
    m_problema->setProperty("ruolo", QStringLiteral("messaggio"));
    m_problema->setProperty("tipo", QStringLiteral("errore"));
    auto* rigaProblema = new QHBoxLayout(m_problema);
    auto* avviso = new QLabel(m_problema);
    avviso->setPixmap(icon(QStringLiteral("avviso")).pixmap(24, 24));
    m_testoProblema->setParent(m_problema);
    m_testoProblema->setObjectName(QStringLiteral("nuova.problema.testo"));
    m_testoProblema->setTextFormat(Qt::PlainText);
    m_testoProblema->setWordWrap(true);
    rigaProblema->addWidget(avviso, 0, Qt::AlignTop);
    rigaProblema->addWidget(m_testoProblema, 1);
    colonna->addWidget(m_problema);

    m_aggiungi->setParent(contenuto);
    m_aggiungi->setObjectName(QStringLiteral("nuova.aggiungi"));
    m_aggiungi->setProperty("ruolo", QStringLiteral("pieno"));
    connect(m_aggiungi, &QPushButton::clicked, this, &SchedaNuova::_aggiungi);
    auto* rigaBottone = new QHBoxLayout;
    rigaBottone->addStretch();
    rigaBottone->addWidget(m_aggiungi);
    colonna->addLayout(rigaBottone);
    colonna->addStretch();

    auto* scorre = colonnaCheScorre(contenuto, this);
    auto* principale = new QVBoxLayout(this);
    principale->setContentsMargins(0, 0, 0, 0);
    principale->addWidget(new IntestazionePagina(
        QStringLiteral("nuova"), QStringLiteral("Aggiungi una chiave"), QStringLiteral("Indietro"), this));
    principale->addWidget(scorre, 1);

    // The group can change or go away while the form is open, so each change of the state is
    // checked.
    connect(&m_app, &AppStato::cambiato, this, &SchedaNuova::_controllaGruppo);
    // Last, once every widget exists: it sets the first preview, the first problem and the
    // button's state.
    _ridisegna();
}

SchedaNuova::~SchedaNuova()
{
    // The fields are still alive here, since child widgets are deleted later by the base
    // destructor. Clearing a single line does not emit modificato, so _ridisegna is not run on a
    // page being destroyed.
    m_campi.value(QStringLiteral("valore"))->pulisci();
}

// A spontaneous hide comes from the window system, as when the window is minimised, and keeps what
// was typed. Other hides clear only the value; the remaining fields stay filled in.
void SchedaNuova::hideEvent(QHideEvent* evento)
{
    // Left for another page or closed: the value does not wait in the field.
    if (!evento->spontaneous())
        m_campi.value(QStringLiteral("valore"))->pulisci();
    PaginaConEsito::hideEvent(evento);
}

ModuloNuova SchedaNuova::_modulo() const
{
    // No null check: each key asked for here must have its row in campi.
    const auto t = [this](const char* chiave) { return m_campi.value(QString::fromLatin1(chiave))->testo(); };
    ModuloNuova m;
    m.raccolta = m_raccolta->currentText();
    m.tipo = m_tipo->currentText();
    m.servizio = t("servizio");
    m.uso = t("uso");
    m.doveGira = t("dove-gira");
    m.paroleChiave = t("parole-chiave");
    m.aCosaServe = t("a-cosa-serve");
    m.doveSiCambia = t("dove-si-cambia");
    m.copie = t("copie");
    m.utente = t("utente");
    m.valore = t("valore");
    return m;
}

void SchedaNuova::_ridisegna()
{
    const ModuloNuova m = _modulo();
    m_nome->setText(nomeComposto(m));
    // The typed value plays no part in the check, so an item can be added without one.
    const std::optional<QString> problema = problemaNuova(m, m_tutti);
    m_testoProblema->setText(problema.value_or(QString()));
    m_problema->setVisible(problema.has_value());
    // With no collection to choose from there is nowhere to put the item, even if the fields are
    // in order.
    m_aggiungi->setEnabled(!problema && m_raccolta->count() > 0);
}

void SchedaNuova::_controllaGruppo()
{
    // Presence is asked first: an address alone proves little, since a later group could be
    // allocated where a deleted one was. The pointer is only compared here, not followed.
    if (m_presenza.viva() && m_app.attivo() == m_gruppo)
        return;
    // Climbs to the nearest navigator, however many containers lie between; with none above,
    // nothing happens.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* navigatore = qobject_cast<Navigatore*>(w)) {
            navigatore->chiudi(this);
            // The walk stops at once: closing may dispose of the page, so nothing of it is used
            // afterwards.
            return;
        }
}

void SchedaNuova::_aggiungi()
{
    const ModuloNuova m = _modulo();
    // The form is read and checked afresh rather than relying on the button's state, so a form
    // with a problem is not handed over even if this slot is reached another way.
    if (problemaNuova(m, m_tutti) || m_raccolta->count() == 0)
        return;
    *m_esito = esitoNuova(m);
    // Emitted after the result is stored, so a listener finds it there. The result holds its own
    // copy of the value, which survives the clearing of the field when the page is hidden.
    Q_EMIT conclusa();
}

} // namespace serrapasso
