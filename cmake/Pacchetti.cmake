# Debian packages (cpack -G DEB in a build folder): "serrapasso" (the desktop
# application), "serrapasso-tessel" (the agent's tool and the secure-store
# module it shares with the application) and "postino" (the relay as a
# systemd service). Programs that load a module from their own folder live in
# /usr/lib/serrapasso, linked from /usr/bin. vault-prova is a test program and
# is not packaged.
include(GNUInstallDirs)

set(SERRAPASSO_LIB lib/serrapasso)

# The application.
install(TARGETS serrapasso RUNTIME DESTINATION ${SERRAPASSO_LIB} COMPONENT serrapasso)
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
file(CREATE_LINK ../${SERRAPASSO_LIB}/serrapasso \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/serrapasso\" SYMBOLIC)"
        COMPONENT serrapasso)
install(FILES ${PROJECT_SOURCE_DIR}/risorse/serrapasso.desktop DESTINATION share/applications COMPONENT serrapasso)
foreach(lato 16 32 48 64 128 256 512)
    install(FILES ${PROJECT_SOURCE_DIR}/risorse/icone/icona-${lato}.png
            DESTINATION share/icons/hicolor/${lato}x${lato}/apps RENAME serrapasso.png COMPONENT serrapasso)
endforeach()
# The polkit action behind the password check when no fingerprint is enrolled.
install(FILES ${PROJECT_SOURCE_DIR}/risorse/it.serrapasso.verifica.policy DESTINATION share/polkit-1/actions
        COMPONENT serrapasso)

# The agent's tool and the secure store's module.
install(TARGETS tessel RUNTIME DESTINATION ${SERRAPASSO_LIB} COMPONENT tessel)
install(TARGETS serrapasso_portachiavi LIBRARY DESTINATION ${SERRAPASSO_LIB} COMPONENT tessel)
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
file(CREATE_LINK ../${SERRAPASSO_LIB}/tessel \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tessel\" SYMBOLIC)"
        COMPONENT tessel)

# The relay, its unit and its settings.
install(TARGETS postino RUNTIME DESTINATION bin COMPONENT postino)
install(FILES ${PROJECT_SOURCE_DIR}/risorse/postino/postino.service DESTINATION /lib/systemd/system COMPONENT postino)
install(FILES ${PROJECT_SOURCE_DIR}/risorse/postino/postino.conf DESTINATION /etc/postino
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT postino)

# Each package's copyright and changelog, as Debian wants them.
string(TIMESTAMP SERRAPASSO_DATA_DEB "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(componente serrapasso tessel postino)
    if(componente STREQUAL "tessel")
        set(pacchetto serrapasso-tessel)
    else()
        set(pacchetto ${componente})
    endif()
    set(PACCHETTO ${pacchetto})
    set(VERSIONE ${PROJECT_VERSION})
    set(DATA ${SERRAPASSO_DATA_DEB})
    configure_file(${PROJECT_SOURCE_DIR}/risorse/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/${pacchetto}/changelog @ONLY)
    install(CODE "execute_process(COMMAND gzip -9nf \"${CMAKE_BINARY_DIR}/debian/${pacchetto}/changelog\" -c
                  OUTPUT_FILE \"${CMAKE_BINARY_DIR}/debian/${pacchetto}/changelog.gz\")"
            COMPONENT ${componente})
    install(FILES ${CMAKE_BINARY_DIR}/debian/${pacchetto}/changelog.gz
            DESTINATION share/doc/${pacchetto} COMPONENT ${componente})
    install(FILES ${PROJECT_SOURCE_DIR}/risorse/debian/copyright DESTINATION share/doc/${pacchetto}
            COMPONENT ${componente})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME serrapasso)
set(CPACK_PACKAGE_VENDOR "Serrapasso")
set(CPACK_PACKAGE_CONTACT "Serrapasso <serrapasso@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL serrapasso tessel postino)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_SERRAPASSO_PACKAGE_NAME serrapasso)
set(CPACK_COMPONENT_SERRAPASSO_DEPENDS tessel)
set(CPACK_COMPONENT_SERRAPASSO_DESCRIPTION
    "Approve the secrets AI agents ask for\nThe desktop application of Serrapasso: agents' requests for items of\nthe group's vault arrive here, and are approved or refused, with the\nvalues sealed for the agent's session alone.")
# Loaded at run time, so not found by dpkg-shlibdeps: the platform and icon
# plugins, the icon theme, and the desktop's password prompt.
set(CPACK_DEBIAN_SERRAPASSO_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, breeze-icon-theme")
set(CPACK_DEBIAN_SERRAPASSO_PACKAGE_RECOMMENDS "qt6-translations-l10n, fprintd, polkitd")
set(CPACK_DEBIAN_SERRAPASSO_PACKAGE_SECTION utils)

set(CPACK_DEBIAN_TESSEL_PACKAGE_NAME serrapasso-tessel)
set(CPACK_COMPONENT_TESSEL_DESCRIPTION
    "Serrapasso's tool for AI agents\ntessel asks the group's approvers for items of the vault, stores and\namends them, and proposes group changes; values arrive sealed for its\nsession.")
set(CPACK_DEBIAN_TESSEL_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc")

set(CPACK_DEBIAN_POSTINO_PACKAGE_NAME postino)
set(CPACK_COMPONENT_POSTINO_DESCRIPTION
    "Serrapasso's relay\npostino carries sealed requests and answers between agents' computers\nand the approvers' desktops, and keeps the group's signed ledger. It\nnever sees a secret.")
set(CPACK_DEBIAN_POSTINO_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_POSTINO_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_POSTINO_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/risorse/debian/postino/postinst;${PROJECT_SOURCE_DIR}/risorse/debian/postino/prerm;${PROJECT_SOURCE_DIR}/risorse/debian/postino/postrm;${PROJECT_SOURCE_DIR}/risorse/debian/postino/conffiles")
set(CPACK_DEBIAN_POSTINO_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
