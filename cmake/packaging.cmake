# Installation into /usr and the Debian package kavri-select_<version>_amd64.deb (`make package`).
# The version is the project's VERSION; everything installed belongs to the component "kiosk",
# the only one the package takes.
include(GNUInstallDirs)

# The day the release named by the project's VERSION was made (AppStream metadata).
set(KAVRI_RELEASE_DATE 2026-12-14)

set(KAVRI_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
configure_file(${KAVRI_PACKAGING_DIR}/com.kavri.select.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/com.kavri.select.metainfo.xml @ONLY)

# The kiosk session: an X session entry that display managers offer, its script (which finds the
# application and the window manager's configuration relative to itself) and that configuration.
set(KAVRI_PACKAGE_PREFIX /usr)
set(KAVRI_KIOSK_SESSION_DIR ${CMAKE_INSTALL_LIBEXECDIR}/kavri-select)
set(KAVRI_KIOSK_SESSION ${KAVRI_PACKAGE_PREFIX}/${KAVRI_KIOSK_SESSION_DIR}/kiosk-session)
configure_file(${KAVRI_PACKAGING_DIR}/kiosk/kavri-select-kiosk.desktop.in
               ${PROJECT_BINARY_DIR}/packaging/kavri-select-kiosk.desktop @ONLY)

install(TARGETS kavri-select kavri-select-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT kiosk)
install(FILES ${KAVRI_PACKAGING_DIR}/com.kavri.select.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT kiosk)
install(FILES ${KAVRI_PACKAGING_DIR}/com.kavri.select.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT kiosk)
install(FILES ${PROJECT_BINARY_DIR}/packaging/com.kavri.select.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT kiosk)
install(PROGRAMS ${KAVRI_PACKAGING_DIR}/kiosk/kiosk-session DESTINATION ${KAVRI_KIOSK_SESSION_DIR}
        COMPONENT kiosk)
install(FILES ${KAVRI_PACKAGING_DIR}/kiosk/openbox/rc.xml ${KAVRI_PACKAGING_DIR}/kiosk/openbox/menu.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kavri-select/kiosk/openbox COMPONENT kiosk)
install(FILES ${PROJECT_BINARY_DIR}/packaging/kavri-select-kiosk.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/xsessions COMPONENT kiosk)

set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};kiosk;/")
set(CPACK_PACKAGING_INSTALL_PREFIX ${KAVRI_PACKAGE_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME kavri-select)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR KAVRI)
set(CPACK_PACKAGE_CONTACT "KAVRI SELECT maintainers <it@kavri.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "in-store photo-selection kiosk (卡维选片)")
set(CPACK_PACKAGE_DESCRIPTION
    "Staff prepare an order from its folder of high-resolution JPEG files; the
customer browses the photos full screen with the keyboard, hides the ones they
do not want and zooms in. Staff unlock the workbench with a password, export
the selection and deliver it to the shop's ERP.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries from dpkg-shlibdeps; the page's fonts, the Secret Service that keeps the ERP
# device token and the locales that make GTK's file dialogs Chinese (the configure step makes
# zh_CN.UTF-8) are needed at run time but linked by nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, fonts-inter, gnome-keyring, locales")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KAVRI_PACKAGING_DIR}/postinst)
# The kiosk session's window manager; the session is offered only where it is installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openbox")
include(CPack)
