# The Debian package (scripts/package): the installed tree under /usr, its
# dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mivra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Mivra developers")
set(CPACK_PACKAGE_CONTACT "The Mivra developers <mivra@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for a web-mail server")
set(CPACK_PACKAGE_DESCRIPTION "Mivra signs in to a web-mail server once, opens the server's own mailbox pages
in its window, and saves attachments through a save dialog. Its texts are
Simplified Chinese; the password stays in the desktop's secret store.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # mivra_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The application's own libraries are private: dpkg-shlibdeps finds them here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/${MIVRA_INSTALL_LIBDIR})
# Loaded at run time, so dpkg-shlibdeps cannot see them: the secret service
# client reaches the desktop's keyring; the web engine's helper process.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
include(CPack)
