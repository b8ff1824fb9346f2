#pragma once

#include <QString>

namespace serrapasso {

// The texts that follow the language, all in one place: the application's
// title here; the access request, store and amend cards add theirs. Every
// other text of the application is Italian whatever the language.
struct Testi
{
    QString lingua;
    QString titolo;

    // The texts of a language chosen by linguaScelta ("it", else English).
    static const Testi& di(const QString& lingua);
};

} // namespace serrapasso
