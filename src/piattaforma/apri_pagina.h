#pragma once

#include <QCoroTask>
#include <QString>

namespace serrapasso {

// Opens a web page in the person's browser: xdg-open on Linux, the URL
// handler on Windows, given the address as one argument (no shell).
class ApriPagina
{
public:
    // programma: the opener to run (empty: the platform's own).
    explicit ApriPagina(QString programma = QString());

    // False, without starting anything, for anything but an absolute http or
    // https address; else whether the opener ended with code 0. Never raises.
    QCoro::Task<bool> apri(QString indirizzo) const;

    // Whether the address may be opened at all.
    static bool ammesso(const QString& indirizzo);

private:
    QString m_programma;
};

} // namespace serrapasso
