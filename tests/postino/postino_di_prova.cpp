#include "postino_di_prova.h"

#include "postgres_di_prova.h"
#include "server_in_ascolto.h"

#include <QUrl>

namespace serrapasso::prova {

PostinoDiProva::PostinoDiProva(QStringList argomenti, QString programma)
    : m_argomenti(std::move(argomenti))
    , m_programma(programma.isEmpty() ? QStringLiteral(SERRAPASSO_POSTINO) : std::move(programma))
{
    for (const char* opzione : {"--archivio", "--istanza"}) {
        const qsizetype i = m_argomenti.indexOf(QLatin1String(opzione));
        if (i >= 0 && i + 1 < m_argomenti.size()) {
            m_archivio << m_argomenti[i] << m_argomenti[i + 1];
            m_argomenti.remove(i, 2);
        }
    }
    if (m_archivio.isEmpty() && PostgresDiProva::richiesto())
        m_archivio = {QStringLiteral("--archivio"), PostgresDiProva::delProgramma().indirizzo(),
                      QStringLiteral("--istanza"), istanzaNuova()};
    avvia();
}

PostinoDiProva::~PostinoDiProva()
{
    ferma();
}

void PostinoDiProva::avvia()
{
    // The first start picks a free port; restarts keep it, as a real relay keeps its address.
    QStringList argomenti{QStringLiteral("--dati"), m_cartella.path(), QStringLiteral("--porta"),
                          QString::number(m_porta)};
    m_indirizzo = avviaServer(m_processo, m_programma, argomenti + m_archivio + m_argomenti);
    m_porta = static_cast<quint16>(QUrl(m_indirizzo).port());
}

void PostinoDiProva::ferma()
{
    if (m_processo.state() == QProcess::NotRunning)
        return;
    m_processo.terminate();
    if (!m_processo.waitForFinished(10'000)) {
        m_processo.kill();
        m_processo.waitForFinished();
    }
}

void PostinoDiProva::uccidi()
{
    m_processo.kill();
    m_processo.waitForFinished();
}

int PostinoDiProva::fissaGenesi(const QString& chiave)
{
    return QProcess::execute(m_programma,
                             QStringList{QStringLiteral("--dati"), m_cartella.path()} + m_archivio +
                                 QStringList{QStringLiteral("--"), QStringLiteral("fissa-genesi"), chiave});
}

QString PostinoDiProva::indirizzoWs() const
{
    return QString(m_indirizzo).replace(0, 4, QStringLiteral("ws")) + QStringLiteral("/v1/dispositivi/ws");
}

} // namespace serrapasso::prova
