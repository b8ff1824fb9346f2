/*
 * Shows a small dialog while an identity check runs and reports when the person gives up. Showing
 * a request closes the earlier dialog, builds a fresh one and keeps a guarded pointer to it, so
 * one dialog is tracked at a time. The dialog's rejected signal leads to the caller's cancel
 * callback. Closing from code cuts that connection first, so it ends without calling back.
 */
#include "verifica_in_corso.h"

#include "icone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace serrapasso {

VerificaInCorso::VerificaInCorso(QObject* genitore)
    : QObject(genitore)
{}

VerificaInCorso::~VerificaInCorso()
{
    // The dialog has no parent, so it would stay on screen after this object is gone.
    chiudi();
}

void VerificaInCorso::mostra(const QString& motivo, const QString& come, std::function<void()> annulla)
{
    // An earlier request is dropped here without its annulla being called.
    chiudi();
    // Top-level and on top: the check may come from a notification while the window is hidden.
    auto* d = new QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    d->setObjectName(QStringLiteral("verifica"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(QStringLiteral("Conferma che sei tu"));
    auto* colonna = new QVBoxLayout(d);
    auto* riga = new QHBoxLayout;
    auto* simbolo = new QLabel(d);
    simbolo->setPixmap(icon(QStringLiteral("impronta")).pixmap(32, 32));
    riga->addWidget(simbolo, 0, Qt::AlignTop);
    auto* testi = new QVBoxLayout;
    for (const auto& [nome, testo, ruolo] : {std::tuple{"verifica.motivo", motivo, "titolo-riga"},
                                             std::tuple{"verifica.come", come, "sottotitolo"}}) {
        auto* l = new QLabel(testo, d);
        l->setObjectName(QString::fromLatin1(nome));
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setProperty("ruolo", QString::fromLatin1(ruolo));
        testi->addWidget(l);
    }
    riga->addLayout(testi, 1);
    colonna->addLayout(riga);
    auto* annullaBottone = new QPushButton(QStringLiteral("Annulla"), d);
    annullaBottone->setObjectName(QStringLiteral("verifica.annulla"));
    annullaBottone->setProperty("ruolo", QStringLiteral("contorno"));
    colonna->addWidget(annullaBottone, 0, Qt::AlignRight);
    connect(annullaBottone, &QPushButton::clicked, d, &QDialog::reject);
    // The person giving up, by the button or by closing the window: a refusal.
    connect(d, &QDialog::rejected, this, [this, annulla = std::move(annulla)] {
        // Cleared before the callback, so annulla may call mostra or chiudi without reaching the
        // dialog being rejected.
        m_finestra.clear();
        if (annulla)
            annulla();
    });
    d->setMinimumWidth(360);
    m_finestra = d;
    // open() returns at once, so the check can go on while the dialog is up.
    d->open();
}

void VerificaInCorso::chiudi()
{
    if (!m_finestra)
        return;
    QDialog* d = m_finestra;
    m_finestra.clear();
    // Closed by the check itself: no refusal to report.
    disconnect(d, &QDialog::rejected, this, nullptr);
    d->close();
}

} // namespace serrapasso
