/*
 * Sets the process's TZ for an object's lifetime, then puts back the earlier state.
 */
#pragma once

#include <ctime>
#include <QByteArray>
#include <QtGlobal>

namespace serrapasso::prova {

// TZ pinned for one test, restored after it.
class FusoOrario
{
public:
    explicit FusoOrario(const char* fuso)
        : m_prima(qgetenv("TZ"))
        , m_cera(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", fuso);
        tzset();
    }
    ~FusoOrario()
    {
        // qgetenv gives an empty array for an unset TZ and an empty one alike, so the flag tells
        // them apart.
        if (m_cera)
            qputenv("TZ", m_prima);
        else
            qunsetenv("TZ");
        tzset();
    }
    FusoOrario(const FusoOrario&) = delete;
    FusoOrario& operator=(const FusoOrario&) = delete;

private:
    QByteArray m_prima;
    bool m_cera;
};

} // namespace serrapasso::prova
