#pragma once

#include "archivio_postino.h"

#include <QObject>
#include <QSqlDriver>
#include <QTimer>

namespace serrapasso {

// What one relay process tells the others serving the same group on the same
// PostgreSQL database: a short note naming a row it has just committed (a
// ledger entry, a new or closed request, a pairing, a history event), so that
// the others push it to the device sockets and long polls they hold.
//
// Notes go through LISTEN/NOTIFY after the commit, never inside it. Each
// process keeps a row in "presenze" while it lives; a process alone skips
// the notes altogether. A note lost (a process restarting) loses no data:
// every decision reads the database, and devices catch up when they connect.
class TraProcessi : public QObject
{
    Q_OBJECT

public:
    // The kinds of row a note may name.
    enum class Cosa : char
    {
        Registro = 'r',    // a ledger entry: its seq
        Pendente = 'p',    // a new request, store, amend or proposal: its id
        Esito = 'e',       // a request answered or expired: its id
        Abbinamento = 'a', // a new pairing: its id
        Storico = 's',     // a history event: its n
        Presenza = 'h',    // a process has joined: the others stop skipping notes at once
    };

    TraProcessi(ArchivioPostino& archivio, QString processo, QObject* genitore = nullptr);
    ~TraProcessi() override;

    void manda(Cosa cosa, const QString& valore);

Q_SIGNALS:
    void arrivato(TraProcessi::Cosa cosa, const QString& valore);

private:
    void ricevuto(const QString& nome, QSqlDriver::NotificationSource origine, const QVariant& contenuto);
    void battito();
    // The processes seen within the last seconds, this one included.
    QStringList presenti();
    void notifica(Cosa cosa, const QString& valore);

    ArchivioPostino& m_archivio;
    QString m_processo;
    QString m_canale;
    QTimer m_battito;
    bool m_soloIo = true;
    int m_riapertura = 0;
};

} // namespace serrapasso
