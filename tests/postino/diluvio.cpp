/*
 * Measures how long an honest request and its answer take, first alone and then while other
 * connections post forged envelopes. misura() sets up the group, prepares the forgeries and
 * alternates the two kinds of phase; each phase is a series of rounds on one client. The flood's
 * coroutines share a stop flag and two counters with misura(), all on the same event loop, so
 * plain variables are enough.
 */
#include "diluvio.h"

#include "core/proto/base64url.h"
#include "supporto/richiedi.h"

#include <algorithm>
#include <chrono>
#include <QRandomGenerator>

namespace serrapasso::prova {

namespace {

using Orologio = std::chrono::steady_clock;

// misura() runs two phases of each kind, so each list ends with 60 times.
constexpr int giriPerFase = 30;
// Also the step by which each flooding connection walks the forgeries, so that they start out on
// different ones.
constexpr int connessioniDelDiluvio = 6;

// Posts one forgery after another until *basta is true. With primo 2 it sends numbers 2, 8, 14 and
// so on, wrapping at the end of the list. The pointers are borrowed: what they point to must
// outlive the coroutine.
QCoro::Task<> inonda(QString indirizzo, const std::vector<QByteArray>* corpi, std::size_t primo,
                     const bool* basta, int* rifiutati, int* altro)
{
    HttpLeggero http(indirizzo);
    for (std::size_t i = primo; !*basta; i += connessioniDelDiluvio) {
        QByteArray corpo = (*corpi)[i % corpi->size()];
        const RispostaPostino r = co_await http.post(QStringLiteral("/v1/host/richieste"), std::move(corpo));
        ++*(r.stato == 400 ? rifiutati : altro);
    }
}

} // namespace

// The flood, the honest client and Anna's socket all connect from the same machine, so the limit
// per address is set well above their number.
Diluvio::Diluvio()
    : GruppoSulPostino({QStringLiteral("--connessioni-per-indirizzo"), QStringLiteral("100")})
{}

QCoro::Task<double> Diluvio::giro(HttpLeggero& rete, int n)
{
    // The number is padded to four digits: 7 gives "onesta-0007". The answer built below names the
    // same id.
    const QString id = QStringLiteral("onesta-%1").arg(n, 4, 10, QLatin1Char('0'));
    const QStringList campi{QStringLiteral("password")};
    const Json corpo{{"busta", hostAnna.richiesta(id, QStringLiteral("sito/db"), campi)}};
    QByteArray richiesta = QByteArray::fromStdString(corpo.dump());
    // Needs this-> because the local variable hides the method of the same name. Both bodies are
    // built and signed before the clock starts, so only the two exchanges with the relay are
    // timed.
    QByteArray risposta =
        QByteArray::fromStdString(this->risposta(anna, id, QStringLiteral("approvata")).dump());
    const auto inizio = Orologio::now();
    const RispostaPostino chiesta =
        co_await rete.post(QStringLiteral("/v1/host/richieste"), std::move(richiesta));
    richiedi(chiesta.stato == 200, "richiesta onesta rifiutata");
    const RispostaPostino data = co_await rete.post(QStringLiteral("/v1/risposte"), std::move(risposta));
    richiedi(data.stato == 200, "risposta onesta rifiutata");
    co_return std::chrono::duration<double, std::milli>(Orologio::now() - inizio).count();
}

QCoro::Task<std::vector<double>> Diluvio::fase(HttpLeggero& rete, int* numero)
{
    std::vector<double> tempi;
    for (int i = 0; i < giriPerFase; ++i) {
        // The counter belongs to the caller and runs on across phases, so no id is used twice: 0
        // is the warm-up round, then 1 to 30, 31 to 60, up to 120.
        const double ms = co_await giro(rete, (*numero)++);
        tempi.push_back(ms);
    }
    co_return tempi;
}

// Well-formed requests of Anna's computer with a random signature each: every
// one a new check for the relay, and every one refused.
std::vector<QByteArray> Diluvio::falsi(int quanti) const
{
    std::vector<QByteArray> corpi;
    const QStringList campi{QStringLiteral("password")};
    for (int i = 0; i < quanti; ++i) {
        Json busta = hostAnna.richiesta(QStringLiteral("falsa-%1").arg(i, 5, 10, QLatin1Char('0')),
                                        QStringLiteral("sito/db"), campi);
        QByteArray firma(64, Qt::Uninitialized);
        // 16 words of 4 bytes fill the 64 bytes exactly.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(firma.data()), 16);
        // Replaces the real signature after the envelope is made, leaving the rest of it as the
        // host wrote it.
        busta["firma"] = u8(b64u(firma));
        corpi.push_back(QByteArray::fromStdString(Json{{"busta", busta}}.dump()));
    }
    return corpi;
}

QCoro::Task<Diluvio::Misura> Diluvio::misura()
{
    co_await fonda();
    richiedi(co_await anna.collegati(postino.indirizzoWs()), "Anna non entra");
    // The answers' pushes are not the measure's business.
    anna.suMessaggio([](const Json&) { return true; });
    // Made in advance, so that building them takes no time from the rounds being measured.
    const std::vector<QByteArray> corpi = falsi(4000);
    HttpLeggero rete(postino.indirizzo());
    int numero = 0;
    (void)co_await giro(rete, numero++); // the first connection and statements

    // Alone and under the flood, twice each, in turn.
    Misura m;
    for (int volta = 0; volta < 2; ++volta) {
        const std::vector<double> a = co_await fase(rete, &numero);
        m.soli.insert(m.soli.end(), a.begin(), a.end());

        bool basta = false;
        std::vector<QCoro::Task<>> diluvio;
        // A QCoro task starts running when it is called, so the flood is already under way when
        // the phase below begins.
        for (std::size_t c = 0; c < connessioniDelDiluvio; ++c)
            diluvio.push_back(inonda(postino.indirizzo(), &corpi, c, &basta, &m.rifiutati, &m.altro));
        const std::vector<double> b = co_await fase(rete, &numero);
        m.sottoDiluvio.insert(m.sottoDiluvio.end(), b.begin(), b.end());
        basta = true;
        // Each connection sees the flag only after its current post is answered. Waiting for all
        // of them keeps basta alive while they can still read it, and leaves the next phase
        // without flood traffic.
        for (auto& compito : diluvio)
            co_await std::move(compito);
    }
    co_return m;
}

// Sorts its own copy. With an even count it takes the upper of the two middle values: index 30 of
// 60. The list must not be empty.
double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace serrapasso::prova
