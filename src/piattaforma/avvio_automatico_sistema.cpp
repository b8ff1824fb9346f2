/*
 * Turns the start at login on or off. On Windows it runs reg to add or delete a registry value;
 * elsewhere it writes or removes a desktop entry at the path voce() gives. The command in that
 * entry comes from execDesktop, which quotes each argument and then escapes the joined line. No
 * flag is kept in memory: the registry or the file is the only record, and failures it detects
 * leave as Errore.
 */
#include "avvio_automatico_sistema.h"

#include "core/comune/errore.h"
#include "core/comune/testi_errore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace serrapasso {

namespace {

[[noreturn]] void nonImpostato(const QString& perche)
{
    throw Errore(QStringLiteral("avvio automatico non impostato: ") + perche);
}

QString argomentoQuotato(const QString& argomento)
{
    QString fuori = QStringLiteral("\"");
    for (const QChar c : argomento) {
        // These four keep a special meaning inside double quotes, so each gets a backslash: a$b
        // becomes "a\$b".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            fuori += u'\\';
        fuori += c;
        // A single percent sign starts a field code in Exec, so a literal one is written twice.
        if (c == u'%')
            fuori += u'%';
    }
    fuori += u'"';
    return fuori;
}

// The escapes of a string value, applied after the quoting.
QString valoreStringa(const QString& testo)
{
    QString fuori;
    for (const QChar c : testo) {
        switch (c.unicode()) {
        case u'\\':
            fuori += QStringLiteral("\\\\");
            break;
        case u'\n':
            fuori += QStringLiteral("\\n");
            break;
        case u'\t':
            fuori += QStringLiteral("\\t");
            break;
        case u'\r':
            fuori += QStringLiteral("\\r");
            break;
        default:
            fuori += c;
        }
    }
    return fuori;
}

} // namespace

QString execDesktop(const QString& eseguibile, const QStringList& argomenti)
{
    QStringList parti{argomentoQuotato(eseguibile)};
    for (const QString& a : argomenti)
        parti.append(argomentoQuotato(a));
    // Quoting must come first, since the reader undoes the string escapes before the quotes. One
    // backslash in a path becomes two in argomentoQuotato and four here.
    return valoreStringa(parti.join(u' '));
}

AvvioAutomaticoSistema::AvvioAutomaticoSistema(QString eseguibile, QString cartella)
    : m_eseguibile(std::move(eseguibile))
    , m_cartella(std::move(cartella))
{
    if (m_cartella.isEmpty())
        m_cartella = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                         .filePath(QStringLiteral("autostart"));
}

QString AvvioAutomaticoSistema::voce() const
{
    return QDir(m_cartella).filePath(QStringLiteral("serrapasso.desktop"));
}

void AvvioAutomaticoSistema::imposta(bool attivo)
{
#ifdef Q_OS_WIN
    const QString chiave = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    // With /f, reg overwrites or deletes without asking; a question would go unanswered until the
    // wait runs out. The path gets its own quotes because the value is a command line and may
    // contain blanks.
    QStringList argomenti =
        attivo ? QStringList{QStringLiteral("add"),
                             chiave,
                             QStringLiteral("/v"),
                             QStringLiteral("Serrapasso"),
                             QStringLiteral("/t"),
                             QStringLiteral("REG_SZ"),
                             QStringLiteral("/d"),
                             u'"' + QDir::toNativeSeparators(m_eseguibile) + QStringLiteral("\" --nascosta"),
                             QStringLiteral("/f")}
               : QStringList{QStringLiteral("delete"), chiave, QStringLiteral("/v"),
                             QStringLiteral("Serrapasso"), QStringLiteral("/f")};
    QProcess reg;
    reg.start(QStringLiteral("reg"), argomenti);
    // reg answers at once; this runs only when a person flips the setting.
    const bool finito = reg.waitForFinished(10'000);
    // Only turning on checks the outcome: reg delete also ends with an error when the value does
    // not exist.
    if (attivo && (!finito || reg.exitStatus() != QProcess::NormalExit || reg.exitCode() != 0))
        nonImpostato(QString::fromLocal8Bit(reg.readAllStandardError()).trimmed());
#else
    if (!attivo) {
        // Absent already counts as removed.
        QFile::remove(voce());
        // Looks for the file instead of trusting the result of remove, which is false for an
        // absent file too.
        if (QFile::exists(voce()))
            throw Errore(QStringLiteral("avvio automatico non tolto: ") + voce() +
                         QStringLiteral(" non si cancella"));
        return;
    }
    if (!QDir().mkpath(m_cartella))
        nonImpostato(QStringLiteral("non riesco a creare ") + m_cartella);
    // One arg() call fills the template, and inserted text is not scanned again for place markers.
    const QString testo = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Serrapasso\n"
                                         "Comment=Approva le richieste di chiavi degli agenti\n"
                                         "Exec=%1\n"
                                         "Icon=serrapasso\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execDesktop(m_eseguibile, {QStringLiteral("--nascosta")}));
    // The entry changes only at commit, so a failed write leaves an earlier one intact.
    QSaveFile file(voce());
    if (!file.open(QIODevice::WriteOnly) || file.write(testo.toUtf8()) < 0 || !file.commit())
        nonImpostato(voce() + QStringLiteral(": ") + testoFile(file.error()));
#endif
}

} // namespace serrapasso
