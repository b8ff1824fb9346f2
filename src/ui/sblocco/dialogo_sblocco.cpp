/*
 * Asks for the vault account, tries to unlock the group's vault and, if a second factor is
 * requested, shows the code rows for another try. `_sblocca` starts `_flussoSblocco`, which waits
 * for the application state and then closes the dialog or shows what is needed next. Mailed codes
 * go through `_chiediCodice`, called by that flow or by the new-code button. `m_occupato` keeps
 * the two flows from overlapping. After a wait the code checks that the dialog still exists before
 * touching its members, and `_aggiorna` brings the widgets in line with the state.
 */
#include "dialogo_sblocco.h"

#include "app_stato/app_stato.h"
#include "core/comune/errore.h"
#include "core/vault/errore_vault.h"
#include "ui/avvia.h"
#include "ui/icone.h"

#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace serrapasso {

namespace {

// Plain text matters here, since some labels show a stored address or an error message: markup in
// them appears as typed.
QLabel* testo(QWidget* genitore, const QString& nome, const QString& contenuto = QString())
{
    auto* l = new QLabel(contenuto, genitore);
    l->setObjectName(nome);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

// Blank input counts as not given: "  " becomes no value, and " 123 " becomes "123".
std::optional<QString> pieno(const QString& t)
{
    const QString pulito = t.trimmed();
    return pulito.isEmpty() ? std::nullopt : std::optional<QString>(pulito);
}

} // namespace

// `m_presenza` watches the group's `segno` without keeping it alive. `m_gruppo` is a bare pointer,
// so `_gruppoVivo` has to be asked before relying on it after a wait.
DialogoSblocco::DialogoSblocco(AppStato& app, GruppoApp& gruppo, QWidget* genitore)
    : QDialog(genitore)
    , m_app(app)
    , m_gruppo(&gruppo)
    , m_presenza(gruppo.segno)
    , m_email(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_etichettaCodice(testo(this, QStringLiteral("sblocco.codice.etichetta")))
    , m_codice(new QLineEdit(this))
    , m_rigaCodice(testo(this, QStringLiteral("sblocco.codice.riga")))
    , m_nuovoCodice(
          new QPushButton(icon(QStringLiteral("invia")), QStringLiteral("Mandami un nuovo codice"), this))
    , m_lavoro(new QProgressBar(this))
    , m_errore(testo(this, QStringLiteral("sblocco.errore")))
    , m_annulla(new QPushButton(QStringLiteral("Annulla"), this))
    , m_sblocca(new QPushButton(QStringLiteral("Sblocca"), this))
{
    setObjectName(QStringLiteral("sblocco"));
    setMinimumWidth(420);
    const bool titolare = gruppo.sonoTitolare();
    setWindowTitle(titolare ? QStringLiteral("Sblocca il vault del gruppo")
                            : QStringLiteral("Sblocca il tuo vault"));
    const std::optional<QString> indirizzo = gruppo.impostazione("vault");
    const bool conServer = indirizzo && !indirizzo->isEmpty();
    QString parteServer;
    if (conServer) {
        // The whole origin: scheme and port say where the password goes as much as the host does.
        const QUrl url(*indirizzo);
        // Path, query, fragment and user information are dropped, leaving scheme, host and port.
        // An address without a scheme may parse as a mere path with no host, and is then shown as
        // stored.
        const QString origine = url.host().isEmpty()
                                    ? *indirizzo
                                    : url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                                   QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                          .toString();
        parteServer = QStringLiteral(" (") + origine + u')';
    }
    auto* colonna = new QVBoxLayout(this);
    QLabel* titolo = testo(this, QStringLiteral("sblocco.titolo"), windowTitle());
    titolo->setProperty("ruolo", QStringLiteral("titolo"));
    colonna->addWidget(titolo);
    colonna->addWidget(testo(
        this, QStringLiteral("sblocco.testo"),
        titolare ? QStringLiteral("L'account del vault") + parteServer +
                       QStringLiteral(
                           " da cui questo dispositivo consegna le chiavi. La master password non viene "
                           "salvata.")
                 : QStringLiteral("Il tuo account del vault") + parteServer +
                       QStringLiteral(
                           ": serve a consegnare le chiavi dei tuoi progetti. La master password non viene "
                           "salvata e resta solo tua.")));
    auto* modulo = new QFormLayout;
    // The server field exists only when the group has no address stored. Otherwise `m_server`
    // stays null, and both flows pass no server.
    if (!conServer) {
        m_server = new QLineEdit(this);
        m_server->setObjectName(QStringLiteral("sblocco.server"));
        m_server->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
        modulo->addRow(QStringLiteral("Indirizzo del vault (https://…)"), m_server);
    }
    m_email->setObjectName(QStringLiteral("sblocco.email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // The group's stored e-mail comes first, then `collega()`, then an empty field; the user can
    // still change it.
    m_email->setText(gruppo.impostazione("email").value_or(gruppo.collega().value_or(QString())));
    modulo->addRow(QStringLiteral("Email"), m_email);
    m_password->setObjectName(QStringLiteral("sblocco.password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData |
                                    Qt::ImhNoAutoUppercase);
    modulo->addRow(QStringLiteral("Master password"), m_password);
    colonna->addLayout(modulo);

    m_codice->setObjectName(QStringLiteral("sblocco.codice"));
    m_etichettaCodice->setBuddy(m_codice); // the field's name for a screen reader
    m_codice->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData);
    colonna->addWidget(m_etichettaCodice);
    colonna->addWidget(m_codice);
    colonna->addWidget(m_rigaCodice);
    m_nuovoCodice->setObjectName(QStringLiteral("sblocco.nuovo-codice"));
    m_nuovoCodice->setFlat(true);
    colonna->addWidget(m_nuovoCodice);
    m_lavoro->setObjectName(QStringLiteral("sblocco.lavoro"));
    m_lavoro->setRange(0, 0);
    m_lavoro->setTextVisible(false);
    colonna->addWidget(m_lavoro);
    m_errore->setProperty("tipo", QStringLiteral("errore"));
    colonna->addWidget(m_errore);

    auto* bottoni = new QHBoxLayout;
    bottoni->addStretch();
    m_annulla->setObjectName(QStringLiteral("sblocco.annulla"));
    // Push buttons in a dialog are auto-default, so with the focus on it this one would take Enter
    // away from "Sblocca".
    m_annulla->setAutoDefault(false);
    m_sblocca->setObjectName(QStringLiteral("sblocco.sblocca"));
    m_sblocca->setProperty("ruolo", QStringLiteral("pieno"));
    m_sblocca->setDefault(true);
    bottoni->addWidget(m_annulla);
    bottoni->addWidget(m_sblocca);
    colonna->addLayout(bottoni);

    connect(m_annulla, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_sblocca, &QPushButton::clicked, this, &DialogoSblocco::_sblocca);
    // Enter in a field can reach `_sblocca` twice, through this signal and through the default
    // button. The second call finds `m_occupato` set and returns.
    connect(m_password, &QLineEdit::returnPressed, this, &DialogoSblocco::_sblocca);
    connect(m_codice, &QLineEdit::returnPressed, this, &DialogoSblocco::_sblocca);
    connect(m_nuovoCodice, &QPushButton::clicked, this, &DialogoSblocco::_nuovoCodice);
    // Its group dropped (or the whole set-up cancelled): nothing left to unlock.
    connect(&m_app, &AppStato::cambiato, this, [this] {
        if (!_gruppoVivo())
            reject();
    });
    // Hides the code rows, the busy bar and the empty error label before the dialog is first
    // shown.
    _aggiorna();
    m_password->setFocus();
}

// Accepting, rejecting, Escape and closing the window all end here. The fields are emptied before
// the base class hides the dialog and announces the result.
void DialogoSblocco::done(int esito)
{
    // Secrets never outlive the dialog's answer.
    m_password->clear();
    m_codice->clear();
    QDialog::done(esito);
}

// Sets visibility, texts and enabled state from the members alone, so it can be called after any
// change. It starts nothing and does not alter the flow's state.
void DialogoSblocco::_aggiorna()
{
    // Provider 1 is the case handled as a code sent by mail; only then do the note and the
    // new-code button appear.
    const bool perMail = m_provider == 1;
    m_etichettaCodice->setVisible(m_secondoFattore);
    m_codice->setVisible(m_secondoFattore);
    m_etichettaCodice->setText(perMail ? QStringLiteral("Codice arrivato per mail")
                                       : QStringLiteral("Codice 2FA (app di autenticazione)"));
    m_rigaCodice->setVisible(m_secondoFattore && perMail);
    // With a request noted at 09:05 the text begins "Chiesto alle 09:05 alla casella"; before one
    // has succeeded it begins "Chiesto alla casella".
    m_rigaCodice->setText(
        QStringLiteral("Chiesto") +
        (m_codiceChiesto ? QStringLiteral(" alle ") + m_codiceChiesto->toString(QStringLiteral("HH:mm"))
                         : QString()) +
        QStringLiteral(" alla casella del tuo account: oggetto «Vaultwarden Login Verification "
                       "Code». Vale solo l'ultima mail, per 10 minuti."));
    m_nuovoCodice->setVisible(m_secondoFattore && perMail);
    m_nuovoCodice->setEnabled(!m_occupato);
    m_sblocca->setText(m_secondoFattore ? QStringLiteral("Conferma") : QStringLiteral("Sblocca"));
    m_sblocca->setEnabled(!m_occupato);
    m_lavoro->setVisible(m_occupato);
    m_errore->setVisible(!m_errore->text().isEmpty());
    // Rows shown after the dialog opened (the code, its note, an error) make it
    // taller, never squeezed into the height it opened with; its width stays.
    if (QLayout* l = layout(); l && l->hasHeightForWidth()) {
        // The layout must first take in the rows just shown or hidden, or the height below would
        // be the old one. If 360 is needed at the present width and the dialog is 300 high, it
        // grows to 360; with 400 it stays, as it is never made smaller here.
        l->activate();
        const int alta = l->totalHeightForWidth(width());
        if (alta > height())
            resize(width(), alta);
    }
}

void DialogoSblocco::_sblocca()
{
    // One login at a time: Enter while the key is derived starts nothing.
    if (m_occupato)
        return;
    avvia(this, _flussoSblocco(), [this](const QString& e) {
        m_errore->setText(e);
        _aggiorna();
    });
}

// One attempt from start to end. The outcome is gathered in local variables and acted on after the
// handlers, because C++ does not allow `co_await` inside a `catch` block and the mail request
// needs one.
QCoro::Task<> DialogoSblocco::_flussoSblocco()
{
    // The dialog can be destroyed during the wait, while this coroutine goes on. The guard is a
    // local variable, so it can still be read then.
    QPointer<DialogoSblocco> io(this);
    // Set before the first wait, so that a second start is refused from the very beginning.
    m_occupato = true;
    m_errore->clear();
    _aggiorna();
    // The first attempt carries no code. After a second factor was asked for, the field's text
    // goes along with the `m_provider` kept from that answer.
    const std::optional<QString> codice = m_secondoFattore ? pieno(m_codice->text()) : std::nullopt;
    const std::optional<QString> server = m_server ? pieno(m_server->text()) : std::nullopt;
    // Named before the wait (GCC 12 and temporaries in a co_await, see DEVELOPERS.md).
    const QString email = m_email->text().trimmed();
    // Not trimmed, unlike the e-mail: spaces at either end may belong to the password.
    const QString password = m_password->text();
    std::optional<int> serveSecondo;
    QString errore;
    bool codiceSbagliato = false;
    try {
        co_await m_app.sbloccaVault(email, password, codice, m_provider, server, m_gruppo);
    } catch (const Serve2FA& e) {
        serveSecondo = e.preferito();
    } catch (const ErroreVault& e) {
        errore = e.messaggio();
        codiceSbagliato = e.codiceRifiutato();
    } catch (const std::exception& e) {
        errore = testoErrore(e);
    }
    // From here on members may be used only if the dialog still exists.
    if (!io)
        co_return;
    // Checked before the outcome, so even an unlock that succeeded ends as a rejection if its
    // group went away meanwhile.
    if (!_gruppoVivo()) {
        reject();
        co_return;
    }
    if (!serveSecondo && errore.isEmpty()) {
        accept();
        co_return;
    }
    // If the server prefers provider 1, the code rows appear, a mail is requested, and the next
    // press of "Conferma" sends the code with provider 1. Any other provider skips the mail and
    // waits for the user's code.
    if (serveSecondo) {
        m_secondoFattore = true;
        m_provider = *serveSecondo;
        _aggiorna();
        m_codice->setFocus();
        // `m_occupato` is still set during this request, so neither button can start another flow.
        // A false result means the dialog is gone, and the coroutine must leave without touching
        // it.
        if (m_provider == 1 && !co_await _chiediCodice())
            co_return;
    } else {
        m_errore->setText(errore);
        // Only a refused code is erased. After other errors it stays in its field for another try.
        if (codiceSbagliato)
            m_codice->clear();
    }
    m_occupato = false;
    _aggiorna();
}

void DialogoSblocco::_nuovoCodice()
{
    if (m_occupato)
        return;
    // The dialog comes in as a parameter, not as a capture: parameters live in the coroutine's
    // frame, while captures would vanish with the lambda object when `_nuovoCodice` returns.
    auto flusso = [](QPointer<DialogoSblocco> io) -> QCoro::Task<> {
        io->m_occupato = true;
        io->m_errore->clear();
        io->_aggiorna();
        if (!co_await io->_chiediCodice())
            co_return;
        io->m_occupato = false;
        io->_aggiorna();
    };
    // Nothing to do in the error callback, since `_chiediCodice` shows a failed request in
    // `m_errore` itself.
    avvia(this, flusso(this), [](const QString&) {});
}

// False when the dialog is gone.
QCoro::Task<bool> DialogoSblocco::_chiediCodice()
{
    // Called with `m_occupato` already set; the caller clears it. A request that fails still
    // returns true, because the result tells only whether the dialog is there.
    QPointer<DialogoSblocco> io(this);
    const std::optional<QString> server = m_server ? pieno(m_server->text()) : std::nullopt;
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    QString errore;
    try {
        co_await m_app.mandaCodiceMail(email, password, server, m_gruppo);
    } catch (const std::exception& e) {
        errore = testoErrore(e);
    }
    if (!io)
        co_return false;
    // A new mail makes the typed code useless, so it is cleared and the time noted. On failure
    // both the earlier time and the typed code remain.
    if (errore.isEmpty()) {
        m_codiceChiesto = QTime::currentTime();
        m_codice->clear();
    } else {
        m_errore->setText(errore);
    }
    _aggiorna();
    co_return true;
}

// `open()` shows the dialog as window-modal and returns at once, without waiting for the answer.
// The returned pointer is valid only until the dialog closes, so a caller that keeps it needs a
// guard such as `QPointer`.
DialogoSblocco* mostraSblocco(QWidget* genitore, AppStato& app, GruppoApp& gruppo)
{
    auto* dialogo = new DialogoSblocco(app, gruppo, genitore);
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    dialogo->open();
    return dialogo;
}

} // namespace serrapasso
