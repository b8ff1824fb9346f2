/*
 * Shows the update state in a settings row and runs the dialogs that lead to an update. AppStato
 * holds the state: its cambiato signal makes the row read everything again and rebuild its text
 * and button. The button starts either a check or aggiornaOra, which asks for confirmation and
 * then installs or sends the person to the download page. These flows are coroutines that can
 * outlast the widget, so they hold it by QPointer and test it after waiting.
 */
#include "riga_aggiornamenti.h"

#include "app_stato/app_stato.h"
#include "piattaforma/apri_pagina.h"
#include "testi_aggiornamenti.h"
#include "ui/avvia.h"
#include "ui/dialoghi.h"
#include "ui/icone.h"
#include "ui/riga_tre_linee.h"

#include <QPointer>
#include <QVBoxLayout>

namespace serrapasso {

namespace {

// The manual download: the relay's own page, where the group's releases are.
QCoro::Task<> daFareAMano(QPointer<QWidget> contesto, AppStato* app, std::optional<QString> messaggio)
{
    // The version and the page are copied out before the dialog opens, so the texts do not depend
    // on what the application state becomes while it is open.
    std::optional<QString> versione;
    if (const std::optional<Controllo>& c = app->controllo();
        c && c->esito == Controllo::Esito::cePiuNuova && c->manifest)
        versione = c->manifest->versione;
    const QString pagina = app->postino();
    const TestiDialogo t = testiDaFareAMano(messaggio, versione);
    TestiConferma testi{t.titolo, t.corpo, QStringLiteral("Apri la pagina"), QStringLiteral("Più tardi")};
    const bool si = co_await conferma(contesto, std::move(testi));
    // The widget can be destroyed while the dialog waits; contesto is then null and the page stays
    // closed.
    if (si && contesto)
        co_await ApriPagina().apri(pagina);
}

} // namespace

RigaAggiornamenti::RigaAggiornamenti(AppStato& app, QWidget* genitore)
    : QWidget(genitore)
    , m_app(app)
    , m_riga(new RigaTreLinee(QStringLiteral("aggiornamenti"), this))
{
    setObjectName(QStringLiteral("aggiornamenti.riga"));
    m_riga->setFocusPolicy(Qt::NoFocus);
    auto* colonna = new QVBoxLayout(this);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->addWidget(m_riga);
    // With `this` as context, Qt drops the connection when the row is destroyed.
    connect(&m_app, &AppStato::cambiato, this, &RigaAggiornamenti::_ridisegna);
    // The signal tells only of later changes, so the first drawing is done by hand.
    _ridisegna();
}

void RigaAggiornamenti::_ridisegna()
{
    StatoRigaAggiornamenti s;
    s.conChiave = !m_app.chiaveRilasci().isEmpty();
    s.controllo = m_app.controllo();
    s.errore = m_app.erroreAggiornamento();
    s.progresso = m_app.progresso();
    const bool nuova = s.controllo && s.controllo->esito == Controllo::Esito::cePiuNuova;
    m_riga->imposta(icon(nuova ? QStringLiteral("aggiornamento") : QStringLiteral("aggiornata")),
                    QStringLiteral("Versione"), righeAggiornamenti(s).join(u'\n'));
    // Three cases in order: no release key gives an empty label and no action, a newer version
    // gives "Aggiorna", anything else offers a check. The key comes first, so without it a newer
    // version found earlier still offers no install.
    if (!s.conChiave) {
        m_riga->impostaBottone(QString());
    } else if (nuova) {
        m_riga->impostaBottone(QStringLiteral("Aggiorna"), [this] { aggiornaOra(this, m_app); });
        // Off during a download or an install, so a second click cannot start another one.
        m_riga->abilitaBottone(!s.progresso && !m_app.installando());
    } else {
        m_riga->impostaBottone(
            m_controllo ? QStringLiteral("Controllo…") : QStringLiteral("Controlla"),
            [this] { _controlla(); }, QStringLiteral("testo"));
        m_riga->abilitaBottone(!m_controllo);
    }
}

void RigaAggiornamenti::_controlla()
{
    if (m_controllo)
        return;
    // Set before redrawing, because _ridisegna reads it for the label and to disable the button.
    m_controllo = true;
    _ridisegna();
    // The lambda captures nothing and gets its values as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would stay in the temporary lambda, gone by the time
    // the coroutine resumes.
    avvia(
        this,
        [](QPointer<RigaAggiornamenti> io, AppStato* app) -> QCoro::Task<> {
            co_await app->controllaAggiornamenti(true);
            if (!io)
                co_return;
            io->m_controllo = false;
            io->_ridisegna();
        }(this, &m_app),
        [this](const QString& e) { m_app.impostaErrore(e); });
}

void aggiornaOra(QWidget* contesto, AppStato& app)
{
    const std::optional<Controllo>& c = app.controllo();
    // Without a manifest there is no release to describe or install, so the call ends with no
    // dialog.
    if (!c || !c->manifest)
        return;
    const TestiDialogo t = testiAggiornaOra(*c->manifest);
    avvia(
        contesto,
        [](QPointer<QWidget> dove, AppStato* stato, TestiConferma testi) -> QCoro::Task<> {
            const bool si = co_await conferma(dove, std::move(testi));
            // A yes counts only if the widget that asked is still there.
            if (!si || !dove)
                co_return;
            // A package is updated by its package manager: the page, and how.
            if (!stato->puoInstallare()) {
                // Named before the wait: GCC 12 destroys a temporary inside co_await twice.
                std::optional<QString> come = comeSiAggiornaQui();
                co_await daFareAMano(dove, stato, std::move(come));
                co_return;
            }
            // On success the process ends; a failure is the row's last line and the status text.
            co_await stato->installaAggiornamento();
        }(contesto, &app, TestiConferma{t.titolo, t.corpo, QStringLiteral("Aggiorna"), QStringLiteral("No")}),
        [&app](const QString& e) { app.impostaErrore(e); });
}

} // namespace serrapasso
