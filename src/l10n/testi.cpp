#include "testi.h"

namespace serrapasso {

namespace {

Testi italiano()
{
    Testi t;
    t.lingua = QStringLiteral("it");
    t.titolo = QStringLiteral("Serrapasso");
    return t;
}

Testi inglese()
{
    Testi t;
    t.lingua = QStringLiteral("en");
    t.titolo = QStringLiteral("Stonewake");
    return t;
}

} // namespace

const Testi& Testi::di(const QString& lingua)
{
    static const Testi it = italiano();
    static const Testi en = inglese();
    return lingua == QLatin1String("it") ? it : en;
}

} // namespace serrapasso
