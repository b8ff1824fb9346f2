#pragma once

// The sandbox: a real postino, a real vault-prova and tessel, and complete
// devices on them. No GoogleTest here: tests, benchmarks, screenshots and the
// demo use it alike.

#include "app_stato/app_stato.h"
#include "core/comune/attesa.h"
#include "postino/postino_di_prova.h"
#include "supporto/uscita.h"
#include "vault_prova/archivio_vault.h"
#include "vault_prova/server_vault.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

namespace serrapasso::prova {

// The platform's user verification, answered by the test.
class VerificaDiProva : public VerificaUtente
{
public:
    std::optional<bool> esito = true;
    QStringList domande;
    bool presente = true; // what a probe finds

    QCoro::Task<std::optional<bool>> verifica(QString motivo) override
    {
        domande.append(motivo);
        co_return esito;
    }
    QCoro::Task<bool> disponibile() override { co_return presente; }
};

// One complete approving device: its own archive folder, secure-store
// namespace and application state, with every event it republishes kept.
class DispositivoApp
{
public:
    DispositivoApp(QString nome, QString cartella);
    ~DispositivoApp();

    QCoro::Task<> avvia();
    // Drops the application (engines, sockets) and starts it again on the same archive.
    QCoro::Task<> riavvia();
    void spegni();

    AppStato& app() { return *m_app; }
    Motore& motore() { return *m_app->motore(); }

    // The first event of that kind not yet taken, waiting for it up to 30 s.
    // (A pointer: GCC 12 destroys an aggregate that co_await yields twice.)
    template <typename T> QCoro::Task<std::shared_ptr<const T>> prossimo();
    void dimentica() { m_eventi.clear(); }
    // How many events of that kind arrived and were not taken yet.
    template <typename T> int inCoda() const
    {
        return static_cast<int>(std::count_if(m_eventi.begin(), m_eventi.end(), [](const EventoCondiviso& e) {
            return std::holds_alternative<T>(*e);
        }));
    }

    // Its space in the secure store, unique to its folder.
    QString servizioSegreti() const;

    VerificaDiProva verifica;
    QString nome;

    // The first event not yet taken that `vale` accepts.
    QCoro::Task<EventoCondiviso> prossimoChe(std::function<bool(const Evento&)> vale);

private:
    QString m_cartella;
    std::unique_ptr<AppStato> m_app;
    std::deque<EventoCondiviso> m_eventi;
    std::vector<Attesa<bool>::Risolutore> m_sveglie; // one per waiter
};

template <typename T> QCoro::Task<std::shared_ptr<const T>> DispositivoApp::prossimo()
{
    EventoCondiviso e = co_await prossimoChe([](const Evento& ev) { return std::holds_alternative<T>(ev); });
    std::shared_ptr<const T> suo(e, &std::get<T>(*e));
    co_return suo;
}

// Polls until the condition holds; fails after the given time.
QCoro::Task<> finche(std::function<bool()> condizione, const char* cosa, int millisecondi = 30'000);

// A real postino, a real vault-prova and tessel as a separate program.
class Banco
{
public:
    // The small group's vault served in this process, or a vault already
    // running elsewhere (a benchmark's own vault-prova).
    // vault-prova seeded with `semeVault` (the accounts, organisations and
    // items of the sandbox when none), or an external vault server.
    explicit Banco(std::optional<QString> vaultEsterno = std::nullopt,
                   std::optional<Json> semeVault = std::nullopt);
    ~Banco();

    // The founding owner's device, unlocked; the group named "Bottega".
    QCoro::Task<> fonda(DispositivoApp& titolare);
    // The same on a device already started (its application state stays the same object).
    // On another relay when given.
    QCoro::Task<> fondaGruppo(DispositivoApp& titolare, PostinoDiProva* suo = nullptr);
    // Sets the device's relay and joins; `chi` sees the pairing with the same code and confirms it.
    QCoro::Task<> entra(DispositivoApp& nuovo, DispositivoApp& chi,
                        std::optional<QString> persona = std::nullopt);
    QCoro::Task<> sblocca(DispositivoApp& d, QString email);
    // Picks `codice` for the pending pairing `id` on `chi`, as its person would.
    using SceltaCodice = std::function<QCoro::Task<>(DispositivoApp& chi, QString id, QString codice)>;
    // Pairs tessel with the group: the code tessel prints is picked on the
    // device (`scegli`, by default in the application's state). Another relay
    // and tessel home than the bench's own when given.
    QCoro::Task<> abbinaTessel(DispositivoApp& chi, QString suoPostino = QString(), QString casa = QString(),
                               SceltaCodice scegli = {});

    std::unique_ptr<QProcess> tessel(const QStringList& argomenti, const QString& casa = QString());
    // A file in the bench's folder holding `valore`, as an agent passes a secret to tessel; its path.
    QString file(const QString& nome, const QByteArray& valore) const;
    static QCoro::Task<Uscita> fine(QProcess* p);
    static QStringList chiedi(const QString& voce, const QString& sessione,
                              const QString& campi = QStringLiteral("password"));

    QTemporaryDir cartella;
    PostinoDiProva postino;
    std::unique_ptr<ArchivioVault> archivioVault;
    std::unique_ptr<ServerVault> vault;
    QString indirizzoVault;
    QTemporaryDir casaTessel;

private:
    Json m_seme; // the accounts' master passwords come from here
};

} // namespace serrapasso::prova
