#include "apri_pagina.h"

#include "programma_esterno.h"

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
    // A browser opener returns once the page is handed over; a minute is generous.
    const UscitaProgramma u = co_await eseguiProgramma(m_programma, argomenti, std::chrono::minutes(1));
    co_return u.finito&& u.codice == 0;
}

} // namespace serrapasso
