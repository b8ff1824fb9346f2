/*
 * Maps the program's own meanings to icons of the desktop theme, and sets up the theme search
 * those lookups depend on. icon tries the names in the table in order against the current theme;
 * usaTemaIcone prepares the search folders, the fallback and sometimes the theme itself, so it
 * should run before icons are asked for. iconaApplicazione stands apart: it reads pictures built
 * into the program and needs no theme.
 */
#include "icone.h"

#include <QHash>
#include <QStandardPaths>

// Resources of a static library are registered by hand, once.
static void registraRisorse()
{
    // Must stay outside the serrapasso namespace: the macro declares an external function, and
    // inside a namespace that declaration would name a different one, which fails at link time.
    Q_INIT_RESOURCE(ui);
}

namespace serrapasso {

namespace {

// The one table of which icon stands for which meaning: freedesktop names,
// the first the themes have wins (GNOME's and KDE's names differ for a few).
const QHash<QString, QStringList>& significati()
{
    // Built on the first call and constant from then on. Several meanings share one icon name, as
    // "proposta" and "modifica" do; they stay separate entries so that one can change without the
    // other.
    static const QHash<QString, QStringList> tabella{
        {QStringLiteral("scollegato"), {QStringLiteral("network-offline")}},
        {QStringLiteral("persona-tolta"), {QStringLiteral("dialog-warning")}},
        {QStringLiteral("vault-bloccato"),
         {QStringLiteral("changes-prevent"), QStringLiteral("object-locked")}},
        {QStringLiteral("aggiornamento"), {QStringLiteral("system-software-update")}},
        {QStringLiteral("scarico"), {QStringLiteral("folder-download")}},
        {QStringLiteral("errore"), {QStringLiteral("dialog-error")}},
        {QStringLiteral("info"), {QStringLiteral("dialog-information")}},
        {QStringLiteral("richieste"),
         {QStringLiteral("preferences-desktop-notification-bell"),
          QStringLiteral("preferences-system-notifications")}},
        {QStringLiteral("permessi"), {QStringLiteral("security-high")}},
        {QStringLiteral("storico"), {QStringLiteral("document-open-recent")}},
        {QStringLiteral("gruppo"), {QStringLiteral("system-users")}},
        {QStringLiteral("persona"), {QStringLiteral("user-identity"), QStringLiteral("avatar-default")}},
        {QStringLiteral("chiavi"), {QStringLiteral("dialog-password")}},
        {QStringLiteral("impostazioni"), {QStringLiteral("preferences-system")}},
        {QStringLiteral("aggiungi-gruppo"), {QStringLiteral("list-add")}},
        {QStringLiteral("cambia-gruppo"), {QStringLiteral("view-refresh")}},
        {QStringLiteral("proposta"), {QStringLiteral("document-edit")}},
        {QStringLiteral("computer"), {QStringLiteral("computer")}},
        {QStringLiteral("telefono"), {QStringLiteral("phone")}},
        {QStringLiteral("modifica"), {QStringLiteral("document-edit")}},
        {QStringLiteral("salva"), {QStringLiteral("document-save")}},
        {QStringLiteral("salva-pieno"), {QStringLiteral("document-save")}},
        {QStringLiteral("avviso"), {QStringLiteral("dialog-warning")}},
        {QStringLiteral("chiave"), {QStringLiteral("dialog-password")}},
        {QStringLiteral("copia"), {QStringLiteral("edit-copy")}},
        {QStringLiteral("invia"), {QStringLiteral("mail-send")}},
        {QStringLiteral("cartella"), {QStringLiteral("folder")}},
        {QStringLiteral("lucchetto"), {QStringLiteral("object-locked")}},
        {QStringLiteral("impronta"), {QStringLiteral("auth-fingerprint"), QStringLiteral("fingerprint")}},
        {QStringLiteral("blocca"), {QStringLiteral("dialog-cancel")}},
        {QStringLiteral("aggiungi"), {QStringLiteral("list-add")}},
        {QStringLiteral("scambia"), {QStringLiteral("view-refresh")}},
        {QStringLiteral("una-volta"), {QStringLiteral("dialog-ok")}},
        {QStringLiteral("conferma"), {QStringLiteral("dialog-ok-apply")}},
        {QStringLiteral("indietro"), {QStringLiteral("go-previous")}},
        {QStringLiteral("aggiornata"), {QStringLiteral("emblem-ok-symbolic"), QStringLiteral("state-ok")}},
        {QStringLiteral("titolare"), {QStringLiteral("security-medium")}},
        {QStringLiteral("collega"), {QStringLiteral("im-user")}},
        {QStringLiteral("elimina"), {QStringLiteral("edit-delete")}},
        {QStringLiteral("aggiungi-persona"), {QStringLiteral("list-add-user")}},
        {QStringLiteral("togli-persona"), {QStringLiteral("list-remove-user")}},
        {QStringLiteral("server"), {QStringLiteral("network-server")}},
        {QStringLiteral("scelto"), {QStringLiteral("object-select-symbolic"), QStringLiteral("checkmark")}},
        {QStringLiteral("cerca"), {QStringLiteral("edit-find")}},
        {QStringLiteral("voce-campi"), {QStringLiteral("view-list-details")}},
        {QStringLiteral("terminale"), {QStringLiteral("utilities-terminal")}},
        {QStringLiteral("domanda"), {QStringLiteral("dialog-question"), QStringLiteral("question")}},
        {QStringLiteral("lucchetto-aperto"), {QStringLiteral("object-unlocked")}},
        {QStringLiteral("collegamento"), {QStringLiteral("insert-link"), QStringLiteral("link")}},
        {QStringLiteral("elenco-fatto"), {QStringLiteral("view-task"), QStringLiteral("checkbox")}},
        {QStringLiteral("fatto"), {QStringLiteral("dialog-positive"), QStringLiteral("answer-correct")}},
        {QStringLiteral("negato"), {QStringLiteral("process-stop")}},
        {QStringLiteral("cerchio"), {QStringLiteral("draw-circle")}},
        {QStringLiteral("campana"),
         {QStringLiteral("notifications"), QStringLiteral("preferences-desktop-notification")}},
        {QStringLiteral("nuvola"), {QStringLiteral("folder-cloud"), QStringLiteral("cloudstatus")}},
        {QStringLiteral("menu"), {QStringLiteral("view-more-symbolic"), QStringLiteral("application-menu")}},
    };
    return tabella;
}

} // namespace

// An unknown meaning yields an empty list, so the loop doesn't run and the null icon is returned;
// a known meaning with none of its names in the theme ends the same way. For "vault-bloccato" in a
// theme that lacks "changes-prevent" but has "object-locked", the second name is used.
QIcon icon(const QString& significato)
{
    for (const QString& nome : significati().value(significato))
        if (QIcon::hasThemeIcon(nome))
            return QIcon::fromTheme(nome);
    return QIcon();
}

// Returns a copy, so a caller that changes it leaves the table alone.
QHash<QString, QStringList> tabellaIcone()
{
    return significati();
}

void usaTemaIcone(bool scuro)
{
    const QString riserva = scuro ? QStringLiteral("breeze-dark") : QStringLiteral("breeze");
    // Platforms without a desktop theme (offscreen) search no system folder at all.
    QStringList cartelle = QIcon::themeSearchPaths();
    // Adds the "icons" folder of each standard data location, after the paths Qt already has, so
    // those keep precedence. The contains check stops repeated calls from growing the list.
    for (const QString& c : QStandardPaths::locateAll(
             QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
        if (!cartelle.contains(c))
            cartelle.append(c);
    // Once the folders are in, later calls find nothing new and leave the paths alone, which
    // spares Qt from looking its themes up again.
    if (cartelle != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(cartelle);
    // Names the desktop theme lacks are then looked for in Breeze, in the variant that suits the
    // palette.
    QIcon::setFallbackThemeName(riserva);
    // No theme named (offscreen, a bare window manager), or Breeze itself: the
    // one whose glyphs read on our palette.
    const QString tema = QIcon::themeName();
    // The Breeze names are in the test because an earlier call may have set one: going from light
    // to dark finds "breeze" here and must replace it with "breeze-dark". A theme with another
    // name is the desktop's choice and stays.
    if (tema.isEmpty() || tema == QLatin1String("hicolor") || tema == QLatin1String("breeze") ||
        tema == QLatin1String("breeze-dark"))
        QIcon::setThemeName(riserva);
}

QIcon iconaApplicazione()
{
    // The comma expression registers the resources while the static is initialised, so it happens
    // once, on the first call, and before the ":/" paths below are read.
    static const bool registrate = (registraRisorse(), true);
    Q_UNUSED(registrate);
    QIcon icona;
    // One picture per size, for example ":/serrapasso/icona-48.png" for 48 pixels, so Qt can pick
    // a near one instead of scaling a single file. A size added here needs its file in the
    // resources.
    for (const int lato : {16, 32, 48, 64, 128, 256})
        icona.addFile(QStringLiteral(":/serrapasso/icona-%1.png").arg(lato), QSize(lato, lato));
    return icona;
}

} // namespace serrapasso
