/*
 * Turns the values received for a request into the bytes a command prints. formatta checks the
 * format first, then either dumps everything as JSON or writes one line after another from a list
 * of field names. For env it passes each name through nomeVariabile and gives the result to
 * variabilePericolosa, in that order. No state is kept between calls.
 */
#include "formato.h"

#include "errore_tessel.h"

namespace serrapasso {

// Capitals come first, then whatever is not an ASCII letter or digit becomes an underscore:
// "api-key" gives API_KEY. A shell variable cannot be empty or start with a digit, hence the
// prefix: "2fa" gives _2FA.
QString nomeVariabile(const QString& campo)
{
    QString nome;
    for (const QChar c : campo.toUpper())
        nome.append(c.isLetterOrNumber() && c.unicode() < 128 ? c : u'_');
    if (nome.isEmpty() || nome.front().isDigit())
        nome.prepend(u'_');
    return nome;
}

// Compares case-sensitively, so it expects a name already put in capitals by nomeVariabile: true
// for PATH, false for "path".
bool variabilePericolosa(const QString& nome)
{
    static const QStringList esatte{
        QStringLiteral("PATH"),
        QStringLiteral("IFS"),
        QStringLiteral("ENV"),
        QStringLiteral("BASH_ENV"),
        QStringLiteral("CDPATH"),
        QStringLiteral("GLOBIGNORE"),
        QStringLiteral("SHELLOPTS"),
        QStringLiteral("BASHOPTS"),
        QStringLiteral("PS1"),
        QStringLiteral("PS2"),
        QStringLiteral("PS4"),
        QStringLiteral("PROMPT_COMMAND"),
        QStringLiteral("HOME"),
        QStringLiteral("SHELL"),
        QStringLiteral("PYTHONPATH"),
        QStringLiteral("PYTHONSTARTUP"),
        QStringLiteral("PYTHONHOME"),
        QStringLiteral("PERL5LIB"),
        QStringLiteral("PERL5OPT"),
        QStringLiteral("RUBYOPT"),
        QStringLiteral("RUBYLIB"),
        QStringLiteral("NODE_OPTIONS"),
        QStringLiteral("GCONV_PATH"),
        QStringLiteral("HOSTALIASES"),
        QStringLiteral("LOCPATH"),
        QStringLiteral("NLSPATH"),
        QStringLiteral("TMPDIR"),
        QStringLiteral("EDITOR"),
        QStringLiteral("VISUAL"),
        QStringLiteral("PAGER"),
        QStringLiteral("GIT_SSH_COMMAND"),
        QStringLiteral("SSH_ASKPASS"),
        QStringLiteral("TESSEL_HOME"),
    };
    static const QStringList prefissi{QStringLiteral("LD_"), QStringLiteral("DYLD_"),
                                      QStringLiteral("BASH_FUNC_"), QStringLiteral("MALLOC_")};
    return esatte.contains(nome) || std::any_of(prefissi.cbegin(), prefissi.cend(),
                                                [&](const QString& p) { return nome.startsWith(p); });
}

void controllaFormato(const QString& formato, const QStringList& ammessi)
{
    if (!ammessi.contains(formato))
        throw ErroreTessel(QStringLiteral("formato sconosciuto: ") + formato + QStringLiteral(" (") +
                           ammessi.join(QStringLiteral(", ")) + u')');
}

QByteArray formatta(const Json& valori, const QStringList& campi, const QString& formato, const QString& voce)
{
    controllaFormato(formato, {QStringLiteral("valore"), QStringLiteral("json"), QStringLiteral("env")});
    // The item's name beside the values, never among them: any text can be a field's name.
    if (formato == QLatin1String("json"))
        return QByteArray::fromStdString(Json{{"voce", u8(voce)}, {"campi", valori}}.dump()) + '\n';
    // An empty list, or "*" anywhere in it, means every field in `valori`. Only this copy is
    // rewritten; `campi` must stay as asked for the check below.
    QStringList nomi = campi;
    if (nomi.contains(QStringLiteral("*")) || nomi.isEmpty()) {
        nomi.clear();
        for (const auto& [nome, valore] : valori.items())
            nomi.append(qs(nome));
    }
    QByteArray uscita;
    for (const QString& campo : nomi) {
        const QString valore = testoDi(membro(valori, u8(campo).c_str()));
        if (formato == QLatin1String("env")) {
            // A name the vault chose, not the agent, must not steer the shell that evaluates it.
            const QString variabile = nomeVariabile(campo);
            // Looks in `campi`, not `nomi`: a field "path" reached through "*" is refused, one
            // asked for by name goes through. The throw also drops the lines gathered so far.
            if (variabilePericolosa(variabile) && !campi.contains(campo))
                throw ErroreTessel(QStringLiteral("il campo ") + variabile +
                                   QStringLiteral(" cambierebbe il comportamento della shell: chiedilo per "
                                                  "nome con --campi se è davvero quello che serve"));
            QString citato = valore;
            // Within single quotes only another single quote is special to the shell, so it is
            // closed, escaped and reopened: it's becomes 'it'\''s'.
            citato.replace(u'\'', QStringLiteral("'\\''"));
            uscita += (variabile + QStringLiteral("='") + citato + QStringLiteral("'\n")).toUtf8();
        } else {
            uscita += valore.toUtf8() + '\n';
        }
    }
    return uscita;
}

} // namespace serrapasso
