#include "host_tessel.h"

#include "core/proto/base64url.h"
#include "core/proto/errore_protocollo.h"
#include "errore_tessel.h"

#include <QFile>
#include <sodium.h>
#include <unistd.h>

namespace serrapasso {

QString sessionePredefinita()
{
    for (const char* variabile : {"TESSEL_SESSIONE", "CLAUDE_SESSION_ID", "CLAUDE_CODE_SESSION_ID"})
        if (qEnvironmentVariableIsSet(variabile) && !qEnvironmentVariable(variabile).isEmpty())
            return qEnvironmentVariable(variabile);
    // The terminal session and its start time: a new agent session, a new shell
    // session, a new key; a reused process id does not reuse the key.
    const pid_t sessione = getsid(0);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(sessione));
    QByteArray inizio;
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray testo = stat.readAll();
        inizio = testo.mid(testo.lastIndexOf(')') + 2).split(' ').value(19);
    }
    return QStringLiteral("terminale-%1-%2").arg(sessione).arg(QString::fromLatin1(inizio));
}

const Persona* personaDelDispositivo(const Stato& stato, const Json& busta)
{
    const QString chi = testoDi(membro(busta, "chiave"));
    return stato.dispositivi().contiene(chi) ? stato.personaDi(chi) : nullptr;
}

void verificaFirmatario(const Stato& stato, const Json& busta, const QString& voce)
{
    const Persona* persona = personaDelDispositivo(stato, busta);
    if (!persona || !stato.puoApprovare(persona->email, voce))
        throw ErroreTessel(QStringLiteral("risposta firmata da una chiave che non può approvare «") + voce +
                           QStringLiteral("»: scartata"));
}

HostTessel::HostTessel(ArchivioHost* archivio, Json configurazione, Firmatario chiave)
    : m_archivio(archivio)
    , m_configurazione(std::move(configurazione))
    , m_chiave(std::move(chiave))
    , m_postino(std::make_unique<PostinoHost>(testoDi(m_configurazione["postino"]), m_protocollo))
    , m_sessione(sessionePredefinita())
{}

QCoro::Task<std::unique_ptr<HostTessel>> HostTessel::apri(ArchivioHost* archivio)
{
    const Json configurazione = archivio->configurazione();
    if (!configurazione.contains("genesi") || !configurazione.contains("postino"))
        throw ErroreTessel(QStringLiteral("questo computer non è abbinato a un gruppo: "
                                          "tessel abbina --postino URL --nome NOME"));
    const std::optional<QByteArray> seme = co_await archivio->segreto(QStringLiteral("host"));
    if (!seme)
        throw ErroreTessel(QStringLiteral("la chiave di questo computer non c'è più: abbinalo di nuovo"));
    co_return std::unique_ptr<HostTessel>(
        new HostTessel(archivio, configurazione, Firmatario::daSeme(*seme)));
}

QCoro::Task<Stato> HostTessel::stato()
{
    Stato stato(m_protocollo, testoDi(m_configurazione["genesi"]));
    qint64 da = 0;
    for (;;) {
        const QString percorso = QStringLiteral("/v1/registro?da=") + QString::number(da);
        const RispostaRelay r = co_await m_postino->get(percorso, &m_chiave);
        const Json& pagina = PostinoHost::richiedi200(r);
        for (const Json& record : pagina["voci"]) {
            try {
                stato.applica(record["busta"]);
            } catch (const ErroreProtocollo& e) {
                throw ErroreTessel(QStringLiteral("il registro del postino non torna: ") + e.messaggio());
            }
            da = record["seq"].get<qint64>();
        }
        if (!pagina["altre"].get<bool>())
            break;
    }
    if (!stato.host().contiene(m_chiave.pub()))
        throw ErroreTessel(QStringLiteral("questo computer non è (più) nel gruppo"));
    co_return stato;
}

void HostTessel::scegliSessione(const QString& id, const QString& etichetta)
{
    if (!id.isEmpty())
        m_sessione = id;
    m_etichetta = etichetta;
}

QCoro::Task<CoppiaBusta> HostTessel::coppiaSessione()
{
    const QString nome = QStringLiteral("sessione-") + m_sessione;
    std::optional<QByteArray> seme = co_await m_archivio->segreto(nome);
    if (!seme) {
        seme = QByteArray(32, Qt::Uninitialized);
        randombytes_buf(seme->data(), 32);
        co_await m_archivio->salvaSegreto(nome, *seme);
    }
    co_return CoppiaBusta::daSeme(*seme);
}

Json HostTessel::bustaSessione(const CoppiaBusta& coppia) const
{
    Json dati{{"id", u8(m_sessione)}, {"pub", u8(coppia.pub())}, {"host", u8(m_chiave.pub())}};
    dati["etichetta"] = u8(m_etichetta.isEmpty() ? m_sessione : m_etichetta);
    return m_protocollo.busta(QStringLiteral("sessione"), dati, m_chiave);
}

QString HostTessel::idNuovo() const
{
    QByteArray id(12, Qt::Uninitialized);
    randombytes_buf(id.data(), 12);
    return b64u(id);
}

QCoro::Task<Json> HostTessel::inviaEAttendi(Json busta, std::optional<QString> firmaToken)
{
    const QString id = testoDi(m_protocollo.apri(busta)["id"]);
    Json corpo{{"busta", std::move(busta)}};
    if (firmaToken)
        corpo["firma_token"] = u8(*firmaToken);
    const RispostaRelay inviata =
        co_await m_postino->post(QStringLiteral("/v1/host/richieste"), std::move(corpo));
    Json stato = PostinoHost::richiedi200(inviata);
    while (stato["stato"] == "in-attesa") {
        const QString percorso = QStringLiteral("/v1/host/richieste/") + id + QStringLiteral("?attendi=50");
        const RispostaRelay r = co_await m_postino->get(percorso, &m_chiave);
        stato = PostinoHost::richiedi200(r);
    }
    if (stato["stato"] == "scaduta")
        throw ErroreTessel(QStringLiteral("nessuno ha risposto in tempo"), ErroreTessel::scaduta);
    co_return stato;
}

} // namespace serrapasso
