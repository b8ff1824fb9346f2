#include "server_postino.h"

#include "corpo_json.h"
#include "errore_http.h"
#include "pagina_download.h"
#include "servizi/guardia_connessioni.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace serrapasso {

namespace {

Q_LOGGING_CATEGORY(lcAttese, "serrapasso.postino.attese", QtWarningMsg)

RispostaHttp errore(int stato, const QString& messaggio)
{
    return RispostaHttp::json(Json{{"errore", u8(messaggio)}}, stato);
}

// The path as the client signed it: path and query, as they travelled.
QString percorsoFirmato(const QHttpServerRequest& richiesta)
{
    const QUrl url = richiesta.url();
    QString percorso = url.path(QUrl::FullyEncoded);
    if (url.hasQuery())
        percorso += u'?' + url.query(QUrl::FullyEncoded);
    return percorso;
}

QString intestazioneFirma(const QHttpServerRequest& richiesta)
{
    return QString::fromLatin1(richiesta.value(QByteArrayLiteral("X-Serrapasso-Firma")));
}

const QString prefissoHost = QStringLiteral("/v1/host/richieste/");

// After a commit the store refused, for every call until the process is gone.
RispostaHttp nonScritto()
{
    return errore(503, QStringLiteral("archivio del postino non scritto: riprova"));
}

// Bodies held while their checks run: past this, the loop waits for the
// oldest checks instead of reading more into memory.
constexpr qint64 byteInCodaMassimi = 64 * 1024 * 1024;

} // namespace

struct ServerPostino::Attesa
{
    QString id;
    QPointer<QTcpSocket> socket;
    std::optional<QHttpServerResponder> responder;
    QTimer tempo;
    QMetaObject::Connection chiusura;
};

// A call waiting for its signature checks, then for its turn.
struct ServerPostino::Chiamata
{
    qint64 byte = 0; // held while it waits
    // A posted body as the checks read it; null when it is not a JSON object.
    QFuture<std::shared_ptr<const Json>> letto;
    // Its answer; none when the call keeps its responder (a long poll that waits).
    std::function<std::optional<RispostaHttp>(Chiamata&)> decidi;
    QPointer<QTcpSocket> socket;
    std::optional<QHttpServerResponder> responder;
    QMetaObject::Connection chiusura;
};

ServerPostino::ServerPostino(Postino& postino, QObject* genitore)
    : ServerHttp(genitore)
    , m_postino(postino)
    , m_verifiche(postino.protocollo())
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &ServerPostino::nuoviSocket);
    connect(&m_postino, &Postino::concluso, this, &ServerPostino::concluso);
    connect(&m_postino, &Postino::fermato, this, [] { QCoreApplication::exit(1); });
}

ServerPostino::~ServerPostino()
{
    for (const auto& attesa : std::as_const(m_tutteLeAttese))
        disconnect(attesa->chiusura);
    for (const auto& chiamata : m_coda)
        disconnect(chiamata->chiusura);
}

void ServerPostino::nuoviSocket()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (m_postino.fermo()) {
            socket->abort();
            socket.release()->deleteLater();
            continue;
        }
        if (socket->requestUrl().path() != QLatin1String(percorsoSocket)) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("percorso sconosciuto"));
            socket.release()->deleteLater();
            continue;
        }
        // From here the desk's deadlines rule the connection, not the HTTP guard's.
        if (auto* guardia = findChild<GuardiaConnessioni*>(QString(), Qt::FindDirectChildrenOnly))
            guardia->tenuta(socket->peerName());
        m_postino.sportello().accogli(std::move(socket));
    }
}

bool ServerPostino::handleRequest(const QHttpServerRequest& richiesta, QTcpSocket* socket)
{
    if (m_postino.fermo()) {
        const RispostaHttp r = nonScritto();
        makeResponder(richiesta, socket)
            .write(r.corpo, r.tipo, static_cast<QHttpServerResponder::StatusCode>(r.stato));
        return true;
    }
    const QString percorso = richiesta.url().path();
    if (percorso == QLatin1String(percorsoSocket)) {
        // The upgrade itself is done by the base class once we claim the path, on exactly
        // this condition (its own); anything else asked there gets an answer, not silence.
        const bool upgrade = richiesta.value(QByteArrayLiteral("upgrade"))
                                     .compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) == 0 &&
                             richiesta.value(QByteArrayLiteral("connection")).toLower().contains("upgrade");
        if (!upgrade) {
            const RispostaHttp r = errore(426, QStringLiteral("qui si parla solo WebSocket"));
            makeResponder(richiesta, socket)
                .write(r.corpo, r.tipo, static_cast<QHttpServerResponder::StatusCode>(r.stato));
        }
        return true;
    }
    if (metodoDi(richiesta) == "GET" && percorso.startsWith(prefissoHost)) {
        accodaAttesa(richiesta, socket);
        return true;
    }
    if (metodoDi(richiesta) == "POST") {
        accoda(richiesta, socket);
        return true;
    }
    if (metodoDi(richiesta) == "GET" && percorso.startsWith(QLatin1String("/scarica/"))) {
        const RispostaHttp r = rilascio(percorso.mid(9), richiesta, socket);
        if (r.stato != 0)
            makeResponder(richiesta, socket)
                .write(r.corpo, r.tipo, static_cast<QHttpServerResponder::StatusCode>(r.stato));
        return true;
    }
    return ServerHttp::handleRequest(richiesta, socket);
}

RispostaHttp ServerPostino::conErrori(const QByteArray& metodo, const QString& percorso,
                                      const std::function<RispostaHttp()>& strada)
{
    try {
        return strada();
    } catch (const ErroreHttp& e) {
        return errore(e.stato(), e.messaggio());
    } catch (const Errore& e) {
        return errore(400, e.messaggio());
    } catch (const std::exception& e) {
        qWarning("postino: %s %s: %s", metodo.constData(), qPrintable(percorso.left(200)), e.what());
        return errore(500, QStringLiteral("errore interno del postino"));
    }
}

RispostaHttp ServerPostino::rispondi(const QHttpServerRequest& richiesta)
{
    const QString percorso = richiesta.url().path();
    return conErrori(metodoDi(richiesta), percorso, [&] {
        if (richiesta.body().size() > m_postino.opzioni().limiteCorpo)
            return errore(413, QStringLiteral("corpo troppo grande"));
        return instrada(richiesta, percorso);
    });
}

std::shared_ptr<ServerPostino::Chiamata> ServerPostino::chiamata(const QHttpServerRequest& richiesta,
                                                                 QTcpSocket* socket)
{
    auto c = std::make_shared<Chiamata>();
    c->socket = socket;
    c->responder.emplace(makeResponder(richiesta, socket));
    // A caller that hangs up still has its call decided; its responder goes
    // while the socket exists.
    c->chiusura = connect(socket, &QTcpSocket::disconnected, this, [p = c.get()] { p->responder.reset(); });
    return c;
}

void ServerPostino::accoda(const QHttpServerRequest& richiesta, QTcpSocket* socket)
{
    std::shared_ptr<Chiamata> c = chiamata(richiesta, socket);
    QByteArray corpo = richiesta.body();
    c->byte = corpo.size();
    const bool leggibile = corpo.size() <= m_postino.opzioni().limiteCorpo;
    c->letto = leggibile ? m_verifiche.verifica(corpo)
                         : QtFuture::makeReadyFuture(std::shared_ptr<const Json>()); // refused unread
    c->decidi = [this, percorso = richiesta.url().path(),
                 tipo = richiesta.value(QByteArrayLiteral("content-type")), corpo = std::move(corpo),
                 indirizzo = richiesta.remoteAddress()](Chiamata& questa) -> std::optional<RispostaHttp> {
        return conErrori("POST", percorso, [&] {
            if (corpo.size() > m_postino.opzioni().limiteCorpo)
                return errore(413, QStringLiteral("corpo troppo grande"));
            const std::shared_ptr<const Json> letto = questa.letto.result();
            return instradaPost(percorso, tipo, corpo, letto.get(), indirizzo);
        });
    };
    metti(std::move(c));
}

void ServerPostino::accodaAttesa(const QHttpServerRequest& richiesta, QTcpSocket* socket)
{
    std::shared_ptr<Chiamata> c = chiamata(richiesta, socket);
    const QString intestazione = intestazioneFirma(richiesta);
    const QString percorso = percorsoFirmato(richiesta);
    c->letto = m_verifiche.verificaIntestazione(intestazione, percorso);
    const int secondi = std::clamp(richiesta.query().queryItemValue(QStringLiteral("attendi")).toInt(), 0,
                                   m_postino.opzioni().attesaMassima);
    c->decidi = [this, id = richiesta.url().path().mid(prefissoHost.size()), secondi, intestazione,
                 percorso](Chiamata& questa) -> std::optional<RispostaHttp> {
        try {
            return attendi(id, secondi, intestazione, percorso, questa);
        } catch (const std::exception& e) {
            qWarning("postino: GET %s: %s", qPrintable(percorso.left(200)), e.what());
            return errore(500, QStringLiteral("errore interno del postino"));
        }
    };
    metti(std::move(c));
}

void ServerPostino::metti(std::shared_ptr<Chiamata> c)
{
    (void)c->letto.then(this, [this](const std::shared_ptr<const Json>&) { chiediSmaltimento(); });
    m_byteInCoda += c->byte;
    m_coda.push_back(std::move(c));
    while (m_byteInCoda > byteInCodaMassimi && !m_coda.empty()) {
        m_coda.front()->letto.waitForFinished();
        smaltisci();
    }
}

void ServerPostino::chiediSmaltimento()
{
    // Once for every check that ends in this turn of the loop: the calls
    // decided together share one write to the store.
    if (std::exchange(m_smaltimentoChiesto, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_smaltimentoChiesto = false;
            smaltisci();
        },
        Qt::QueuedConnection);
}

void ServerPostino::smaltisci()
{
    if (m_coda.empty() || !m_coda.front()->letto.isFinished())
        return;
    std::vector<std::pair<std::shared_ptr<Chiamata>, std::optional<RispostaHttp>>> decise;
    bool scritte = !m_postino.fermo();
    if (!scritte) {
        // Nothing more is decided: whatever still waits is told so.
        for (auto& c : std::exchange(m_coda, {}))
            decise.emplace_back(std::move(c), nonScritto());
        m_byteInCoda = 0;
    }
    try {
        if (scritte)
            m_postino.inUnaScrittura([&] {
                while (!m_coda.empty() && m_coda.front()->letto.isFinished()) {
                    std::shared_ptr<Chiamata> c = std::move(m_coda.front());
                    m_coda.pop_front();
                    m_byteInCoda -= c->byte;
                    std::optional<RispostaHttp> r = c->decidi(*c);
                    decise.emplace_back(std::move(c), std::move(r));
                }
            });
    } catch (const std::exception& e) {
        // What the calls changed in memory is not in the store: a new start
        // reads the store again. Nobody is told their call landed.
        qCritical("postino: scritture non confermate dall'archivio, il processo si ferma: %s", e.what());
        scritte = false;
    }
    // Answered once the store holds what they changed.
    for (auto& [c, r] : decise) {
        disconnect(c->chiusura);
        if (!r)
            continue; // waiting for its answer
        if (!scritte)
            r = nonScritto();
        if (c->responder && c->socket && c->socket->state() == QAbstractSocket::ConnectedState) {
            c->responder->write(r->corpo, r->tipo, static_cast<QHttpServerResponder::StatusCode>(r->stato));
            if (!scritte)
                c->socket->flush(); // the loop ends before it would write it
        }
    }
}

RispostaHttp ServerPostino::instrada(const QHttpServerRequest& richiesta, const QString& percorso)
{
    const QByteArray metodo = metodoDi(richiesta);
    const QStringList parti = percorso.split(u'/', Qt::SkipEmptyParts);
    const auto json = [](const Json& dati) { return RispostaHttp::json(dati); };

    if (metodo == "GET") {
        // The one answer that is not JSON: the releases' page, when there are releases to serve.
        if (percorso == QLatin1String("/") && !m_postino.opzioni().cartellaRilasci.isEmpty())
            return {200, paginaDownload(m_postino.opzioni().cartellaRilasci),
                    QByteArrayLiteral("text/html; charset=utf-8")};
        if (percorso == QLatin1String("/v1/gruppo"))
            return json(m_postino.gruppo());
        if (percorso == QLatin1String("/v1/salute"))
            return json(m_postino.salute());
        if (percorso == QLatin1String("/v1/registro")) {
            bool numero = false;
            const qint64 da = richiesta.query().queryItemValue(QStringLiteral("da")).toLongLong(&numero);
            if (!numero || da < 0)
                throw ErroreHttp(400, QStringLiteral("\"da\" deve essere un numero di sequenza"));
            return json(
                m_postino.leggiRegistro(intestazioneFirma(richiesta), percorsoFirmato(richiesta), da));
        }
        if (parti.size() == 3 && parti[0] == QLatin1String("v1") && parti[1] == QLatin1String("abbinamenti"))
            return json(m_postino.statoAbbinamento(parti[2],
                                                   GuardiaConnessioni::gruppoDi(richiesta.remoteAddress())));
    }
    throw ErroreHttp(404, QStringLiteral("percorso sconosciuto: ") + QString::fromLatin1(metodo) + u' ' +
                              percorso.left(100));
}

RispostaHttp ServerPostino::instradaPost(const QString& percorso, const QByteArray& tipo,
                                         const QByteArray& corpo, const Json* letto,
                                         const QHostAddress& indirizzo)
{
    // Only JSON changes anything: a web page cannot post it cross-site without asking first.
    if (tipo.toLower().split(';').constFirst().trimmed() != "application/json")
        return errore(415, QStringLiteral("il corpo va mandato come application/json"));
    // Read once, by the checks; what they could not read is refused here in the usual words.
    Json lettoQui;
    const auto leggi = [&]() -> const Json& {
        if (letto)
            return *letto;
        lettoQui = corpoJson(corpo);
        return lettoQui;
    };
    const QStringList parti = percorso.split(u'/', Qt::SkipEmptyParts);
    const auto json = [](const Json& dati) { return RispostaHttp::json(dati); };
    if (percorso == QLatin1String("/v1/registro"))
        return json(m_postino.scriviRegistro(leggi()));
    if (percorso == QLatin1String("/v1/abbinamenti"))
        return json(m_postino.chiediAbbinamento(leggi(), GuardiaConnessioni::gruppoDi(indirizzo)));
    if (percorso == QLatin1String("/v1/host/richieste"))
        return json(m_postino.invia(leggi()));
    if (percorso == QLatin1String("/v1/risposte"))
        return json(m_postino.rispondi(QStringLiteral("risposta"), leggi(), std::nullopt));
    if (percorso == QLatin1String("/v1/depositi"))
        return json(m_postino.deposita(leggi()));
    if (percorso == QLatin1String("/v1/proposte/esito"))
        return json(m_postino.rispondi(QStringLiteral("proposta-esito"), leggi(), std::nullopt));
    if (parti.size() == 4 && parti[0] == QLatin1String("v1") && parti[3] == QLatin1String("risposta") &&
        (parti[1] == QLatin1String("store") || parti[1] == QLatin1String("amend")))
        return json(m_postino.rispondi(parti[1] + QStringLiteral("-result"), leggi(), parti[2]));
    throw ErroreHttp(404, QStringLiteral("percorso sconosciuto: POST ") + percorso.left(100));
}

RispostaHttp ServerPostino::rilascio(const QString& nome, const QHttpServerRequest& richiesta,
                                     QTcpSocket* socket)
{
    static const QRegularExpression nomeSicuro(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,200}$"));
    const QString cartella = m_postino.opzioni().cartellaRilasci;
    if (cartella.isEmpty())
        return errore(404, QStringLiteral("questo postino non distribuisce aggiornamenti"));
    // Only plain names inside the folder: no "..", no separators, no hidden files.
    if (!nomeSicuro.match(nome).hasMatch() || nome.contains(QLatin1String("..")))
        return errore(404, QStringLiteral("file non trovato"));
    auto file = std::make_unique<QFile>(QDir(cartella).filePath(nome));
    // A link could lead anywhere on the machine: only plain files of the folder are served.
    if (QFileInfo(file->fileName()).isSymLink() || !file->open(QIODevice::ReadOnly))
        return errore(404, QStringLiteral("file non trovato"));
    const QByteArray tipo = nome.endsWith(QLatin1String(".json"))
                                ? QByteArrayLiteral("application/json")
                                : QByteArrayLiteral("application/octet-stream");
    // The responder streams the file and owns it from here.
    makeResponder(richiesta, socket).write(file.release(), tipo);
    return {0, {}, {}};
}

std::optional<RispostaHttp> ServerPostino::attendi(const QString& id, int secondi,
                                                   const QString& intestazione, const QString& percorso,
                                                   Chiamata& chiamata)
{
    try {
        const Pendente& p = m_postino.pendenteDelHost(id, intestazione, percorso);
        if (!p.aperto() || secondi == 0)
            return RispostaHttp::json(Postino::statoPendente(p));
    } catch (const ErroreHttp& e) {
        return errore(e.stato(), e.messaggio());
    }
    if (!chiamata.responder || !chiamata.socket)
        return std::nullopt; // gone while its header was checked

    auto attesa = std::make_shared<Attesa>();
    Attesa* a = attesa.get();
    a->id = id;
    a->socket = chiamata.socket;
    a->responder.emplace(std::move(*chiamata.responder));
    chiamata.responder.reset();
    a->tempo.setSingleShot(true);
    connect(&a->tempo, &QTimer::timeout, this, [this, a] { rispondiAttesa(a); });
    // A host that hangs up stops waiting; its responder goes while the socket still exists.
    a->chiusura = connect(a->socket, &QTcpSocket::disconnected, this, [this, a] {
        m_attese.remove(a->id, a);
        m_tutteLeAttese.remove(a);
    });
    a->tempo.start(secondi * 1000);
    m_attese.insert(id, a);
    m_tutteLeAttese.insert(a, std::move(attesa));
    // For tests of another process, which can see no other sign that the wait is held.
    qCDebug(lcAttese, "attesa tenuta: %s", qPrintable(id));
    return std::nullopt;
}

void ServerPostino::concluso(const QString& id)
{
    const QList<Attesa*> attese = m_attese.values(id);
    for (Attesa* a : attese)
        rispondiAttesa(a);
}

void ServerPostino::rispondiAttesa(Attesa* a)
{
    const auto tenuta = m_tutteLeAttese.take(a); // keeps it alive to the end of this call
    if (!tenuta)
        return;
    m_attese.remove(a->id, a);
    disconnect(a->chiusura);
    if (!a->socket || a->socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Memory may hold what the store refused: after that, nothing is told from it.
    RispostaHttp r = nonScritto();
    if (!m_postino.fermo()) {
        try {
            // The same lookup as at the start, without a new signature: the host proved itself then.
            const Pendente* p = m_postino.pendente(a->id);
            r = p ? RispostaHttp::json(Postino::statoPendente(*p))
                  : errore(404, QStringLiteral("richiesta sconosciuta o già dimenticata"));
        } catch (const std::exception&) {
            r = errore(500, QStringLiteral("errore interno del postino"));
        }
    }
    a->responder->write(r.corpo, r.tipo, static_cast<QHttpServerResponder::StatusCode>(r.stato));
}

} // namespace serrapasso
