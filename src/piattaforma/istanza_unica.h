#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace serrapasso {

// One running application per user. The running one holds an exclusive lock
// on "istanza.blocco" for the life of the process (the system releases it
// however the process ends); a second start finds the lock taken, writes
// "mostra.richiesta" to ask for the window, and exits.
class IstanzaUnica : public QObject
{
    Q_OBJECT

public:
    // cartella: the instance folder (the application's archive folder).
    explicit IstanzaUnica(QString cartella, QObject* genitore = nullptr);
    ~IstanzaUnica() override;

    // True when this process is the single instance. False when another one
    // runs: unless `silenzioso`, it is asked to show its window.
    bool prendi(bool silenzioso = false);

Q_SIGNALS:
    // A later start asked for the window.
    void mostraRichiesta();

private:
    QString _segnale() const;
    void _controllaSegnale();

    QString m_cartella;
    qint64 m_presaAlle = 0; // ms since the epoch, just before the lock was taken
#ifdef Q_OS_WIN
    void* m_blocco = nullptr;
#else
    int m_blocco = -1;
#endif
    QFileSystemWatcher m_ascolto;
};

} // namespace serrapasso
