/*
 * Edits a person of a group, or creates one, and turns the accepted form into a change of the
 * group. The constructor copies the person into the fields and into m_ambiti and m_scade; clicks
 * alter those two, and _ridisegna shows the result. "Salva" runs _salva, which fills m_scelta
 * before the dialog is accepted; modificaPersona copies it out at that moment and passes it on to
 * cambiaGruppo. The calendar for the expiry runs as a coroutine of its own while the editor stays
 * open.
 */
#include "editor_persona.h"

#include "app_stato/app_stato.h"
#include "app_stato/testo_semplice.h"
#include "core/stato/norme.h"
#include "core/stato/record.h"
#include "ui/campo_con_errore.h"
#include "ui/chip_scelta.h"
#include "ui/colonna.h"
#include "ui/dialoghi.h"
#include "ui/dialogo_data.h"
#include "ui/gruppo/vista_gruppo.h"
#include "ui/icone.h"
#include "ui/segmentato.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace serrapasso {

namespace {

// The parent may be null: the constructor makes some labels before their container exists, and the
// layouts adopt them later.
QLabel* testo(QWidget* genitore, const QString& nome, const QString& t)
{
    auto* l = new QLabel(t, genitore);
    l->setObjectName(nome);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

// A row that starts a new line when full: chips of any number fit any width.
class RigaChip : public QWidget
{
public:
    using QWidget::QWidget;
    // Just records the widget for the layout; the caller has already made it a child of this row.
    void aggiungi(QWidget* w) { m_figli.append(w); }
    bool hasHeightForWidth() const override { return true; }
    // Measures with the same routine that places the chips, so the height asked for matches the
    // lines drawn.
    int heightForWidth(int larghezza) const override { return _disponi(larghezza, false); }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }

protected:
    void resizeEvent(QResizeEvent*) override { _disponi(width(), true); }

private:
    // Places the chips left to right with gaps of 6 and returns the height used. With width 200
    // and three chips of 90 by 30, the first two sit at x 0 and 96; the third would end at 282, so
    // it goes to x 0, y 36, and the result is 66. With `muovi` false nothing is moved.
    int _disponi(int larghezza, bool muovi) const
    {
        int x = 0, y = 0, alta = 0;
        for (QWidget* w : m_figli) {
            const QSize s = w->sizeHint();
            // The test on x lets a chip wider than the row stay at the start of its line, instead
            // of leaving an empty line above it.
            if (x > 0 && x + s.width() > larghezza) {
                x = 0;
                y += alta + 6;
                alta = 0;
            }
            if (muovi)
                w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + 6;
            alta = std::max(alta, s.height());
        }
        return y + alta;
    }
    QList<QWidget*> m_figli;
};

} // namespace

LimitiScadenza limitiScadenza(qint64 adesso)
{
    const QDateTime ora = QDateTime::fromSecsSinceEpoch(adesso).toLocalTime();
    // 7'776'000 is 90 times 86'400 seconds. Noon on 10 March 2025 gives 10 March, 8 June 2025 and
    // 1 January 2030. The last day is more than four years ahead, so the day shown at first falls
    // within the limits.
    return {ora.date(), QDateTime::fromSecsSinceEpoch(adesso + 7'776'000).toLocalTime().date(),
            QDate(ora.date().year() + 5, 1, 1)};
}

qint64 fineGiorno(QDate giorno)
{
    // The chosen day counts in full: picking today, the earliest day offered, still leaves the
    // rest of today.
    return QDateTime(giorno, QTime(23, 59, 59), Qt::LocalTime).toSecsSinceEpoch();
}

// `persona` is null for a new colleague, and the pointer is not kept. The widgets made here
// without a parent get one from the layouts in the body.
EditorPersona::EditorPersona(const Persona* persona, QStringList progetti, qint64 adesso, QWidget* genitore)
    : DialogoVerificato(QStringLiteral("persona"), QString(), genitore)
    , m_email(new CampoConErrore(QStringLiteral("persona.email"),
                                 QStringLiteral("Email (quella del suo account del vault)")))
    , m_nome(new CampoConErrore(QStringLiteral("persona.nome"), QStringLiteral("Nome")))
    , m_ruolo(new Segmentato(QStringLiteral("persona.ruolo")))
    , m_avviso(testo(nullptr, QStringLiteral("persona.avviso"),
                     QStringLiteral("Un titolare approva TUTTE le chiavi, anche quelle d'infrastruttura, e "
                                    "gestisce il gruppo.")))
    , m_collega(new QWidget)
    , m_scadenza(testo(nullptr, QStringLiteral("persona.scadenza"), QString()))
    , m_togli(new QPushButton(QStringLiteral("Togli")))
    , m_errore(testo(nullptr, QStringLiteral("persona.errore"), QString()))
    , m_adesso(adesso)
{
    const QString nome = persona ? testoNome(persona->nome) : QString();
    // With no name to show, the title calls the person by e-mail.
    const QString chiamato = nome.isEmpty() && persona ? testoSemplice(persona->email, 120) : nome;
    setWindowTitle(persona ? QStringLiteral("Modifica ") + chiamato : QStringLiteral("Nuovo collega"));
    setMinimumWidth(460);
    if (persona) {
        m_email->impostaTesto(persona->email);
        // People are looked up by e-mail, so for an existing person it is shown but cannot be
        // changed.
        m_email->riga()->setReadOnly(true);
        // A stored name that is not a string leaves the field empty.
        m_nome->impostaTesto(persona->nome.is_string() ? testoNome(persona->nome) : QString());
        m_ambiti = QSet<QString>(persona->ambiti.cbegin(), persona->ambiti.cend());
        m_scade = persona->scade;
    }
    m_ruolo->aggiungi(QStringLiteral("collega"), QStringLiteral("Collega"), icon(QStringLiteral("gruppo")));
    m_ruolo->aggiungi(QStringLiteral("titolare"), QStringLiteral("Titolare"),
                      icon(QStringLiteral("titolare")));
    m_ruolo->imposta(persona && persona->titolare() ? QStringLiteral("titolare") : QStringLiteral("collega"));
    m_ruolo->setAccessibleName(QStringLiteral("Ruolo"));
    connect(m_ruolo, &Segmentato::scelto, this, &EditorPersona::_ridisegna);
    m_avviso->setProperty("tipo", QStringLiteral("errore"));
    m_errore->setProperty("tipo", QStringLiteral("errore"));

    // The colleague's part: projects and expiry.
    auto* colonnaCollega = new QVBoxLayout(m_collega);
    colonnaCollega->setContentsMargins(0, 0, 0, 0);
    colonnaCollega->addWidget(testo(m_collega, QStringLiteral("persona.progetti.titolo"),
                                    QStringLiteral("Progetti di cui approva le chiavi")));
    std::sort(progetti.begin(), progetti.end());
    if (progetti.isEmpty()) {
        colonnaCollega->addWidget(testo(m_collega, QStringLiteral("persona.progetti.nessuno"),
                                        QStringLiteral("(prima crea un progetto)")));
    } else {
        auto* chips = new RigaChip(m_collega);
        chips->setObjectName(QStringLiteral("persona.progetti"));
        for (const QString& p : std::as_const(progetti)) {
            auto* c = new ChipScelta(QStringLiteral("persona.progetto.") + p, testoSemplice(p, 40), chips);
            // A scope of this person with no project in the list gets no chip, but it stays in
            // m_ambiti and is saved with the rest for a colleague.
            c->setChecked(m_ambiti.contains(p));
            // `p` is captured by value because the list it comes from ends with the constructor.
            connect(c, &QPushButton::clicked, this, [this, p](bool acceso) {
                if (acceso)
                    m_ambiti.insert(p);
                else
                    m_ambiti.remove(p);
            });
            chips->aggiungi(c);
        }
        colonnaCollega->addWidget(chips);
    }
    auto* rigaScadenza = new QHBoxLayout;
    auto* scegli = new QPushButton(QStringLiteral("Scadenza"), m_collega);
    scegli->setObjectName(QStringLiteral("persona.scadenza.scegli"));
    scegli->setProperty("ruolo", QStringLiteral("testo"));
    // Buttons in a dialog are auto-default otherwise, and would take Enter away from "Salva" when
    // focused.
    scegli->setAutoDefault(false);
    connect(scegli, &QPushButton::clicked, this, &EditorPersona::_scegliScadenza);
    m_togli->setParent(m_collega);
    m_togli->setObjectName(QStringLiteral("persona.scadenza.togli"));
    m_togli->setProperty("ruolo", QStringLiteral("testo"));
    m_togli->setAutoDefault(false);
    connect(m_togli, &QPushButton::clicked, this, [this] {
        m_scade.reset();
        _ridisegna();
    });
    rigaScadenza->addWidget(m_scadenza, 1);
    rigaScadenza->addWidget(scegli);
    rigaScadenza->addWidget(m_togli);
    colonnaCollega->addLayout(rigaScadenza);

    // The content scrolls; the buttons stay.
    auto* contenuto = new QWidget;
    auto* colonna = new QVBoxLayout(contenuto);
    colonna->addWidget(m_email);
    colonna->addWidget(m_nome);
    colonna->addWidget(m_ruolo);
    colonna->addWidget(m_avviso);
    colonna->addWidget(m_collega);
    colonna->addWidget(m_errore);
    colonna->addStretch();
    auto* scorre = colonnaCheScorre(contenuto, this);
    // As tall as its content (the error line included), up to what a screen holds: it scrolls beyond.
    scorre->setMinimumHeight(
        std::min(contenuto->sizeHint().height() + m_errore->sizeHint().height() + 24, 560));
    // Kept so that _salva can scroll to the error line.
    m_scorre = scorre;
    auto* principale = new QVBoxLayout(this);
    QLabel* titolo = testo(this, QStringLiteral("persona.titolo"), windowTitle());
    titolo->setProperty("ruolo", QStringLiteral("titolo"));
    principale->addWidget(titolo);
    principale->addWidget(scorre, 1);
    principale->addWidget(bottoniDialogo(this, QStringLiteral("Salva")));
    // Hidden after the height above was computed, so the room for an error is already there when
    // one appears.
    m_errore->hide();
    // _salva is the check itself: when it returns false the dialog stays open.
    impostaVerifica([this] { return _salva(); });
    (persona ? m_nome : m_email)->campo()->setFocus();
    // Comes after the measuring too: until here neither the warning nor the colleague's part has
    // been hidden by role.
    _ridisegna();
}

// Shows the warning for a "titolare", or projects and expiry for a colleague. Hiding does not
// clear m_ambiti or m_scade, so switching the role there and back loses nothing; _salva is what
// leaves them out.
void EditorPersona::_ridisegna()
{
    const bool collega = m_ruolo->valore() == QLatin1String("collega");
    m_avviso->setVisible(!collega);
    m_collega->setVisible(collega);
    m_scadenza->setText(m_scade ? QStringLiteral("Fino al ") + dataBreve(*m_scade)
                                : QStringLiteral("Senza scadenza"));
    m_togli->setVisible(m_scade.has_value());
}

void EditorPersona::_scegliScadenza()
{
    const LimitiScadenza l = limitiScadenza(m_adesso);
    // The lambda captures nothing and takes its state as parameters: those are copied into the
    // coroutine's frame, while captures would vanish with the temporary lambda at the first wait.
    [](QPointer<EditorPersona> io, LimitiScadenza limiti) -> QCoro::Task<> {
        const std::optional<QDate> giorno =
            co_await scegliData(io, limiti.minima, limiti.mostrata, limiti.massima);
        // The editor may be gone by the time the calendar answers; the QPointer is then null. A
        // cancelled calendar leaves the expiry as it was.
        if (!io || !giorno)
            co_return;
        io->m_scade = fineGiorno(*giorno);
        io->_ridisegna();
    }(this, l);
}

// Checks the form and, if it holds, fills m_scelta. On a bad e-mail m_scelta is not touched.
bool EditorPersona::_salva()
{
    QString email;
    try {
        // normEmail throws on an address it does not accept; the error is shown in the form and
        // goes no further.
        email = normEmail(m_email->testo());
    } catch (const std::exception&) {
        m_errore->setText(QStringLiteral("email non valida"));
        m_errore->show();
        m_scorre->ensureWidgetVisible(m_errore);
        return false;
    }
    const QString nome = m_nome->testo().trimmed();
    const bool collega = m_ruolo->valore() == QLatin1String("collega");
    QStringList ambiti = collega ? QStringList(m_ambiti.cbegin(), m_ambiti.cend()) : QStringList();
    // A QSet has no fixed order; sorting makes the same choice give the same list.
    std::sort(ambiti.begin(), ambiti.end());
    // A blank name is saved as none. For a "titolare" the scopes are empty and the expiry is none,
    // even if the hidden part still holds some.
    m_scelta = {email, nome.isEmpty() ? std::nullopt : std::optional<QString>(nome), m_ruolo->valore(),
                ambiti, collega ? m_scade : std::nullopt};
    return true;
}

// `persona` is taken by value, so it lives in the coroutine's frame through the waits and the
// caller's copy may change meanwhile.
QCoro::Task<> modificaPersona(QWidget* contesto, AppStato& app, GruppoApp* gruppo,
                              std::optional<Persona> persona)
{
    if (!gruppo || !gruppo->motore)
        co_return;
    QStringList progetti;
    for (const auto& [nome, a] : gruppo->motore->stato().ambiti())
        progetti.append(nome);
    auto* editor =
        new EditorPersona(persona ? &*persona : nullptr, progetti, app.protocollo().adesso(), contesto);
    // Both guards are set up before the wait: when the dialog answers, the application state or
    // the group may no longer be there.
    const QPointer<AppStato> vivo(&app);
    const Presenza presenza(*gruppo);
    auto scelta = std::make_shared<PersonaScelta>();
    // Copied on acceptance, while the editor is there to be read; the shared value outlives it.
    QObject::connect(editor, &QDialog::accepted, editor, [editor, scelta] { *scelta = editor->scelta(); });
    const bool ok = co_await attendiDialogo(editor);
    // `app` and `gruppo` are used below this point, so both guards must hold first.
    if (!ok || !vivo || !presenza.viva())
        co_return;
    const QString domanda = QStringLiteral("Salvare ") +
                            (scelta->ruolo == QLatin1String("titolare") ? QStringLiteral("il titolare")
                                                                        : QStringLiteral("il collega")) +
                            u' ' + scelta->email + u'?';
    // The operation carries its own copy of the choice and reaches the engine through its
    // parameter, so it depends on nothing local to this function.
    AppStato::Operazione salva = [s = *scelta](Motore& m) {
        return m.salvaPersona(s.ambiti, s.email, s.nome, s.ruolo, s.scade);
    };
    co_await app.cambiaGruppo(domanda, std::move(salva), gruppo);
}

} // namespace serrapasso
