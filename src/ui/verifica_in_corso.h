#pragma once

#include "piattaforma/verifica_utente.h"

#include <QDialog>
#include <QPointer>

namespace serrapasso {

// The small window shown while the fingerprint or password check runs: why
// it is asked, what to do, and "Annulla", which refuses. Closing it is the
// same refusal; the check closing it says nothing.
class VerificaInCorso : public QObject, public AvvisoVerifica
{
    Q_OBJECT

public:
    explicit VerificaInCorso(QObject* genitore = nullptr);
    ~VerificaInCorso() override;

    void mostra(const QString& motivo, const QString& come, std::function<void()> annulla) override;
    void chiudi() override;

    // The open window, for tests and screenshots.
    QDialog* finestra() const { return m_finestra; }

private:
    QPointer<QDialog> m_finestra;
};

} // namespace serrapasso
