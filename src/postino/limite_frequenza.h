#pragma once

#include <QHash>
#include <QString>

namespace serrapasso {

// A token bucket per caller (an address): at most `perMinuto` calls in a
// burst, refilled evenly over a minute.
class LimiteFrequenza
{
public:
    explicit LimiteFrequenza(int perMinuto)
        : m_perMinuto(perMinuto)
    {}

    bool consenti(const QString& chi, qint64 adessoMs);

private:
    struct Secchio
    {
        double gettoni = 0;
        qint64 ultimoMs = 0;
    };
    int m_perMinuto;
    QHash<QString, Secchio> m_secchi;
};

} // namespace serrapasso
