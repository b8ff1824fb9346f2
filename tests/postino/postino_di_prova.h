#pragma once

#include <chrono>
#include <optional>
#include <QCoroTask>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace serrapasso::prova {

// A real postino process on loopback with its own data folder, which
// survives a restart. With SERRAPASSO_PROVA_ARCHIVIO=postgresql, and no
// --archivio among the arguments, it keeps the group in a schema of its own
// on the test program's private PostgreSQL.
class PostinoDiProva
{
public:
    // `programma`: another relay binary (a bench's baseline); empty, the one built here.
    // A `--dati` among the arguments (a file system of the test's own) replaces the
    // temporary folder. `seguiAttese`: its log says when it holds a long poll
    // (attesaTenuta), read here and passed on to our stderr.
    explicit PostinoDiProva(QStringList argomenti = {}, QString programma = {}, bool seguiAttese = false);
    // One more process of a relay on a shared database: the same store, another port.
    static QStringList stessoArchivio(const PostinoDiProva& altro) { return altro.m_archivio; }
    ~PostinoDiProva();

    void avvia();
    void ferma();
    // SIGKILL: the process ends wherever it is, nothing said to anyone.
    void uccidi();
    void riavvia()
    {
        ferma();
        avvia();
    }
    // Runs "postino fissa-genesi KEY" on the same data folder; its exit code.
    int fissaGenesi(const QString& chiave);
    // The process ended by itself within `entro` (the loop runs meanwhile); its exit code, or none.
    QCoro::Task<std::optional<int>> uscita(std::chrono::milliseconds entro);
    // Once the relay holds a host's long poll for `id` (with seguiAttese), or std::runtime_error.
    QCoro::Task<> attesaTenuta(QString id, std::chrono::milliseconds entro = std::chrono::seconds(10));

    const QString& indirizzo() const { return m_indirizzo; } // http://127.0.0.1:port
    QString indirizzoWs() const;
    QString cartella() const { return m_dati; }
    qint64 pid() const { return m_processo.processId(); }

private:
    QStringList m_argomenti;
    QString m_programma;
    QStringList m_archivio; // --archivio and --istanza, or nothing for SQLite
    QTemporaryDir m_cartella;
    QString m_dati;
    bool m_seguiAttese;
    QByteArray m_log; // what it wrote to stderr, with seguiAttese
    QProcess m_processo;
    QString m_indirizzo;
    quint16 m_porta = 0;
};

} // namespace serrapasso::prova
