#pragma once

#include "piattaforma/verifica_utente.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>

namespace serrapasso {

// Where nothing can verify the person, an optional confirmation asks them
// here: the reason, why no fingerprint or password is asked, "Annulla" and
// a filled "Conferma". Top-level and on top, as the check it stands in for:
// it may come from a notification while the window is hidden. Closed
// without an answer (this object going first included), it is a "no".
class ConfermaSenzaVerifica : public QObject, public ConfermaEsplicita
{
    Q_OBJECT

public:
    explicit ConfermaSenzaVerifica(QObject* genitore = nullptr);
    ~ConfermaSenzaVerifica() override;

    QCoro::Task<bool> chiedi(QString motivo) override;

private:
    QList<QPointer<QDialog>> m_aperti;
};

} // namespace serrapasso
