#include "apri_pagina.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace serrapasso {

ApriPagina::ApriPagina(QString programma)
    : m_programma(std::move(programma))
{
    if (m_programma.isEmpty()) {
#ifdef Q_OS_WIN
        m_programma = QStringLiteral("rundll32");
#else
        m_programma = QStringLiteral("xdg-open");
#endif
    }
}

bool ApriPagina::ammesso(const QString& indirizzo)
{
    const QUrl url(indirizzo, QUrl::StrictMode);
    const QString schema = url.scheme().toLower();
    return url.isValid() && (schema == QLatin1String("http") || schema == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QCoro::Task<bool> ApriPagina::apri(QString indirizzo) const
{
    if (!ammesso(indirizzo))
        co_return false;
    // The address as the URL reads it, so an opener never sees a leading "-" or a blank.
    const QString pulito = QUrl(indirizzo, QUrl::StrictMode).toString(QUrl::FullyEncoded);
#ifdef Q_OS_WIN
    const QStringList argomenti{QStringLiteral("url.dll,FileProtocolHandler"), pulito};
#else
    const QStringList argomenti{pulito};
#endif
    QProcess processo;
    processo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Not there at all: QProcess would only say so once the start's wait ran out.
    if (QStandardPaths::findExecutable(m_programma).isEmpty() && !QFileInfo(m_programma).isExecutable())
        co_return false;
    processo.setProgram(m_programma);
    processo.setArguments(argomenti);
    auto attesa = qCoro(processo);
    // An opener that cannot start says so at once; the wait is for one that hangs.
    if (!co_await attesa.start(QIODevice::ReadOnly, std::chrono::seconds(10)))
        co_return false;
    // A browser opener returns once the page is handed over; a minute is generous.
    if (!co_await attesa.waitForFinished(std::chrono::minutes(1))) {
        processo.kill();
        co_await attesa.waitForFinished(std::chrono::seconds(5));
        co_return false;
    }
    co_return processo.exitStatus() == QProcess::NormalExit&& processo.exitCode() == 0;
}

} // namespace serrapasso
